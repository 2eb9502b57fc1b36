#!/usr/bin/python3
'''What a program asks the file-chooser portal, read off a private session
bus by portal_requests.py: the folder in current_folder (or none sent),
the title, the parent window. No display needed.'''
import os
import select
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from portal_requests import Requests, answered  # noqa: E402
from session import require_packages, wait_until  # noqa: E402

# Owns the portal's name, as the portal would, so that calls are routed;
# answers OpenFile as its title asks: "refused" with an error, "ended N"
# with a request whose Response (sent to the caller alone, as the portal
# does) is N, "late ..." only once a "refused" has been answered, any other
# with a request left open.
OWNER = '''
import dbus, dbus.lowlevel, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus)

def respond(path, caller, code):
    signal = dbus.lowlevel.SignalMessage(path, 'org.freedesktop.portal.Request', 'Response')
    signal.set_destination(caller)
    signal.append(dbus.UInt32(code), dbus.Dictionary({}, signature='sv'), signature='ua{sv}')
    bus.send_message(signal)
    return False

held = []  # the replies to "late" calls, until a "refused" is answered

def release():
    while held:
        held.pop(0)()
    return False

class Portal(dbus.service.Object):
    made = 0
    @dbus.service.method('org.freedesktop.portal.FileChooser', in_signature='ssa{sv}', out_signature='o',
                         sender_keyword='caller', async_callbacks=('reply', 'error'))
    def OpenFile(self, parent, title, options, caller, reply, error):
        if title == 'refused':
            error(dbus.exceptions.DBusException('refused', name='org.freedesktop.DBus.Error.AccessDenied'))
            GLib.idle_add(release)
            return
        Portal.made += 1
        path = dbus.ObjectPath('/org/freedesktop/portal/desktop/request/r%d' % Portal.made)
        if title.startswith('ended '):
            GLib.timeout_add(100, respond, path, caller, int(title.split()[1]))
        if title.startswith('late'):
            held.append(lambda: reply(path))
        else:
            reply(path)

Portal(bus, '/org/freedesktop/portal/desktop')
print('owned', flush=True)
GLib.MainLoop().run()
'''


def first_line(proc, what):
    ready, _, _ = select.select([proc.stdout], [], [], 20)
    if not ready:
        raise AssertionError('%s said nothing within 20 s' % what)
    return proc.stdout.readline().strip()


def stop(proc):
    proc.terminate()
    proc.wait()
    proc.stdout.close()


