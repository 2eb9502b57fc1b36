#!/usr/bin/python3
'''What a program asks the file-chooser portal, read off a private session
bus by portal_requests.py: the folder in current_folder (or none sent),
the title, the parent window. No display needed.'''
import os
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


class Requests_(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_packages('dbus-daemon', 'python3-dbus', 'python3-gi', 'libglib2.0-bin')
        cls.bus = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address=1'],
                                   stdout=subprocess.PIPE, text=True)
        address = cls.bus.stdout.readline().strip()
        cls.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
        cls.owner = subprocess.Popen([sys.executable, '-c', OWNER], env=cls.env, stdout=subprocess.PIPE, text=True)
        assert cls.owner.stdout.readline().strip() == 'owned'

    @classmethod
    def tearDownClass(cls):
        for p in (cls.owner, cls.bus):
            p.terminate()
            p.wait()
            p.stdout.close()

    def call(self, title, options):
        sent = subprocess.run(['gdbus', 'call', '--session', '--timeout', '1', '--dest', 'org.freedesktop.portal.Desktop',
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
        other = subprocess.run(['gdbus', 'call', '--session', '--timeout', '1', '--dest', 'org.freedesktop.portal.Desktop',
                                '--object-path', '/org/freedesktop/portal/desktop',
                                '--method', 'org.freedesktop.portal.OpenURI.OpenURI', '', 'file:///x', '@a{sv} {}'],
                               env=self.env, capture_output=True, text=True)
        self.assertIn('org.freedesktop.DBus.Error', other.stderr)  # sent, and answered by the name's owner
        self.call('after', '@a{sv} {}')
        wait_until(lambda: requests.calls('after'), 'the last call on the bus', timeout=10)
        self.assertEqual([c['member'] for c in requests.calls()], ['OpenFile'] * 4)


if __name__ == '__main__':
    unittest.main(verbosity=2)
