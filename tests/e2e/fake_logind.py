#!/usr/bin/python3
"""Scripts python3-dbusmock's logind on the bus DBUS_SYSTEM_BUS_ADDRESS names.

  fake_logind.py setup     one graphical session "e2e" of this user, found by GetSessionByPID
  fake_logind.py lock      its LockedHint becomes true
  fake_logind.py unlock    ... false
  fake_logind.py inhibitors    one line per inhibitor held: WHAT WHO MODE
"""
import os
import sys
import time

import dbus

LOGIN1 = 'org.freedesktop.login1'
MANAGER = '/org/freedesktop/login1'
MOCK = 'org.freedesktop.DBus.Mock'
SESSION = MANAGER + '/session/e2e'


def main():
    bus = dbus.SystemBus()
    deadline = time.monotonic() + 20
    while not bus.name_has_owner(LOGIN1):
        if time.monotonic() > deadline:
            sys.exit('dbusmock did not claim %s' % LOGIN1)
        time.sleep(0.05)
    manager = bus.get_object(LOGIN1, MANAGER)
    command = sys.argv[1]
    if command == 'setup':
        mock = dbus.Interface(manager, MOCK)
        # The template's GetUser adds a number to a string; answer as logind does.
        mock.AddMethod('org.freedesktop.login1.Manager', 'GetUser', 'u', 'o',
                       "ret = dbus.ObjectPath('/org/freedesktop/login1/user/%d' % args[0])")
        mock.AddSession('e2e', 'seat0', dbus.UInt32(os.getuid()), 'owner', True)
        session = bus.get_object(LOGIN1, SESSION)
        session.Set('org.freedesktop.login1.Session', 'Type', 'x11',
                    dbus_interface='org.freedesktop.DBus.Properties')
        mock.AddMethod('org.freedesktop.login1.Manager', 'GetSessionByPID', 'u', 'o',
                       "ret = dbus.ObjectPath('%s')" % SESSION)
    elif command == 'inhibitors':
        for what, who, _why, mode, _uid, _pid in manager.ListInhibitors(dbus_interface='org.freedesktop.login1.Manager'):
            print(what, who, mode)
    elif command in ('lock', 'unlock'):
        session = bus.get_object(LOGIN1, SESSION)
        session.SetLockedHint(command == 'lock', dbus_interface='org.freedesktop.login1.Session')
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
