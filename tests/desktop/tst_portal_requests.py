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
from portal_requests import Requests  # noqa: E402
from session import require_packages, wait_until  # noqa: E402

# Owns the portal's name, as the portal would, so that calls are routed.
OWNER = '''
import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
bus.request_name('org.freedesktop.portal.Desktop')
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

    def call(self, title, options):
        sent = subprocess.run(['gdbus', 'call', '--session', '--timeout', '10', '--dest', 'org.freedesktop.portal.Desktop',
                        '--object-path', '/org/freedesktop/portal/desktop',
                        '--method', 'org.freedesktop.portal.FileChooser.OpenFile', 'x11:3a', title, options],
                       env=self.env, capture_output=True, text=True)
        self.assertIn('org.freedesktop.DBus.Error', sent.stderr)  # sent, and answered by the name's owner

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


if __name__ == '__main__':
    unittest.main(verbosity=2)
