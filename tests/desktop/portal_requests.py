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
import select
import subprocess
import sys
import tempfile
import threading

INTERFACE = 'org.freedesktop.portal.FileChooser'
# How long the monitor may take to become one.
READY_TIMEOUT = 20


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
    they come (calls()). A monitor that stopped, or a line it wrote that
    could not be read, fails calls(): never a bus that only looks quiet.'''

    def __init__(self, env):
        self.errors = tempfile.TemporaryFile(mode='w+')
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), env['DBUS_SESSION_BUS_ADDRESS']],
                                     env=env, stdout=subprocess.PIPE, stderr=self.errors, text=True)
        self.seen, self.lock, self.broken, self.stopping = [], threading.Lock(), None, False
        ready, _, _ = select.select([self.proc.stdout], [], [], READY_TIMEOUT)
        first = self.proc.stdout.readline().strip() if ready else ''
        if first != 'ready':
            self.stop()
            raise RuntimeError('the bus monitor did not start: %r %s' % (first, self.said()))
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def said(self):
        self.errors.seek(0)
        return self.errors.read().strip()

    def read(self):
        try:
            for line in self.proc.stdout:
                call = json.loads(line)
                with self.lock:
                    self.seen.append(call)
        except Exception as e:
            if not self.stopping:
                self.broken = 'its line could not be read: %s' % e

    def calls(self, title=None):
        '''The calls seen so far, of that title if given.'''
        if self.broken or (not self.stopping and self.proc.poll() is not None):
            raise AssertionError('the bus monitor stopped (%s): what passed on the bus since is not known%s'
                                 % (self.broken or 'exit status %s' % self.proc.returncode,
                                    ': ' + self.said() if self.said() else ''))
        with self.lock:
            return [c for c in self.seen if title is None or c['title'] == title]

    def stop(self):
        self.stopping = True
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.errors.close()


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
