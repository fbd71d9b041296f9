/*
 * Implements fakeLogind. It starts a private dbus-daemon, retries a GLib connection until it
 * succeeds, points DBUS_SYSTEM_BUS_ADDRESS at the bus, then starts python3-dbusmock with the
 * logind template, and later, on request, the upower template. Each setter sends one D-Bus call,
 * built from GVariant text, over the shared connection. Mock-interface calls add sessions and
 * methods or emit signals, and Properties.Set changes properties. When a start step fails,
 * unavailable_ holds the reason and the connection may stay null, which call and inhibitors check.
 */
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/process.h"
#include "support/fake_logind.h"

namespace qv::testing {

namespace {

constexpr const char* python = "/usr/bin/python3";
constexpr const char* login1 = "org.freedesktop.login1";
constexpr const char* upowerName = "org.freedesktop.UPower";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* mockInterface = "org.freedesktop.DBus.Mock";

// Takes ownership of err: frees it and returns its message, or a fixed text when it is null.
std::string gerrorText(GError* err) {
  std::string text = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return text;
}

// GVariant text quoting for the plain strings the tests pass (none holds a double quote
// or a backslash).
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// argv[0] as found on PATH; empty when it is not there.
std::string findExecutable(const std::string& name) {
  // A name containing a slash is not searched for; it is returned as given when it is executable.
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  // An empty PATH entry means the current folder: for PATH "/usr/bin::/bin" the candidates are
  // /usr/bin/NAME, ./NAME, then /bin/NAME. An unset PATH searches nothing.
  for (std::string_view dirs = path ? path : ""; !dirs.empty();) {
    const size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace

// A helper process that ends with the test: the kernel sends it SIGTERM when the thread
// that started it goes away, so a test killed half-way (a sanitizer stopping it, a
// crash) leaves no bus behind and no one holding ctest's output pipe open.
struct fakeLogind::service {
  pid_t pid = -1;

  ~service() { stop(); }

  Error start(const std::vector<std::string>& argv, bool quiet) {
    const std::string exe = findExecutable(argv[0]);
    // Resolved in the parent, so a missing program is reported as an Error instead of as a child
    // ending with 127.
    if (exe.empty()) return Error::New("\"" + argv[0] + "\" not found on PATH");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Read before fork, so the child can tell whether its parent ended before the death signal was
    // set.
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid < 0) return Error::New("fork failed");
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // Had the parent died between fork and prctl, the signal would never come, so the child ends
      // at once.
      if (::getppid() != parent) ::_exit(127);
      // Standard input and output go to /dev/null. Standard error is kept unless quiet, so the
      // mock's complaints stay visible in the test output.
      const int devNull = ::open("/dev/null", O_RDWR);
      ::dup2(devNull, 0);
      ::dup2(devNull, 1);
      if (quiet) ::dup2(devNull, 2);
      ::execv(exe.c_str(), args.data());
      ::_exit(127);
    }
    // Success here means only that fork worked; an exec failure shows up as the child exiting with
    // 127.
    return {};
  }

  void stop() {
    // pid is reset after reaping, so a second stop, including the destructor's, does nothing.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
  }
};

struct fakeLogind::bus {
  GDBusConnection* conn = nullptr;
  ~bus() {
    if (conn) g_object_unref(conn);
  }
};

fakeLogind::fakeLogind()
    : daemon_(std::make_unique<service>()),
      logind_(std::make_unique<service>()),
      upower_(std::make_unique<service>()),
      bus_(std::make_unique<bus>()) {
  if (runProcess({python, "-c", "import dbusmock"}).err) {
    unavailable_ =
        "fake logind unavailable: /usr/bin/python3 cannot import dbusmock (scripts/install-deps.sh "
        "installs python3-dbusmock)";
    return;
  }
  address_ = "unix:path=" + dir_.file("system_bus");
  // Quiet: as root it complains that it may not raise its file limit.
  if (Error err = daemon_->start({"dbus-daemon", "--session", "--nofork", "--address=" + address_}, true)) {
    unavailable_ = "fake logind unavailable: cannot start dbus-daemon: " + err.text();
    return;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The daemon needs time to create its socket, so connecting is retried every 20 ms for up to 20
  // s; the last error becomes the reason.
  while (!bus_->conn) {
    GError* err = nullptr;
    bus_->conn = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    if (bus_->conn) break;
    std::string why = gerrorText(err);
    if (std::chrono::steady_clock::now() > deadline) {
      unavailable_ = "fake logind unavailable: the private bus did not come up: " + why;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // Set only after the bus answers and before the mock starts, so the mock's --system connection,
  // inherited through the environment, reaches this bus.
  env_ = std::make_unique<scopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str());
  if (Error err = logind_->start({python, "-m", "dbusmock", "--system", "--template", "logind"}, false)) {
    unavailable_ = "fake logind unavailable: " + err.text();
    return;
  }
  if (std::string why = waitForName(login1); !why.empty()) {
    unavailable_ = "fake logind unavailable: " + why;
    return;
  }
  // The template's GetUser adds a number to a string and fails; answer as logind does.
  call(managerPath, mockInterface, "AddMethod",
       "('org.freedesktop.login1.Manager', 'GetUser', 'u', 'o', "
       "\"ret = dbus.ObjectPath('/org/freedesktop/login1/user/%d' % args[0])\")");
}

std::string fakeLogind::waitForName(const char* name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    // A failed call counts as not owned, so the loop keeps trying until the deadline; each call
    // may itself wait up to 5 s.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_->conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (owned) return "";
    if (std::chrono::steady_clock::now() > deadline) {
      return std::string("dbusmock did not claim ") + name + " within 20 s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

fakeLogind::~fakeLogind() {
  // The connection is released before the services stop, and upower and logind stop before the
  // daemon.
  bus_.reset();
  upower_->stop();
  logind_->stop();
  daemon_->stop();
}

void fakeLogind::stopLogind() { logind_->stop(); }

void fakeLogind::call(const std::string& path, const std::string& interface, const std::string& method,
                      const std::string& argsText, const char* destination) {
  // An ASSERT here ends only this helper: the test records a fatal failure, but the caller carries
  // on.
  ASSERT_TRUE(bus_->conn) << unavailable_;
  GError* err = nullptr;
  // Parses the tuple text into the call's arguments; the floating result is consumed by the call
  // below.
  GVariant* args = g_variant_parse(nullptr, argsText.c_str(), nullptr, nullptr, &err);
  ASSERT_TRUE(args) << argsText << ": " << gerrorText(err);
  // Sent to logind unless a destination is given; a null reply type accepts any reply.
  GVariant* reply = g_dbus_connection_call_sync(bus_->conn, destination ? destination : login1, path.c_str(),
                                                interface.c_str(), method.c_str(), args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  ASSERT_TRUE(reply) << method << ": " << gerrorText(err);
  g_variant_unref(reply);
}

std::string fakeLogind::addSession(const std::string& id, const std::string& type) {
  const std::string path = std::string(managerPath) + "/session/" + id;
  // Appended, not literal + string: GCC 12 at -O2 and above reports a false -Wrestrict.
  std::string session = "(";
  // The tuple is the session id, the seat, this process's uid, a user name and true; the uid makes
  // the session belong to the running user.
  session.append(quoted(id)).append(", 'seat0', uint32 ").append(std::to_string(::getuid()));
  session.append(", 'owner', true)");
  call(managerPath, mockInterface, "AddSession", session);
  // Type is then set through Properties.Set, with the value wrapped as a variant, e.g. <"x11">.
  std::string sessionType = "('org.freedesktop.login1.Session', 'Type', <";
  sessionType.append(quoted(type)).append(">)");
  call(path, "org.freedesktop.DBus.Properties", "Set", sessionType);
  return path;
}

void fakeLogind::setLockedHint(const std::string& sessionPath, bool locked) {
  call(sessionPath, "org.freedesktop.login1.Session", "SetLockedHint", locked ? "(true,)" : "(false,)");
}

void fakeLogind::setActive(const std::string& sessionPath, bool active) {
  call(sessionPath, "org.freedesktop.DBus.Properties", "Set",
       std::string("('org.freedesktop.login1.Session', 'Active', <") + (active ? "true" : "false") + ">)");
}

void fakeLogind::answerSessionByPID(const std::string& sessionPath) {
  // The Python code travels as a double-quoted GVariant string, so it uses only single quotes
  // inside. An empty path makes the method raise NoSessionForPID.
  const std::string code = sessionPath.empty() ? "raise dbus.exceptions.DBusException('PID has no session', "
                                                 "name='org.freedesktop.login1.NoSessionForPID')"
                                               : "ret = '" + sessionPath + "'";
  call(managerPath, mockInterface, "AddMethod",
       "('org.freedesktop.login1.Manager', 'GetSessionByPID', 'u', 'o', " + quoted(code) + ")");
}

void fakeLogind::setDisplay(const std::string& sessionID, const std::string& sessionPath) {
  // Display, on this user's object, is a struct of the session id and its object path.
  call(std::string(managerPath) + "/user/" + std::to_string(::getuid()), "org.freedesktop.DBus.Properties",
       "Set",
       "('org.freedesktop.login1.User', 'Display', <(" + quoted(sessionID) + ", objectpath " +
           quoted(sessionPath) + ")>)");
}

void fakeLogind::emitPrepareFor(const std::string& signal, bool starting) {
  // EmitSignal takes the interface, the signal name, the signature 'b', and the single boolean as
  // an array of variants.
  call(managerPath, mockInterface, "EmitSignal",
       "('org.freedesktop.login1.Manager', " + quoted(signal) + ", 'b', [<" + (starting ? "true" : "false") +
           ">])");
}

std::vector<std::string> fakeLogind::inhibitors() {
  std::vector<std::string> held;
  if (!bus_->conn) return held;
  GVariant* reply = g_dbus_connection_call_sync(
      bus_->conn, login1, managerPath, "org.freedesktop.login1.Manager", "ListInhibitors", nullptr,
      G_VARIANT_TYPE("(a(ssssuu))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // A null connection gives an empty list, but a failed call gives this one marker entry, so a
  // test comparing lists sees the failure.
  if (!reply) return {"(ListInhibitors failed)"};
  GVariantIter* it = nullptr;
  g_variant_get(reply, "(a(ssssuu))", &it);
  const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
  guint32 uid = 0, pid = 0;
  // &s borrows strings inside reply, so each is copied into held before reply is released; why,
  // uid and pid are read but not kept.
  while (g_variant_iter_next(it, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid)) {
    held.push_back(std::string(what) + " " + who + " " + mode);
  }
  g_variant_iter_free(it);
  g_variant_unref(reply);
  return held;
}

std::string fakeLogind::startUPower() {
  // UPower needs the bus that the constructor set up, so a constructor failure is reported again
  // here.
  if (!unavailable_.empty()) return unavailable_;
  if (Error err = upower_->start({python, "-m", "dbusmock", "--system", "--template", "upower"}, false)) {
    return "fake UPower unavailable: " + err.text();
  }
  if (std::string why = waitForName(upowerName); !why.empty()) return "fake UPower unavailable: " + why;
  return "";
}

void fakeLogind::stopUPower() { upower_->stop(); }

void fakeLogind::setUPower(const std::string& property, bool value) {
  call("/org/freedesktop/UPower", "org.freedesktop.DBus.Properties", "Set",
       "('org.freedesktop.UPower', " + quoted(property) + ", <" + (value ? "true" : "false") + ">)",
       upowerName);
}

}  // namespace qv::testing
