#!/usr/bin/python3
'''The real Linux file dialogs, driven through the accessibility interface.

One run of the built harness in a private session per dialog kind: every
button opens its dialog, which is recognised by the process that shows it;
its caption, file-type list and the files each entry shows in a fixture
folder are read; a cancel and a pick of three files (Test 5: one) are
checked against the log, read through the Text interface.

usage: tst_dialogs.py PROGRAM QT_MAJOR KIND [unittest arguments...]
KIND: qt, gtk-theme, kde-theme, portal-gtk, portal-kde.
Measurements go to $FDT_RESULTS_DIR/<kind>-qt<major>.json when it is set.'''
import json
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kinds  # noqa: E402
from driver import TITLE, Driver, Harness  # noqa: E402
from session import Session, require_packages, wait_until  # noqa: E402

PROGRAM, MAJOR, KIND = sys.argv[1], int(sys.argv[2]), sys.argv[3]

SPECTRUM = [
    'Spectrum (*.nmr *.param *.ucsf *.pipe *.felix *.mat )',
    'Bruker Spectrum (1r 1i 2rr 2ri 2ir 2ii 3rrr 3irr 3rir 3rri 4rrrr)',
    'ORVA Spectrum (*.nmr)',
    'ZIVO Spectrum (*.param)',
    'Felix Spectrum (*.felix *.mat)',
    'NNR Pipe Spectrum (*.pipe *.ft1 *.ft2 *.ft3 *.ft4 )',
    'Sitar Spectrum (*.sitar)',
    'Sparky Spectrum (*.ucsf)',
    'All Formats (* *.*)',
]
NAMES_ONLY = [e[:e.index('(')] for e in SPECTRUM]  # "Spectrum ", trailing space kept
NAMES_TRIMMED = [n.strip() for n in NAMES_ONLY]  # "Spectrum"

# Names that tell the filters apart: case, an exact name, no extension, the
# last pattern of an entry (before the space ahead of its parenthesis) and a
# pattern of one entry only.
FIXTURE = ['a.nmr', 'B.NMR', '2rr', 'plain', 's.mat', 'y.ft4']
MEASURED_ENTRIES = {0: 'Spectrum', 1: 'Bruker Spectrum', 5: 'NNR Pipe Spectrum', 8: 'All Formats'}
PICK = ['s.mat', 'B.NMR', 'y.ft4']

# Each kind: platform theme, desktop for the portal, Debian packages, and
# which adapter each test's dialog must be, per Qt major.
QT, GTK, KDE = kinds.QtAdapter, kinds.GtkAdapter, kinds.KdeAdapter
KINDS = {
    'qt': dict(theme='', desktop='', portal=False, needs=[],
               dialogs={6: [QT] * 5, 5: [QT] * 5}),
    'gtk-theme': dict(theme='gtk3', desktop='', portal=False, needs=['qt6-gtk-platformtheme', 'qt5-gtk-platformtheme'],
                      dialogs={6: [GTK, GTK, GTK, QT, GTK], 5: [GTK, GTK, GTK, QT, GTK]}),
    # Measured: plasma-integration 6.3 (Qt 6, Debian 13) shows the names
    # without the space before the parenthesis; 5.27 (Qt 5, Debian 12) keeps it.
    'kde-theme': dict(theme='kde', desktop='', portal=False, needs=['plasma-integration'],
                      dialogs={6: [KDE, KDE, KDE, QT, KDE], 5: [KDE, KDE, KDE, QT, KDE]},
                      names={6: NAMES_TRIMMED}),
    'portal-gtk': dict(theme='xdgdesktopportal', desktop='GNOME', portal=True,
                       needs=['xdg-desktop-portal', 'xdg-desktop-portal-gtk'],
                       dialogs={6: [kinds.GtkPortal, kinds.GtkPortal, kinds.GtkPortal, QT, kinds.GtkPortal],
                                5: [kinds.GtkPortal, kinds.GtkPortal, kinds.GtkPortal, QT, kinds.GtkPortal]}),
    'portal-kde': dict(theme='xdgdesktopportal', desktop='KDE', portal=True,
                       needs=['xdg-desktop-portal', 'xdg-desktop-portal-kde'],
                       dialogs={6: [kinds.KdePortal, kinds.KdePortal, kinds.KdePortal, QT, kinds.KdePortal],
                                5: [kinds.KdePortal, kinds.KdePortal, kinds.KdePortal, QT, kinds.KdePortal]}),
    # The portal theme with no portal on the bus at all.
    'no-portal': dict(theme='xdgdesktopportal', desktop='', portal=False, services=False,
                      needs=['qt6-xdgdesktopportal-platformtheme', 'qt5-xdgdesktopportal-platformtheme'],
                      dialogs={6: [QT] * 5, 5: [None, None, None, QT, None]}),
    # The portal comes up only after the program has started.
    'late-portal': dict(theme='xdgdesktopportal', desktop='GNOME', portal=False, services=False, late=True,
                        needs=['xdg-desktop-portal', 'xdg-desktop-portal-gtk'],
                        dialogs={6: [QT] * 5,
                                 5: [kinds.GtkPortal, kinds.GtkPortal, kinds.GtkPortal, QT, kinds.GtkPortal]}),
}

