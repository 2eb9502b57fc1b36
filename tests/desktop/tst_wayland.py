#!/usr/bin/python3
'''The harness on a Wayland compositor (headless weston, no X server
reachable), driven through the accessibility interface.

The compositor has no input devices and AT-SPI synthesises keys and clicks
on X11 only, so everything here goes through accessible actions and
interfaces; what needs a key (Escape closing the window, GTK's ctrl+L) is
checked on X11 by tst_x11 and tst_dialogs_*.

usage: tst_wayland.py PROGRAM QT_MAJOR [unittest arguments...]'''
import glob
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kinds  # noqa: E402
from driver import Driver, Harness, Role  # noqa: E402
from session import Session, require_packages, wait_until  # noqa: E402

PROGRAM, MAJOR = sys.argv[1], int(sys.argv[2])
PICK = ['s.mat', 'B.NMR', 'y.ft4']
WAYLAND_PLUGIN = {6: 'qt6-wayland', 5: 'qtwayland5'}


class Wayland(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_packages('weston', WAYLAND_PLUGIN[MAJOR], 'xdg-desktop-portal', 'xdg-desktop-portal-gtk')
        cls.session = Session(desktop='GNOME', wayland=True)
        try:
            cls.d = Driver(cls.session)
            cls.folder = os.path.join(cls.session.home, 'spectra')
            os.makedirs(cls.folder)
            for name in ['a.nmr', 'B.NMR', '2rr', 'plain', 's.mat', 'y.ft4']:
                open(os.path.join(cls.folder, name), 'w').close()
        except BaseException:
            cls.session.stop()
            raise

        cls.results = {'qt': MAJOR}

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()
        out = os.environ.get('FDT_RESULTS_DIR')
        if out:
            os.makedirs(out, exist_ok=True)
            with open(os.path.join(out, 'wayland-qt%d.json' % MAJOR), 'w') as f:
                json.dump(cls.results, f, indent=1)

    def harness(self, theme, extra_env=None):
        h = Harness(self.d, PROGRAM, theme, extra_env)
        self.addCleanup(h.stop)
        return h

    def test_window_and_own_dialog(self):
        h = self.harness('')
        # A Wayland client: no X display in its environment, and the
        # wayland platform, which has no fallback, is the one it runs on.
        with open('/proc/%d/environ' % h.proc.pid, 'rb') as f:
            environ = dict(v.split(b'=', 1) for v in f.read().split(b'\0') if b'=' in v)
        self.assertNotIn(b'DISPLAY', environ)
        self.assertEqual(environ[b'QT_QPA_PLATFORM'], b'wayland')
        self.assertEqual(environ[b'WAYLAND_DISPLAY'], self.session.socket.encode())

        buttons = [b.get_name() for b in self.d.find_all(h.window, Role.PUSH_BUTTON)]
        self.assertEqual(buttons, ['Test1', 'Test2', 'Test3', 'Test4', 'Test5'])
        self.assertEqual(h.log(), [''])
        for number in range(1, 6):
            with self.subTest(test=number):
                header = ['********* Test%d:' % number]
                dialog, _ = h.open(number, [kinds.QtAdapter])
                dialog.cancel()
                self.assertEqual(h.log(), header + ([''] if number == 5 else []))
                dialog, _ = h.open(number, [kinds.QtAdapter])
                picked = PICK[:1] if number == 5 else PICK
                dialog.pick(self.folder, picked)
                self.assertEqual(h.log(), header + [os.path.join(self.folder, n) for n in picked])
                self.results.setdefault('own', {})[str(number)] = [os.path.basename(p) for p in h.log()[1:]]

        pictures = os.environ.get('FDT_PICTURES_DIR')
        if pictures:
            os.makedirs(pictures, exist_ok=True)
            self.picture(h.window, os.path.join(pictures, 'window-wayland-qt%d.png' % MAJOR))

    def picture(self, window, path):
        '''The screen through weston's screenshooter (weston runs with
        --debug for it), cut to the harness's window.'''
        time.sleep(0.5)
        for old in glob.glob(os.path.join(self.session.scratch, 'wayland-screenshot-*.png')):
            os.remove(old)
        subprocess.run(['weston-screenshooter'], env=self.session.env, cwd=self.session.scratch,
                       check=True, timeout=30, capture_output=True)
        shot = glob.glob(os.path.join(self.session.scratch, 'wayland-screenshot-*.png'))[0]
        ppm = subprocess.run(['pngtopnm', shot], check=True, capture_output=True, timeout=30).stdout
        # P6 header: magic, width, height, maxval, then RGB bytes.
        fields = ppm.split(maxsplit=4)
        width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
        size = window.get_extents(self.d.Atspi.CoordType.WINDOW)
        # The compositor places the window; find it by its background colour
        # (#efefef), there at both ends of half its width. Below the panel.
        def window_colour(row, x):
            return row[x * 3:x * 3 + 3] == b'\xef\xef\xef'
        box = None
        for y in range(40, height):
            row = pixels[y * width * 3:(y + 1) * width * 3]
            for x in range(0, width - size.width):
                if window_colour(row, x) and window_colour(row, x + size.width // 2):
                    box = (x, y)
                    break
            if box:
                break
        self.assertIsNotNone(box, 'the window was not found on the screenshot')
        left, top = max(0, box[0] - 2), max(0, box[1] - 2)
        subprocess.run('pngtopnm "%s" | pnmcut -left %d -top %d -width %d -height %d | pnmtopng > "%s"'
                       % (shot, left, top, min(width - left, size.width + 40), min(height - top, size.height + 60),
                          path), shell=True, check=True, timeout=30)

    def test_portal_gtk_dialog(self):
        self.session.start_portal()
        h = self.harness('xdgdesktopportal')
        for number, want in ((2, kinds.GtkPortal), (4, kinds.QtAdapter)):
            with self.subTest(test=number):
                dialog, _ = h.open(number, [kinds.QtAdapter, kinds.GtkPortal])
                self.results.setdefault('portal', {})[str(number)] = dialog.kind
                self.assertIs(type(dialog), want)
                dialog.cancel()
                self.assertEqual(h.log(), ['********* Test%d:' % number])

    def test_seatless_without_input_method(self):
        '''Qt 6.4 crashes painting a line edit on a compositor with no seat
        unless QT_IM_MODULE=compose (the suite sets it); Qt 5.15 does not, and
        a later Qt need not. Whether this Qt crashed is a fact about Qt: it is
        recorded and printed, not asserted. What the harness answers for is
        asserted: it never ends by itself, and Test 4's dialog comes up when
        the toolkit does not crash.'''
        h = self.harness('', {'QT_IM_MODULE': ''})
        h.press('Test4')
        try:
            code = h.proc.wait(timeout=10)  # the crash comes as the dialog paints
        except subprocess.TimeoutExpired:
            code = None
        self.results['without_im_module'] = code
        print('Qt %d without QT_IM_MODULE on a seatless compositor: %s'
              % (MAJOR, 'no crash' if code is None else 'ended with %d' % code), file=sys.stderr)
        if code is not None:
            self.assertLess(code, 0, 'the harness ended by itself on Test4, not by a signal')
            return
        dialog = wait_until(lambda: kinds.QtAdapter.find(self.d, h.app, 'Test4'), "Test4's dialog")
        dialog.cancel()
        self.assertEqual(h.log(), ['********* Test4:'])


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
