/*
 * Follows lid, charger, sleep and shutdown on Linux, and holds logind's delay lock, each over its
 * own private system-bus connection. dbusTamperSource connects on its thread, subscribes to
 * UPower's PropertiesChanged and logind's PrepareForSleep and PrepareForShutdown, watches both
 * names, and turns what arrives into listener calls while its GLib loop runs; the destructor quits
 * that loop through its context and joins the thread. logindSleepDelayLock calls Inhibit
 * synchronously on the caller's thread, keeps its connection between takes and holds the returned
 * descriptor until release. The two factories at the end hand out these classes.
 */
#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/thread_name.h"
#include "host/tamper_events.h"

namespace qv {

namespace {

constexpr const char* upowerName = "org.freedesktop.UPower";
constexpr const char* upowerPath = "/org/freedesktop/UPower";
constexpr const char* upowerInterface = "org.freedesktop.UPower";
constexpr const char* login1Name = "org.freedesktop.login1";
constexpr const char* login1Path = "/org/freedesktop/login1";
constexpr const char* login1Manager = "org.freedesktop.login1.Manager";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
// The services answer in milliseconds; a hung bus must not hold the caller for GDBus's 25 s.
constexpr int callTimeoutMs = 5000;

constexpr const char* inhibitWho = "Quivvel";
constexpr const char* inhibitWhy = "Raising the alarm before the laptop sleeps or shuts down while guarded";

// Takes ownership of `err` and frees it; callers must not touch it afterwards. A null error gives
// the fallback text.
std::string takeErrorText(GError* err) {
  std::string text = err && err->message ? err->message : "unknown D-Bus error";
  if (err) g_error_free(err);
  return text;
}

// A private connection to the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the standard
// one): the shared one would end the process when the bus goes away.
GDBusConnection* connectSystemBus(std::string& why) {
  GError* err = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &err);
  if (!address) {
    why = "system bus address: " + takeErrorText(err);
    return nullptr;
  }
  // Authenticates and sends Hello, so the connection has a name on the bus and can receive signals
  // and watch names.
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  // Freed whether or not the connection succeeded.
  g_free(address);
  if (!conn) why = "connect to the system bus: " + takeErrorText(err);
  return conn;
}

// Follows UPower and logind on a GLib main loop of its own thread.
class dbusTamperSource final : public tamperEventSource {
 public:
  // Created here rather than in start(), so the destructor can unref both even when the source
  // never started.
  dbusTamperSource() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {}

