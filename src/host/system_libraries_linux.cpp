#include <gio/gio.h>

#include "host/system_libraries.h"

namespace qv {

void prepareSystemLibraries() {
  // Class initialisation, not only the type id: the Secret Service store's classes refer
  // to these from inside their own class initialisation.
  for (GType type :
       {G_TYPE_DBUS_CONNECTION, G_TYPE_DBUS_PROXY, G_TYPE_DBUS_MESSAGE, G_TYPE_CANCELLABLE, G_TYPE_TASK}) {
    g_type_class_unref(g_type_class_ref(type));
  }
}

}  // namespace qv