# What each dialog shows of the fixture folder, per file-type entry: measured
# here, asserted so that a change in the toolkit or the platform is named.
SHOWN = {
    'qt': {0: ['a.nmr', 'B.NMR', 's.mat'], 1: ['2rr'], 5: ['y.ft4'], 8: sorted(FIXTURE, key=str.lower)},
    'gtk': {0: ['a.nmr', 's.mat'], 1: ['2rr'], 5: ['y.ft4'], 8: sorted(FIXTURE, key=str.lower)},
    'portal-gtk': {0: ['a.nmr', 's.mat'], 1: ['2rr'], 5: ['y.ft4'], 8: sorted(FIXTURE, key=str.lower)},
    'kde': {0: ['a.nmr', 'B.NMR', 's.mat'], 1: [], 5: ['y.ft4'], 8: sorted(FIXTURE, key=str.lower)},
    'portal-kde': {0: ['a.nmr', 'B.NMR', 's.mat'], 1: [], 5: ['y.ft4'], 8: sorted(FIXTURE, key=str.lower)},
}


# The portal's backend killed while Test 2's dialog is open, measured: the
# portal answers the request as failed, the toolkit returns as from a cancel,
# and the window then closes normally.
ENDED = {
    6: {'log': ['********* Test2:'], 'exit_code': 0},
    5: {'log': ['********* Test2:'], 'exit_code': 0},
}


