// A stand-in browser opener (`xdg-open`, or `open` for the macOS form) that plays the
// user: it records its arguments, follows the authorization URL, then calls the
// loopback redirect with a query the test chooses, and records the page it got back.
#pragma once

#include <string>

#include "backend/browser.h"
#include "support/free_port.h"
#include "support/standins.h"

namespace qv::testing {

// Redirect queries, as shell text: $state is the state read from the authorization URL.
inline constexpr const char* redirectWithCode = "code=auth-code-1&state=$state";
inline constexpr const char* redirectWithoutCode = "state=$state";
inline constexpr const char* redirectDenied = "error=access_denied&state=$state";
// The state with its last character changed.
inline constexpr const char* redirectWithStateOffByOne =
    "code=auth-code-1&state=$(printf '%s' \"$state\" | sed 's/.$//')$(case \"$state\" in *A) echo B;; *) "
    "echo A;; "
    "esac)";

// The files the stand-in writes, in `standins.dir()`.
struct browserUserFiles {
  std::string args;    // its argument list, one per line
  std::string status;  // the loopback page's HTTP status
  std::string page;    // the loopback page's body
};

inline browserUserFiles browserUserFilesIn(const standinPath& standins) {
  return {standins.dir() + "/browser.args", standins.dir() + "/browser.status",
          standins.dir() + "/browser.page"};
}

// Installs the stand-in under the platform's opener name. An empty query: the user
// never comes back (the stand-in only records its arguments).
inline void addBrowserUser(const standinPath& standins, const std::string& redirectQuery) {
  browserUserFiles f = browserUserFilesIn(standins);
  std::string script = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + f.args + "\n";
  if (!redirectQuery.empty()) {
    script +=
        "url=\"$1\"\n"
        "curl -s -o /dev/null \"$url\"\n"
        "state=$(printf '%s' \"$url\" | sed -n 's/.*[?&]state=\\([^&]*\\).*/\\1/p')\n"
        "redirect=$(printf '%s' \"$url\" | sed -n 's/.*[?&]redirect_uri=\\([^&]*\\).*/\\1/p' | "
        "sed 's/%3A/:/g; s/%2F/\\//g')\n"
        "curl -s -o " +
        f.page + " -w '%{http_code}' \"$redirect/?" + redirectQuery + "\" > " + f.status + "\n";
  }
  standins.add(browserOpenCommand(), script);
}

}  // namespace qv::testing
