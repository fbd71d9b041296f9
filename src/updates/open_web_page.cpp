/*
 * Opens a URL with the platform's opener only after checking it is an http or https link, and
 * wraps any failure with the opener's name.
 */
#include "updates/open_web_page.h"

#include "base/process.h"
#include "updates/update_check.h"

namespace qv {

Error openWebPage(const std::string& url) {
  if (!isWebLink(url)) return Error::New("not a web page: \"" + url + "\"");
  return Error::Wrap(std::string(webPageOpener()), runProcess({webPageOpener(), url}).err);
}

}  // namespace qv