class Dialogs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cfg = KINDS[KIND]
        if MAJOR not in cfg['dialogs']:
            raise AssertionError('no measured %s dialogs for Qt %d' % (KIND, MAJOR))
        require_packages(*cfg['needs'])
        cls.cfg = cfg
        cls.session = Session(desktop=cfg['desktop'], services=cfg.get('services', True))
        try:
            cls.d = Driver(cls.session)
            cls.folder = os.path.join(cls.session.scratch, 'spectra')
            os.makedirs(cls.folder)
            for name in FIXTURE:
                open(os.path.join(cls.folder, name), 'w').close()
            if cfg['portal']:
                cls.session.start_portal()  # Qt 6 asks for it once, at start-up
            cls.h = Harness(cls.d, PROGRAM, cfg['theme'])
            if cfg.get('late'):
                cls.session.start_portal_by_hand()
        except BaseException:
            cls.session.stop()
            raise
        cls.results = {'kind': KIND, 'qt': MAJOR, 'tests': {}}
        cls.pictures = os.environ.get('FDT_PICTURES_DIR')

    @classmethod
    def tearDownClass(cls):
        cls.h.stop()
        cls.session.stop()
        out = os.environ.get('FDT_RESULTS_DIR')
        if out:
            os.makedirs(out, exist_ok=True)
            with open(os.path.join(out, '%s-qt%d.json' % (KIND, MAJOR)), 'w') as f:
                json.dump(cls.results, f, indent=1, ensure_ascii=False)

    def expected(self, number):
        return self.cfg['dialogs'][MAJOR][number - 1]

    def all_adapters(self):
        return [QT, GTK, KDE, kinds.GtkPortal, kinds.KdePortal]

    def test_each_button(self):
        for number in range(1, 6):
            with self.subTest(test=number):
                self.check_button(number)

    def check_button(self, number):
        h, want = self.h, self.expected(number)
        record = self.results['tests'].setdefault(str(number), {})

        header = ['********* Test%d:' % number] + ([''] if number == 5 else [])
        if want is None:
            # Nothing comes up: the log looks exactly like a cancel.
            h.press('Test%d' % number)
            time.sleep(2)
            record['dialog'] = 'none'
            self.assertIsNone(next((c for c in self.all_adapters()
                                    if c.find(self.d, h.app, 'Test%d' % number)), None))
            record['returned'] = h.log()[1:]
            self.assertEqual(h.log(), header)
            return

        # First opening: recognise, read, cancel.
        dialog, seconds = h.open(number, self.all_adapters())
        record['first_open_s'] = round(seconds, 3)
        self.assertIs(type(dialog), want, 'Test%d opened a %s dialog' % (number, dialog.kind))
        record['dialog'] = dialog.kind
        record['process'] = dialog.app.get_name()
        self.assertEqual(dialog.window.get_name(), 'Test%d' % number)
        filters, current = dialog.filters(), dialog.current_filter()
        record['filters'] = filters
        record['selected'] = current
        if number == 3:
            self.assertFalse(set(filters) & set(SPECTRUM + NAMES_ONLY + NAMES_TRIMMED), filters)
        else:
            spectrum = SPECTRUM if want is QT else self.cfg.get('names', {}).get(MAJOR, NAMES_ONLY)
            self.assertEqual(filters, spectrum)
            self.assertEqual(current, spectrum[0])
        if self.pictures and number == 2 and KIND not in ('no-portal', 'late-portal'):
            self.picture(dialog)
        dialog.cancel()
        self.assertEqual(h.log(), header)
        record['cancel'] = h.log()[1:]

        # Second opening: the files each entry shows, then a pick.
        dialog, seconds = h.open(number, [want])
        record['later_open_s'] = round(seconds, 3)
        dialog.goto(self.folder)
        if number == 3:
            record['shown'] = {'(no filter)': dialog.wait_rows()}
            self.assertEqual(sorted(record['shown']['(no filter)'], key=str.lower),
                             sorted(FIXTURE, key=str.lower))
        elif want is QT and KIND != 'qt':
            dialog.set_filter(8)  # the toolkit's own: measured in its own run
        else:
            shown = {}
            for index, label in MEASURED_ENTRIES.items():
                dialog.set_filter(index)
                shown[label] = dialog.wait_rows()
            record['shown'] = shown
            self.assertEqual({k: sorted(v, key=str.lower) for k, v in shown.items()},
                             {MEASURED_ENTRIES[i]: v for i, v in SHOWN[dialog.kind].items()})
            dialog.set_filter(8)
        picked = PICK[:1] if number == 5 else PICK
        dialog.pick(self.folder, picked)
        # The dialog may close before the toolkit has the answer (Qt 5 and the
        # portal): give the log a moment to fill, then compare what is there.
        try:
            wait_until(lambda: len(h.log()) > len(picked), 'the log to show the pick', timeout=5)
        except AssertionError:
            pass
        log = h.log()
        record['returned'] = [os.path.relpath(p, self.folder) if p.startswith(self.folder) else p for p in log[1:]]
        self.assertEqual(log[0], '********* Test%d:' % number)
        self.assertEqual(sorted(log[1:]), sorted(os.path.join(self.folder, n) for n in picked))

    def picture(self, dialog):
        '''The dialog with its file-type list dropped down, as a PNG.'''
        popup = dialog.drop_down_types()
        time.sleep(0.5)  # drawn, not only mapped
        boxes = [a.get_extents(self.d.Atspi.CoordType.SCREEN) for a in (dialog.window, popup)]
        left, top = max(0, min(b.x for b in boxes)), max(0, min(b.y for b in boxes))
        right = min(1280, max(b.x + b.width for b in boxes))
        bottom = min(1024, max(b.y + b.height for b in boxes))
        path = os.path.join(self.pictures, 'filter-list-%s-qt%d.png' % (KIND, MAJOR))
        os.makedirs(self.pictures, exist_ok=True)
        subprocess.run('xwd -silent -root | xwdtopnm 2>/dev/null | pnmcut -left %d -top %d -width %d -height %d'
                       ' | pnmtopng > "%s"' % (left, top, right - left, bottom - top, path),
                       shell=True, check=True, env=self.session.env, timeout=30)
        dialog.close_drop_down()

    # Runs after test_each_button (unittest's order is by name).
    def test_later_backend_ended_while_open(self):
        '''The portal's backend ends while its dialog is open: what the log
        shows, whether the harness comes back, and whether its window
        still closes with exit code 0 (Escape, X11).'''
        h = self.h
        dialog, _ = h.open(2, [self.expected(2)])
        os.kill(dialog.pid(), signal.SIGKILL)
        time.sleep(3)
        outcome = {'log': h.log()}
        self.d.focus_window(h.proc.pid, TITLE)
        self.d.key('Escape')
        try:
            outcome['exit_code'] = h.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            outcome['exit_code'] = None  # still running: the window did not close
        self.results['backend_ended'] = outcome
        self.assertEqual(outcome, ENDED[MAJOR])


if not KINDS.get(KIND, {}).get('portal'):
    del Dialogs.test_later_backend_ended_while_open  # only the portal has a backend of its own

if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
