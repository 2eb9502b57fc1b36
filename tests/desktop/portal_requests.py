#!/usr/bin/python3
'''What a program asked the file-chooser portal, and what it was answered:
each call of org.freedesktop.portal.FileChooser on a session bus, read as
it passes by a connection that the bus made a monitor (BecomeMonitor), so
that nothing stands between the program and the portal. The program's own
words, not what the dialog then did: whether Qt sent the folder it was
given (current_folder), its title and its parent window; then the call's
reply (an error, or the handle of its request) and the request's Response.
A call answered without a window is the evidence for "no dialog".

Run as a script (usage: portal_requests.py SESSION_BUS_ADDRESS), it prints
"ready" once it is a monitor, then one JSON line for each call, reply and
response it can match. Requests() runs it and reads those lines.'''
import json
import os
import select
import subprocess
import sys
import tempfile
import threading
import time

INTERFACE = 'org.freedesktop.portal.FileChooser'
REQUEST = 'org.freedesktop.portal.Request'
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
            'options': sorted(str(k) for k in options),
            # Filled in as they pass: the bus's or the portal's error, the
            # request's object path, the code of its Response.
            'error': None, 'handle': None, 'response': None}


def answered(call):
    '''How the program got its answer with no more from the portal, or
    None while it waits: an error in place of a request, or the request's
    Response.'''
    if call['error'] is not None:
        return 'its %s answered with %s' % (call['member'], call['error'])
    if call['response'] is not None:
        return 'the portal ended its request with response %d' % call['response']
    return None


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
                update = json.loads(line)
                # As the line is read: a bound on when the answer passed.
                now = time.monotonic()
                with self.lock:
                    if 'call' in update:
                        self.seen.append(dict(update['call'], **{'asked at': now, 'replied at': None,
                                                                 'answered at': None}))
                    else:
                        call = self.seen[update.pop('of')]
                        call.update(update)
                        if 'error' in update or 'handle' in update:
                            call['replied at'] = now
                        if 'error' in update or 'response' in update:
                            call['answered at'] = now
        except Exception as e:
            if not self.stopping:
                self.broken = 'its line could not be read: %s' % e

    def count(self):
        '''How many calls were seen so far, whether or not the monitor still
        runs: a mark to read later calls from.'''
        with self.lock:
            return len(self.seen)

    def calls(self, title=None, since=0):
        '''The calls seen so far (from the mark since, a count()), of that
        title if given.'''
        if self.broken or (not self.stopping and self.proc.poll() is not None):
            raise AssertionError('the bus monitor stopped (%s): what passed on the bus since is not known%s'
                                 % (self.broken or 'exit status %s' % self.proc.returncode,
                                    ': ' + self.said() if self.said() else ''))
        with self.lock:
            return [dict(c) for c in self.seen[since:] if title is None or c['title'] == title]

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
    rules = ["type='method_call',interface='%s'" % INTERFACE, "type='method_return'", "type='error'",
             "type='signal',interface='%s',member='Response'" % REQUEST]
    watch.call_blocking('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.Monitoring',
                        'BecomeMonitor', 'asu', (rules, dbus.UInt32(0)))
    waiting = {}  # (caller, serial): the call's number, until its reply
    requests = {}  # a request's object path: its call's number
    count = [0]

    def put(update):
        print(json.dumps(update), flush=True)

    def seen(_, message):
        kind = message.get_type()
        if kind == 1 and message.get_interface() == INTERFACE:
            waiting[(message.get_sender(), message.get_serial())] = count[0]
            count[0] += 1
            put({'call': request_of(message.get_member(), message.get_args_list(byte_arrays=False))})
        elif kind in (2, 3):  # a reply: to one of ours only if it names its serial and caller
            number = waiting.pop((message.get_destination(), message.get_reply_serial()), None)
            if number is None:
                return
            if kind == 3:
                put({'of': number, 'error': message.get_error_name()})
            else:
                handle = str((message.get_args_list() or [''])[0])
                requests[handle] = number
                put({'of': number, 'handle': handle})
        elif kind == 4 and message.get_interface() == REQUEST and message.get_member() == 'Response':
            number = requests.pop(message.get_path(), None)
            if number is not None:
                put({'of': number, 'response': int(message.get_args_list()[0])})
    watch.add_message_filter(seen)
    print('ready', flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, lambda: loop.quit() or False)
    loop.run()


if __name__ == '__main__':
    main()
