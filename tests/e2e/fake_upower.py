#!/usr/bin/python3
"""Scripts python3-dbusmock's upower on the bus DBUS_SYSTEM_BUS_ADDRESS names.

  fake_upower.py lid closed|open       LidIsClosed becomes true or false
  fake_upower.py power battery|ac      OnBattery becomes true or false
"""
import sys
import time

import dbus

UPOWER = 'org.freedesktop.UPower'
PATH = '/org/freedesktop/UPower'
PROPERTIES = {('lid', 'closed'): ('LidIsClosed', True), ('lid', 'open'): ('LidIsClosed', False),
              ('power', 'battery'): ('OnBattery', True), ('power', 'ac'): ('OnBattery', False)}


def main():
    if tuple(sys.argv[1:3]) not in PROPERTIES:
        sys.exit(__doc__)
    bus = dbus.SystemBus()
    deadline = time.monotonic() + 20
    while not bus.name_has_owner(UPOWER):
        if time.monotonic() > deadline:
            sys.exit('dbusmock did not claim %s' % UPOWER)
        time.sleep(0.05)
    name, value = PROPERTIES[tuple(sys.argv[1:3])]
    # The mock's Set emits PropertiesChanged, as upowerd does on a change.
    bus.get_object(UPOWER, PATH).Set(UPOWER, name, dbus.Boolean(value),
                                      dbus_interface='org.freedesktop.DBus.Properties')


if __name__ == '__main__':
    main()