  ~dbusTamperSource() override {
    // Joinable only once start() has run.
    if (thread_.joinable()) {
      // Set before the quit, so the closed and vanished callbacks that teardown may cause give no
      // notice.
      stopping_ = true;
      // Runs on the loop's thread once it runs; a thread that never got to its loop has
      // ended already.
      g_main_context_invoke(
          context_,
          [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
      thread_.join();
    }
    // Only after the join, so no thread can still be using the loop or its context.
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  void start(tamperListener& listener) override {
    if (thread_.joinable()) return;
    // Set before the thread is created, so the thread sees it from its first step.
    listener_ = &listener;
    thread_ = std::thread([this] {
      nameThisThread("qv-tamper");
      run();
    });
  }

 private:
  // The data given to a name watcher: the owning source, the texts for its notice, and whether
  // that notice has been given.
  struct service {
    dbusTamperSource* self;
    const char* name;
    const char* shortName;
    const char* whatIsLost;
    bool noticeGiven = false;
  };

  void run() {
    // Made thread-default before connecting and subscribing, so GDBus delivers those callbacks on
    // this context and therefore on this thread.
    g_main_context_push_thread_default(context_);
    std::string why;
    conn_ = connectSystemBus(why);
    if (!conn_) {
      // One notice, then the thread ends; nothing retries the connection.
      listener_->notice("tamper: " + why + "; lid, charger, sleep and shutdown events will not be seen");
      g_main_context_pop_thread_default(context_);
      return;
    }
    // Quits the loop when the bus connection closes, so run() goes on to its cleanup; the notice
    // is skipped when the close comes from the source's own teardown.
    g_signal_connect(
        conn_, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer self) {
          auto* s = static_cast<dbusTamperSource*>(self);
          if (!s->stopping_) {
            s->listener_->notice("tamper: the system bus went away; tamper events will not be seen");
          }
          g_main_loop_quit(s->loop_);
        }),
        this);

    // Matched on UPower's sender, path and arg0, so only changes to UPower's own interface arrive,
    // not those of its device objects.
    const guint properties = g_dbus_connection_signal_subscribe(
        conn_, upowerName, propertiesInterface, "PropertiesChanged", upowerPath, upowerInterface,
        G_DBUS_SIGNAL_FLAGS_NONE, &dbusTamperSource::onPropertiesChanged, this, nullptr);
    // Sleep and shutdown share one handler, which tells them apart by the signal's name.
    const guint sleep = g_dbus_connection_signal_subscribe(
        conn_, login1Name, login1Manager, "PrepareForSleep", login1Path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &dbusTamperSource::onPrepareFor, this, nullptr);
    const guint shutdown = g_dbus_connection_signal_subscribe(
        conn_, login1Name, login1Manager, "PrepareForShutdown", login1Path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &dbusTamperSource::onPrepareFor, this, nullptr);
    // No appeared handler; GLib calls onVanished whenever the name has no owner, including once at
    // the start if the service is not running.
    const guint upowerWatch =
        g_bus_watch_name_on_connection(conn_, upowerName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                       &dbusTamperSource::onVanished, &upower_, nullptr);
    const guint login1Watch =
        g_bus_watch_name_on_connection(conn_, login1Name, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                       &dbusTamperSource::onVanished, &logind_, nullptr);

    // Blocks until the closed handler or the destructor's invoke quits the loop.
    g_main_loop_run(loop_);

    g_bus_unwatch_name(login1Watch);
    g_bus_unwatch_name(upowerWatch);
    g_dbus_connection_signal_unsubscribe(conn_, shutdown);
    g_dbus_connection_signal_unsubscribe(conn_, sleep);
    g_dbus_connection_signal_unsubscribe(conn_, properties);
    // Drops the closed handler first, so closing the connection during the unref cannot call back
    // into a source that is going away.
    g_signal_handlers_disconnect_by_data(conn_, this);
    g_object_unref(conn_);
    conn_ = nullptr;
    // Lets the unsubscriptions' pending callbacks finish before the context goes.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  }

  static void onVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* svc = static_cast<service*>(data);
    // One notice per service for the source's lifetime; a service that returns and vanishes again
    // is not reported twice.
    if (svc->noticeGiven || svc->self->stopping_) return;
    svc->noticeGiven = true;
    svc->self->listener_->notice(std::string("tamper: ") + svc->shortName + " is not on the system bus; " +
                                 svc->whatIsLost + " will not be seen");
  }

  // UPower announces a property only when its value changes, so the first notice seen
  // is an edge too. -1 unknown, 0 false, 1 true.
  static int lookupBool(GVariant* dict, const char* name, int otherwise) {
    gboolean value = FALSE;
    // A property absent from this change keeps `otherwise`, which callers pass as the stored
    // state, so an unrelated change leaves it as it was.
    if (!g_variant_lookup(dict, name, "b", &value)) return otherwise;
    return value ? 1 : 0;
  }

  static void onPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                  GVariant* params, gpointer data) {
    auto* self = static_cast<dbusTamperSource*>(data);
    // Any other signature is ignored.
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    GVariant* changed = g_variant_get_child_value(params, 1);
    // With lidClosed_ at -1 and a change carrying LidIsClosed=true, lid becomes 1 and, since -1
    // differs from 1, lidClosing is true; a later true while already 1 reports nothing.
    const int lid = lookupBool(changed, "LidIsClosed", self->lidClosed_);
    const int battery = lookupBool(changed, "OnBattery", self->onBattery_);
    g_variant_unref(changed);
    const bool lidClosing = lid == 1 && self->lidClosed_ != 1;
    const bool unplugging = battery == 1 && self->onBattery_ != 1;
    // Stored before the listener is called, so the new state is in place whatever the listener
    // does.
    self->lidClosed_ = lid;
    self->onBattery_ = battery;
    // When one change carries both, the lid is reported before the charger.
    if (lidClosing) self->listener_->tamper(tamperKind::lidClosed);
    if (unplugging) self->listener_->tamper(tamperKind::chargerUnplugged);
  }

