/*
 * Starts the platform's browser command on a URL, then reaps the child on a detached thread so the
 * caller never waits.
 */
#include "backend/browser.h"

#include <thread>

#include "base/process.h"

namespace qv {

Error openInBrowser(const std::string& url) {
  auto child = ChildProcess::start({browserOpenCommand(), url});
  if (!child.ok()) return child.err;
  std::thread([c = std::move(child.value)] { c->wait(); }).detach();
  return {};
}

}  // namespace qv
