#!/usr/bin/python3
'''Answers for the accessibility bus on a session bus: org.a11y.Bus with its
address and an enabled org.a11y.Status, as at-spi-bus-launcher would.

Why: Qt 5.15.15 on Wayland (Debian 13) finds the accessibility bus only
through the session bus, and when org.a11y.Bus is already there as the
program starts, its bridge sets itself up before the bus is connected and
never registers. When the name appears after the program has looked for it,
the program connects and registers. So on SIGUSR1 this lets the name go,
and takes it again as soon as someone asks whether it is there (the
program, starting).

usage: a11y_relay.py SESSION_BUS_ADDRESS ACCESSIBILITY_BUS_ADDRESS'''
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME, PATH = 'org.a11y.Bus', '/org/a11y/bus'


class Launcher(dbus.service.Object):
    def __init__(self, bus, address):
        super().__init__(bus, PATH)
        self.address = address

    @dbus.service.method('org.a11y.Bus', out_signature='s')
    def GetAddress(self):
        return self.address

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        if interface == 'org.a11y.Status':
            return {'IsEnabled': dbus.Boolean(True), 'ScreenReaderEnabled': dbus.Boolean(True)}
        return {}


def main():
    session_address, a11y_address = sys.argv[1:3]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(session_address)
    Launcher(bus, a11y_address)
    bus.request_name(NAME)

    # A second connection watches, as a monitor, for the question.
    watch = dbus.bus.BusConnection(session_address)
    rule = "type='method_call',interface='org.freedesktop.DBus',member='NameHasOwner',arg0='%s'" % NAME
    watch.call_blocking('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.Monitoring',
                        'BecomeMonitor', 'asu', ([rule], dbus.UInt32(0)))
    state = {'released': False}

    def asked(_, message):
        if state['released'] and message.get_member() == 'NameHasOwner':
            state['released'] = False
            GLib.idle_add(lambda: bus.request_name(NAME) and False)
    watch.add_message_filter(asked)

    def release():
        bus.release_name(NAME)
        state['released'] = True
        print('released', flush=True)
        return True
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, release)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    print('ready', flush=True)
    loop = GLib.MainLoop()
    loop.run()


if __name__ == '__main__':
    main()
