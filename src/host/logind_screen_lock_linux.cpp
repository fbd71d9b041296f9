#include <gio/gio.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "host/logind_screen_lock.h"

namespace qv {

namespace {

constexpr const char* login1Name = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";
constexpr const char* userInterface = "org.freedesktop.login1.User";
// logind answers in milliseconds; a hung bus must not stall the monitor for GDBus's 25 s.
constexpr int callTimeoutMs = 5000;

struct variantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using variantPtr = std::unique_ptr<GVariant, variantUnref>;

Error takeError(GError* err) {
  Error e = Error::New(err && err->message ? err->message : "unknown D-Bus error");
  if (err) g_error_free(err);
  return e;
}

// Session types whose desktop runs a screen locker that can report to logind.
bool isGraphicalType(const std::string& type) { return type == "x11" || type == "wayland" || type == "mir"; }

}  // namespace

struct logindScreenLockReader::bus {
  GDBusConnection* conn = nullptr;

  ~bus() { drop(); }

  void drop() {
    if (conn) g_object_unref(conn);
    conn = nullptr;
  }

  Error connect() {
    if (conn && !g_dbus_connection_is_closed(conn)) return {};
    drop();
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &err);
    if (!address) return Error::Wrap("system bus address", takeError(err));
    // A private connection: the shared one would end the process when the bus goes away.
    conn = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
    if (!conn) return Error::Wrap("connect to the system bus", takeError(err));
    return {};
  }

  // Takes ownership of a floating `args`.
  Result<variantPtr> call(const std::string& path, const char* interface, const char* method, GVariant* args,
                          const char* replyType) {
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(conn, login1Name, path.c_str(), interface, method, args,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                  callTimeoutMs, nullptr, &err);
    if (!reply) return takeError(err);
    return variantPtr(reply);
  }

  // Every property of `interface` on `path`, as one a{sv} dictionary.
  Result<variantPtr> allProperties(const std::string& path, const char* interface) {
    auto reply =
        call(path, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", interface), "(a{sv})");
    if (!reply.ok()) return reply.err;
    return variantPtr(g_variant_get_child_value(reply.value.get(), 0));
  }

  // The value of a property, unwrapped from its variant.
  Result<variantPtr> property(const std::string& path, const char* interface, const char* name) {
    auto reply =
        call(path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name), "(v)");
    if (!reply.ok()) return reply.err;
    GVariant* inner = nullptr;
    g_variant_get(reply.value.get(), "(v)", &inner);
    return variantPtr(inner);
  }

  Result<std::string> objectPathReply(Result<variantPtr> reply) {
    if (!reply.ok()) return reply.err;
    const gchar* path = nullptr;
    g_variant_get(reply.value.get(), "(&o)", &path);
    return std::string(path);
  }

  // Our own session, else the user's display session.
  Result<std::string> findSession() {
    auto own = objectPathReply(call(managerPath, managerInterface, "GetSessionByPID",
                                    g_variant_new("(u)", static_cast<guint32>(::getpid())), "(o)"));
    if (own.ok()) return own;

    const uid_t uid = ::getuid();
    auto user = objectPathReply(call(managerPath, managerInterface, "GetUser",
                                     g_variant_new("(u)", static_cast<guint32>(uid)), "(o)"));
    if (!user.ok()) return Error::Wrap("find logind user " + std::to_string(uid), user.err);
    auto display = property(user.value, userInterface, "Display");
    if (!display.ok())
      return Error::Wrap("read the display session of user " + std::to_string(uid), display.err);
    if (!g_variant_is_of_type(display.value.get(), G_VARIANT_TYPE("(so)"))) {
      return Error::New("display session of user " + std::to_string(uid) + " has an unexpected type");
    }
    const gchar* path = nullptr;
    g_variant_get(display.value.get(), "(&s&o)", nullptr, &path);
    // logind names "no session" with the root path.
    if (!path || std::string(path) == "/") {
      return Error::New("no logind session found: this process has none and user " + std::to_string(uid) +
                        " has no display session");
    }
    return std::string(path);
  }
};

logindScreenLockReader::logindScreenLockReader(screenLockNoticeSink notice)
    : bus_(std::make_unique<bus>()), notice_(std::move(notice)) {}

logindScreenLockReader::~logindScreenLockReader() = default;

Result<bool> logindScreenLockReader::isScreenLocked() {
  if (Error err = bus_->connect()) return err;
  auto session = bus_->findSession();
  if (!session.ok()) {
    if (g_dbus_connection_is_closed(bus_->conn)) bus_->drop();
    return session.err;
  }

  // All of the session's properties in one call: the hint, Active and Type would be
  // three round trips every 5 s.
  auto properties = bus_->allProperties(session.value, sessionInterface);
  if (!properties.ok()) {
    if (g_dbus_connection_is_closed(bus_->conn)) bus_->drop();
    return Error::Wrap("read LockedHint of " + session.value, properties.err);
  }
  GVariant* dict = properties.value.get();
  auto lookup = [dict](const char* name, const GVariantType* type) {
    return variantPtr(g_variant_lookup_value(dict, name, type));
  };

  if (!noticeGiven_ && typeCheckedFor_ != session.value) {
    typeCheckedFor_ = session.value;
    if (variantPtr type = lookup("Type", G_VARIANT_TYPE_STRING)) {
      std::string t = g_variant_get_string(type.get(), nullptr);
      if (!isGraphicalType(t)) {
        noticeGiven_ = true;
        if (notice_) {
          notice_("screen lock: logind session " + session.value + " is of type \"" + t +
                  "\", whose LockedHint no desktop keeps; screen locks will not be seen");
        }
      }
    }
  }

  // Fast user switching: with another user's session in front on the seat ours is not
  // active, whatever its LockedHint says; nobody at the screen is the owner. A session
  // without the property is judged by its hint alone.
  variantPtr active = lookup("Active", G_VARIANT_TYPE_BOOLEAN);
  if (active && g_variant_get_boolean(active.get()) == FALSE) return true;

  variantPtr hint = lookup("LockedHint", G_VARIANT_TYPE_BOOLEAN);
  if (!hint) return Error::New("LockedHint of " + session.value + " is not a boolean");
  return g_variant_get_boolean(hint.get()) != FALSE;
}

}  // namespace qv
