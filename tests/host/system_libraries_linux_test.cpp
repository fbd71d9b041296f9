// ctest runs each test in a process of its own, so nothing has touched GLib's D-Bus
// types before the test does.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "host/system_libraries.h"

namespace qv {
namespace {

TEST(SystemLibraries, DBusClassesAreReadyBeforeAnyWorkerNeedsThem) {
  ASSERT_EQ(g_type_class_peek(G_TYPE_DBUS_CONNECTION), nullptr) << "this process used D-Bus already";
  prepareSystemLibraries();
  for (GType type : {G_TYPE_DBUS_CONNECTION, G_TYPE_DBUS_PROXY, G_TYPE_DBUS_MESSAGE}) {
    EXPECT_NE(g_type_class_peek(type), nullptr) << g_type_name(type);
  }
}

}  // namespace
}  // namespace qv
