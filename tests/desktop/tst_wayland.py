#!/usr/bin/python3
'''The harness on a Wayland compositor (headless weston, no X server
reachable), driven through the accessibility interface.

The compositor has no input devices and AT-SPI synthesises keys and clicks
on X11 only, so everything here goes through accessible actions and
interfaces; what needs a key (Escape closing the window, GTK's ctrl+L) is
checked on X11 by tst_x11 and tst_dialogs_*.

usage: tst_wayland.py PROGRAM QT_MAJOR [unittest arguments...]
The record goes to $FDT_RESULTS_DIR/wayland-qt<major>.json when it is set.'''
import glob
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import account  # noqa: E402

if __name__ == '__main__':
    account.run_as_ordinary()  # first: as a person runs it, never root

import expected  # noqa: E402
import fixture  # noqa: E402
import record  # noqa: E402
from driver import Driver  # noqa: E402
from harness import Harness, Started, cancel_lines, header  # noqa: E402
from record import CANCEL, DIALOG, OUTCOME, RETURNED  # noqa: E402
from session import Session, require_packages, wait_until  # noqa: E402

PROGRAM, MAJOR = os.path.abspath(sys.argv[1]), int(sys.argv[2])
WAYLAND_PLUGIN = {6: 'qt6-wayland', 5: 'qtwayland5'}
REC = record.Recorder('wayland-qt%d' % MAJOR, qt=MAJOR, release=expected.release())


class Wayland(Started, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.results, cls.observed = REC.results, REC.observed
        with REC.setting_up(cls.stop_started):
            require_packages('weston', WAYLAND_PLUGIN[MAJOR], 'xdg-desktop-portal', 'xdg-desktop-portal-gtk')
            cls.session = Session(desktop='GNOME', wayland=True)
            cls.d = Driver(cls.session)
            cls.folder = fixture.make(cls.session.home)

    def harness(self, theme, extra_env=None):
        h = Harness(self.session, PROGRAM, theme, extra_env=extra_env, driver=self.d)
        self.addCleanup(h.stop)
        return h

    def record(self, test, field, observe):
        return REC.cell(test, field, observe)

    def contract(self, ok, what):
        REC.contract(ok, what)

    def test_a_window_and_own_dialog(self):
        REC.declare('test_a_window_and_own_dialog',
                    *[('own dialog, Test%d' % n, f) for n in range(1, 6) for f in (CANCEL, RETURNED)])
        h = self.harness('')
        # A Wayland client: no X display in its environment, and the
        # wayland platform, which has no fallback, is the one it runs on.
        with open('/proc/%d/environ' % h.proc.pid, 'rb') as f:
            environ = dict(v.split(b'=', 1) for v in f.read().split(b'\0') if b'=' in v)
        self.assertNotIn(b'DISPLAY', environ)
        self.assertEqual(environ[b'QT_QPA_PLATFORM'], b'wayland')
        self.assertEqual(environ[b'WAYLAND_DISPLAY'], self.session.socket.encode())

        buttons = [b.get_name() for b in self.d.find_all(h.window, self.d.Role.PUSH_BUTTON)]
        self.assertEqual(buttons, ['Test1', 'Test2', 'Test3', 'Test4', 'Test5'])
        self.assertEqual(h.log(), [''])
        for number in range(1, 6):
            test = 'own dialog, Test%d' % number
            picked = fixture.picks(number)

            def cancel():
                opened = h.open(number)
                if opened.dialog is None or opened.label() != 'qt':
                    raise AssertionError('Test%d opened %s' % (number, opened.label()))
                opened.dialog.cancel()
                return h.returned_log(number)[1:]

            def pick():
                opened = h.open(number)
                if opened.dialog is None or opened.label() != 'qt':
                    raise AssertionError('Test%d opened %s' % (number, opened.label()))
                opened.dialog.pick(self.folder, picked)
                return [os.path.relpath(p, self.folder) for p in h.returned_log(number)[1:]]
            cancelled = self.record(test, CANCEL, cancel)
            self.contract(cancelled == cancel_lines(number)[1:], 'Test%d cancelled: %r' % (number, cancelled))
            returned = self.record(test, RETURNED, pick)
            self.contract(returned == picked, 'Test%d typed %r, the log shows %r' % (number, picked, returned))
            self.contract(h.log()[0] == header(number), 'Test%d: header %r' % (number, h.log()[0]))

        pictures = os.environ.get('FDT_PICTURES_DIR')
        if pictures:
            os.makedirs(pictures, exist_ok=True)
            self.picture(h.window, os.path.join(pictures, 'window-wayland-%s-qt%d.png' % (expected.release(), MAJOR)))
        self.assertEqual(self.results['contract broken'], [], 'the harness broke its contract')
        self.assertEqual(self.results['failed steps'], [], 'steps failed')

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

    def test_b_portal_gtk_dialog(self):
        REC.declare('test_b_portal_gtk_dialog', *[('portal theme, Test%d' % n, DIALOG) for n in (2, 4)])
        self.session.start_portal()
        h = self.harness('xdgdesktopportal')
        for number in (2, 4):
            test = 'portal theme, Test%d' % number

            def dialog():
                opened = h.open(number)
                if opened.dialog is not None and not opened.label().startswith('unknown'):
                    opened.dialog.cancel()
                    log = h.returned_log(number)
                    self.contract(log == cancel_lines(number), 'Test%d cancelled: log %r' % (number, log))
                label = REC.opened(test, opened)
                return label if opened.dialog is None or opened.dialog.process == 'harness' \
                    else '%s in %s' % (opened.label(), os.path.basename(opened.dialog.process))
            self.record(test, DIALOG, dialog)
        self.assertEqual(self.results['contract broken'], [], 'the harness broke its contract')
        self.assertEqual(self.results['failed steps'], [], 'steps failed')

    def test_c_seatless_input_method(self):
        '''Test 4 without QT_IM_MODULE=compose on a compositor with no seat
        (Qt 6.4 crashed painting its line edit): the exit code, or "still
        running" once the compositor shows its dialog, painted, with the
        program alive. The suite itself sets the variable.'''
        REC.declare('test_c_seatless_input_method', ('Test4 without QT_IM_MODULE', OUTCOME))
        h = self.harness('', {'QT_IM_MODULE': ''})

        def test4():
            h.press('Test4')

            def outcome():
                # The crash came painting the dialog; weston maps a window
                # only once a painted buffer of it came: the compositor
                # showing it is the paint done, with the program alive after.
                if h.proc.poll() is not None:
                    return ['exit code %d' % h.proc.returncode]
                if any(v.pid == h.proc.pid and v.what.startswith("top-level window 'Test4'")
                       for v in self.session.views()):
                    # And its event loop ran on after that: its accessibility
                    # bridge, answered from there, still lists the dialog.
                    if not any(k[0] == h.proc.pid and w.get_name() == 'Test4' for k, _, w in self.d.top_windows()):
                        return ['exit code %d' % h.proc.returncode] if h.proc.poll() is not None else None
                    code = h.proc.poll()
                    return ['still running' if code is None else 'exit code %d' % code]
                return None
            return wait_until(outcome, 'the harness to end, or its Test4 dialog to be shown by the compositor')[0]
        self.record('Test4 without QT_IM_MODULE', OUTCOME, test4)
        self.assertEqual(self.results['failed steps'], [], 'steps failed')

    def test_z_matches_expected(self):
        expected.check(self, MAJOR, 'wayland', self.observed, self.results)


if __name__ == '__main__':
    record.main(REC, [sys.argv[0]] + sys.argv[3:])
