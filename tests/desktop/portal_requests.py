#!/usr/bin/python3
'''What a program asked the file-chooser portal: each call of
org.freedesktop.portal.FileChooser on a session bus, read as it passes by
a connection that the bus made a monitor (BecomeMonitor), so that nothing
stands between the program and the portal. The program's own words, not
what the dialog then did: whether Qt sent the folder it was given
(current_folder), its title and its parent window.

Run as a script (usage: portal_requests.py SESSION_BUS_ADDRESS), it prints
"ready" once it is a monitor, then one JSON line a call. Requests() runs
it and reads those lines.'''
import json
import os
import subprocess
import sys
import threading

INTERFACE = 'org.freedesktop.portal.FileChooser'


def request_of(member, args):
    '''A call's arguments (parent_window, title, options), as a record:
    current_folder as a path (None: not sent), and the options' names.'''
    parent, title, options = (list(args) + [None, None, {}])[:3]
    folder = options.get('current_folder')
    if folder is not None:
        folder = os.fsdecode(bytes(bytearray(folder)).rstrip(b'\0'))
    return {'member': member, 'parent window': None if parent is None else str(parent),
            'title': None if title is None else str(title), 'current folder': folder,
            'options': sorted(str(k) for k in options)}


class Requests:
    '''The monitor of one session bus, started at once; its calls read as
    they come (calls()).'''

    def __init__(self, env):
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), env['DBUS_SESSION_BUS_ADDRESS']],
                                     env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.seen, self.lock = [], threading.Lock()
        first = self.proc.stdout.readline().strip()
        if first != 'ready':
            self.proc.kill()
            raise RuntimeError('the bus monitor did not start: %r %s' % (first, self.proc.stderr.read().strip()))
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.seen.append(json.loads(line))

    def calls(self, title=None):
        '''The calls seen so far, of that title if given.'''
        with self.lock:
            return [c for c in self.seen if title is None or c['title'] == title]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stderr.close()


def main():
    import dbus
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    watch = dbus.bus.BusConnection(sys.argv[1])
    rule = "type='method_call',interface='%s'" % INTERFACE
    watch.call_blocking('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.Monitoring',
                        'BecomeMonitor', 'asu', ([rule], dbus.UInt32(0)))

    def seen(_, message):
        if message.get_interface() == INTERFACE and message.get_type() == 1:  # a method call
            print(json.dumps(request_of(message.get_member(), message.get_args_list(byte_arrays=False))),
                  flush=True)
    watch.add_message_filter(seen)
    print('ready', flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, lambda: loop.quit() or False)
    loop.run()


if __name__ == '__main__':
    main()