class Requests_(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_packages('dbus-daemon', 'python3-dbus', 'python3-gi', 'libglib2.0-bin')
        cls.bus = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address=1'],
                                   stdout=subprocess.PIPE, text=True)
        cls.addClassCleanup(stop, cls.bus)
        address = first_line(cls.bus, 'dbus-daemon')
        cls.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
        cls.owner = subprocess.Popen([sys.executable, '-c', OWNER], env=cls.env, stdout=subprocess.PIPE, text=True)
        cls.addClassCleanup(stop, cls.owner)
        assert first_line(cls.owner, 'the stand-in portal') == 'owned'

    def call(self, title, options, dest='org.freedesktop.portal.Desktop'):
        sent = subprocess.run(['gdbus', 'call', '--session', '--timeout', '10', '--dest', dest,
                        '--object-path', '/org/freedesktop/portal/desktop',
                        '--method', 'org.freedesktop.portal.FileChooser.OpenFile', 'x11:3a', title, options],
                       env=self.env, capture_output=True, text=True)
        return sent

    def test_calls(self):
        cases = {
            # name: the title, the options as gdbus writes them, what is read
            'a folder sent': ('Test2', "{'current_folder': <b'/tmp/given folder'>, 'multiple': <true>}",
                              {'current folder': '/tmp/given folder', 'options': ['current_folder', 'multiple']}),
            'no folder sent': ('Test5', "{'multiple': <false>}", {'current folder': None, 'options': ['multiple']}),
            'a folder whose name is not UTF-8': ('Test1', "{'current_folder': <b'/tmp/caf\\351'>}",
                                                 {'current folder': os.fsdecode(b'/tmp/caf\xe9'),
                                                  'options': ['current_folder']}),
        }
        requests = Requests(self.env)
        self.addCleanup(requests.stop)
        for name, (title, options, want) in cases.items():
            with self.subTest(name):
                self.call(title, options)
                seen = wait_until(lambda: requests.calls(title), 'the call %s on the bus' % title, timeout=10)
                self.assertEqual(len(seen), 1)
                self.assertEqual({k: seen[0][k] for k in want}, want)
                self.assertEqual((seen[0]['member'], seen[0]['parent window']), ('OpenFile', 'x11:3a'))
        # A call of another interface is none of the portal's.
        other = subprocess.run(['gdbus', 'call', '--session', '--timeout', '10', '--dest', 'org.freedesktop.portal.Desktop',
                                '--object-path', '/org/freedesktop/portal/desktop',
                                '--method', 'org.freedesktop.portal.OpenURI.OpenURI', '', 'file:///x', '@a{sv} {}'],
                               env=self.env, capture_output=True, text=True)
        self.assertIn('org.freedesktop.DBus.Error', other.stderr)  # sent, and answered by the name's owner
        self.call('after', '@a{sv} {}')
        wait_until(lambda: requests.calls('after'), 'the last call on the bus', timeout=10)
        self.assertEqual([c['member'] for c in requests.calls()], ['OpenFile'] * 4)
        # A monitor that stopped: what passes after is not known, never "none".
        requests.proc.kill()
        requests.proc.wait()
        with self.assertRaisesRegex(AssertionError, 'the bus monitor stopped'):
            requests.calls('Test2')

    def test_answers(self):
        '''What the program was answered, matched to its call: the evidence
        that it has its answer with no window, or none while it waits.'''
        cases = {
            # name: the title, the portal's name called, what is read, answered()
            'no portal on the bus': ('nobody', 'org.freedesktop.portal.Nobody',
                                     {'error': 'org.freedesktop.DBus.Error.ServiceUnknown', 'handle': None},
                                     'its OpenFile answered with org.freedesktop.DBus.Error.ServiceUnknown'),
            'refused by the portal': ('refused', None, {'error': 'org.freedesktop.DBus.Error.AccessDenied'},
                                      'its OpenFile answered with org.freedesktop.DBus.Error.AccessDenied'),
            'a request ended': ('ended 2', None, {'error': None, 'response': 2},
                                'the portal ended its request with response 2'),
            'a request still open': ('open', None, {'error': None, 'response': None}, None),
        }
        requests = Requests(self.env)
        self.addCleanup(requests.stop)
        for name, (title, dest, want, said) in cases.items():
            with self.subTest(name):
                self.call(title, '@a{sv} {}', *([dest] if dest else []))
                done = (lambda c: c['error'] or c['response'] is not None) if said else (lambda c: c['handle'])
                seen = wait_until(lambda: [c for c in requests.calls(title) if done(c)],
                                  'the answer to %s on the bus' % title, timeout=10)
                self.assertEqual({k: seen[0][k] for k in want}, want)
                self.assertEqual(answered(seen[0]), said)
                if not want.get('error'):
                    self.assertRegex(seen[0]['handle'], '^/org/freedesktop/portal/desktop/request/r[0-9]+$')

    def test_replies_in_flight_together(self):
        '''Two programs' calls in flight at once, the first answered last:
        each reply is matched to its own call (serials repeat between
        connections), never the other's.'''
        requests = Requests(self.env)
        self.addCleanup(requests.stop)
        command = ['gdbus', 'call', '--session', '--timeout', '10', '--dest', 'org.freedesktop.portal.Desktop',
                   '--object-path', '/org/freedesktop/portal/desktop',
                   '--method', 'org.freedesktop.portal.FileChooser.OpenFile', 'x11:3a']
        procs = []
        for title in ('late one', 'refused'):
            procs.append(subprocess.Popen(command + [title, '@a{sv} {}'], env=self.env, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True))
            # The next call only once this one is on the bus: in flight together.
            wait_until(lambda: requests.calls(title), 'the call %s on the bus' % title, timeout=10)
        said = [p.communicate(timeout=20) for p in procs]

        def answered():
            got = {c['title']: c for c in requests.calls() if c['title'] in ('late one', 'refused')}
            return got if len(got) == 2 and all(c['error'] or c['handle'] for c in got.values()) else None
        got = wait_until(answered, 'both answers on the bus', timeout=10)
        self.assertEqual((got['refused']['error'], got['refused']['handle']),
                         ('org.freedesktop.DBus.Error.AccessDenied', None), said)
        self.assertIsNone(got['late one']['error'], said)
        self.assertRegex(got['late one']['handle'], '^/org/freedesktop/portal/desktop/request/r[0-9]+$')
        # In flight together: the late one asked first, answered last.
        self.assertLess(got['late one']['asked at'], got['refused']['asked at'])
        self.assertLessEqual(got['refused']['replied at'], got['late one']['replied at'])

if __name__ == '__main__':
    unittest.main(verbosity=2)