  static void onPrepareFor(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                           GVariant* params, gpointer data) {
    auto* self = static_cast<dbusTamperSource*>(data);
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
    gboolean starting = FALSE;
    g_variant_get(params, "(b)", &starting);
    // A false argument means the machine goes on running, and this is reported for either signal.
    if (!starting) {
      // Woken up, or a shutdown called off: the machine goes on running.
      self->listener_->resumed();
      return;
    }
    // Only PrepareForShutdown is also subscribed to this handler, so any other name means
    // shutdown.
    const bool sleep = std::string_view(signal) == "PrepareForSleep";
    self->listener_->tamper(sleep ? tamperKind::sleepRequested : tamperKind::shutdownRequested);
  }

  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  tamperListener* listener_ = nullptr;
  // The rest belongs to the loop's thread.
  GDBusConnection* conn_ = nullptr;
  int lidClosed_ = -1;
  int onBattery_ = -1;
  service upower_{this, upowerName, "UPower", "lid and charger events"};
  service logind_{this, login1Name, "logind", "sleep and shutdown requests"};
};

class logindSleepDelayLock final : public sleepDelayLock {
 public:
  ~logindSleepDelayLock() override {
    // Closing the descriptor is what lets logind go ahead; the connection goes after that.
    release();
    if (conn_) g_object_unref(conn_);
  }

  Error take() override {
    // Already held: no call is made and no error is given.
    if (fd_ >= 0) return {};
    // A cached connection closed since the last take, such as after the bus restarted, is dropped
    // so a fresh one is made below.
    if (conn_ && g_dbus_connection_is_closed(conn_)) {
      g_object_unref(conn_);
      conn_ = nullptr;
    }
    if (!conn_) {
      std::string why;
      conn_ = connectSystemBus(why);
      if (!conn_) return Error::New(why);
    }
    GError* err = nullptr;
    GUnixFDList* fds = nullptr;
    // Runs on the caller's thread, bounded by callTimeoutMs; GDBus checks that the reply has type
    // (h) and hands back its descriptors in `fds`.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        conn_, login1Name, login1Path, login1Manager, "Inhibit",
        g_variant_new("(ssss)", "sleep:shutdown", inhibitWho, inhibitWhy, "delay"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &fds, nullptr, &err);
    if (!reply) return Error::Wrap("logind Inhibit", Error::New(takeErrorText(err)));
    gint32 index = -1;
    // The (h) value is an index into the descriptor list, not a descriptor itself.
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    int fd = -1;
    // The index is bounds-checked; g_unix_fd_list_get returns a duplicate owned here, so unreffing
    // the list below leaves it open.
    if (fds && index >= 0 && index < g_unix_fd_list_get_length(fds))
      fd = g_unix_fd_list_get(fds, index, &err);
    if (fds) g_object_unref(fds);
    if (fd < 0) return Error::Wrap("logind Inhibit", Error::New(err ? takeErrorText(err) : "no descriptor"));
    // A child that inherited it would hold the lock after we let go.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    fd_ = fd;
    return {};
  }

  void release() override {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
  }

  bool held() const override { return fd_ >= 0; }

 private:
  // Kept between takes and reused until it is found closed.
  GDBusConnection* conn_ = nullptr;
  int fd_ = -1;
};

}  // namespace

// The Linux source follows bus signals on its own loop rather than polling, so it takes no clock.
std::unique_ptr<tamperEventSource> newPlatformTamperEventSource(Clock&) {
  return std::make_unique<dbusTamperSource>();
}

std::unique_ptr<sleepDelayLock> newPlatformSleepDelayLock() {
  return std::make_unique<logindSleepDelayLock>();
}

}  // namespace qv
