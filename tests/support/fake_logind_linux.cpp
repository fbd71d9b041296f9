#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/fake_logind.h"

namespace qv::testing {

namespace {

constexpr const char* python = "/usr/bin/python3";
constexpr const char* login1 = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* mockInterface = "org.freedesktop.DBus.Mock";

std::string gerrorText(GError* err) {
  std::string text = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return text;
}

// GVariant text quoting for the plain strings the tests pass (none holds a double quote
// or a backslash).
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

struct fakeLogind::bus {
  GDBusConnection* conn = nullptr;
  ~bus() {
    if (conn) g_object_unref(conn);
  }
};

fakeLogind::fakeLogind() : bus_(std::make_unique<bus>()) {
  if (runProcess({python, "-c", "import dbusmock"}).err) {
    unavailable_ =
        "fake logind unavailable: /usr/bin/python3 cannot import dbusmock (scripts/install-deps.sh "
        "installs python3-dbusmock)";
    return;
  }
  address_ = "unix:path=" + dir_.file("system_bus");
  auto daemon = ChildProcess::start({"dbus-daemon", "--session", "--nofork", "--address=" + address_});
  if (!daemon.ok()) {
    unavailable_ = "fake logind unavailable: cannot start dbus-daemon: " + daemon.err.text();
    return;
  }
  daemon_ = daemon.value;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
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

  env_ = std::make_unique<scopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str());
  auto logind = ChildProcess::start({python, "-m", "dbusmock", "--system", "--template", "logind"});
  if (!logind.ok()) {
    unavailable_ = "fake logind unavailable: " + logind.err.text();
    return;
  }
  logind_ = logind.value;
  for (;;) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_->conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", login1), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (owned) break;
    if (std::chrono::steady_clock::now() > deadline) {
      unavailable_ = "fake logind unavailable: dbusmock did not claim org.freedesktop.login1 within 20 s";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The template's GetUser adds a number to a string and fails; answer as logind does.
  call(managerPath, mockInterface, "AddMethod",
       "('org.freedesktop.login1.Manager', 'GetUser', 'u', 'o', "
       "\"ret = dbus.ObjectPath('/org/freedesktop/login1/user/%d' % args[0])\")");
}

fakeLogind::~fakeLogind() {
  bus_.reset();
  stopLogind();
  if (daemon_) {
    daemon_->kill(SIGTERM);
    daemon_->wait();
  }
}

void fakeLogind::stopLogind() {
  if (!logind_) return;
  logind_->kill(SIGTERM);
  logind_->wait();
  logind_.reset();
}

void fakeLogind::call(const std::string& path, const std::string& interface, const std::string& method,
                      const std::string& argsText) {
  ASSERT_TRUE(bus_->conn) << unavailable_;
  GError* err = nullptr;
  GVariant* args = g_variant_parse(nullptr, argsText.c_str(), nullptr, nullptr, &err);
  ASSERT_TRUE(args) << argsText << ": " << gerrorText(err);
  GVariant* reply =
      g_dbus_connection_call_sync(bus_->conn, login1, path.c_str(), interface.c_str(), method.c_str(), args,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  ASSERT_TRUE(reply) << method << ": " << gerrorText(err);
  g_variant_unref(reply);
}

std::string fakeLogind::addSession(const std::string& id, const std::string& type) {
  const std::string path = std::string(managerPath) + "/session/" + id;
  call(managerPath, mockInterface, "AddSession",
       "(" + quoted(id) + ", 'seat0', uint32 " + std::to_string(::getuid()) + ", 'owner', true)");
  call(path, "org.freedesktop.DBus.Properties", "Set",
       "('org.freedesktop.login1.Session', 'Type', <" + quoted(type) + ">)");
  return path;
}

void fakeLogind::setLockedHint(const std::string& sessionPath, bool locked) {
  call(sessionPath, "org.freedesktop.login1.Session", "SetLockedHint", locked ? "(true,)" : "(false,)");
}

void fakeLogind::answerSessionByPID(const std::string& sessionPath) {
  const std::string code = sessionPath.empty() ? "raise dbus.exceptions.DBusException('PID has no session', "
                                                 "name='org.freedesktop.login1.NoSessionForPID')"
                                               : "ret = '" + sessionPath + "'";
  call(managerPath, mockInterface, "AddMethod",
       "('org.freedesktop.login1.Manager', 'GetSessionByPID', 'u', 'o', " + quoted(code) + ")");
}

void fakeLogind::setDisplay(const std::string& sessionID, const std::string& sessionPath) {
  call(std::string(managerPath) + "/user/" + std::to_string(::getuid()), "org.freedesktop.DBus.Properties",
       "Set",
       "('org.freedesktop.login1.User', 'Display', <(" + quoted(sessionID) + ", objectpath " +
           quoted(sessionPath) + ")>)");
}

}  // namespace qv::testing
