#!/usr/bin/python3
'''The real Linux file dialogs, driven through the accessibility interface.

One run of the built harness in a private session per dialog kind. Every
button is pressed and whatever comes up is recorded: the dialog, told by the
process that shows it (or none, or an unknown window); its caption, file
types, the files each entry shows in a fixture folder, what a cancel and a
pick of three files (Test 5: one) leave in the log. For the portal kinds,
what the harness does when the portal's backend, then the portal itself,
ends while a dialog is open.

Everything is recorded first. Then the harness's own contract is checked
in code (the log's lines, the paths returned, a window still usable, exit
code 0), and the whole record is compared with the expected file of this
Debian release and Qt version (expected.py): each difference is named.

usage: tst_dialogs.py PROGRAM QT_MAJOR KIND [unittest arguments...]
The record goes to $FDT_RESULTS_DIR/<kind>-qt<major>.json when it is set,
also when the run fails.'''
import json
import os
import signal
import subprocess
import sys
import time
import traceback
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expected  # noqa: E402
import fixture  # noqa: E402
from driver import Driver, executable  # noqa: E402
from harness import Harness, cancel_lines, header  # noqa: E402
from kinds import KINDS  # noqa: E402
from session import Session, require_packages  # noqa: E402

PROGRAM, MAJOR, KIND = sys.argv[1], int(sys.argv[2]), sys.argv[3]
CFG = KINDS[KIND]

# How long a killed portal process is given to show its effect.
AFTER_KILL = 3.0


def names(log, folder):
    '''The log's paths after the header, relative to the fixture folder.'''
    return [os.path.relpath(p, folder) if p.startswith(folder + '/') else p for p in log[1:]]


def bus_name_pid(session, name):
    '''The process that owns a name on the session's bus.'''
    out = subprocess.run(['dbus-send', '--session', '--print-reply', '--dest=org.freedesktop.DBus',
                          '/org/freedesktop/DBus', 'org.freedesktop.DBus.GetConnectionUnixProcessID',
                          'string:' + name], capture_output=True, text=True, env=session.env, timeout=10)
    if out.returncode != 0:
        raise AssertionError('nobody owns %s: %s' % (name, out.stderr.strip()))
    return int(out.stdout.split()[-1])


class Dialogs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.results = {'kind': KIND, 'qt': MAJOR, 'release': expected.release(),
                       'observed': {}, 'timings': {}, 'failed steps': [], 'contract broken': []}
        cls.observed, cls.timings = cls.results['observed'], cls.results['timings']
        cls.session = cls.h = None
        cls.pictures = os.environ.get('FDT_PICTURES_DIR')
        try:
            require_packages(*CFG['packages'].get(MAJOR, []))
            cls.session = Session(desktop=CFG.get('desktop', ''), services=CFG.get('services', True),
                                  backend=CFG.get('backend'))
            cls.d = Driver(cls.session)
            cls.folder = fixture.make(cls.session.scratch)
            if CFG.get('portal'):
                cls.session.start_portal()  # Qt 6 asks for it once, at start-up
            cls.h = cls.harness()
            if CFG.get('late'):
                cls.session.start_portal_by_hand()
        except BaseException as e:
            cls.results['set-up'] = expected.failed(e)
            cls.write_results()
            if cls.session:
                cls.session.stop()
            raise

    @classmethod
    def harness(cls):
        return Harness(cls.session, PROGRAM, CFG['theme'], driver=cls.d)

    @classmethod
    def tearDownClass(cls):
        if cls.h:
            cls.h.stop()
        cls.session.stop()
        cls.write_results()

    @classmethod
    def write_results(cls):
        out = os.environ.get('FDT_RESULTS_DIR')
        if out:
            os.makedirs(out, exist_ok=True)
            with open(os.path.join(out, '%s-qt%d.json' % (KIND, MAJOR)), 'w', encoding='utf-8') as f:
                json.dump(cls.results, f, indent=1, ensure_ascii=False, sort_keys=True)

    # --- recording ------------------------------------------------------------

    def contract(self, ok, what):
        '''The harness's own contract: checked in code for every kind, after
        the observation is recorded; all breaks are reported together.'''
        if not ok:
            self.results['contract broken'].append(what)

    def observe(self, test, steps):
        '''Runs steps(cell, note) for one test's cell; a step that raises is
        recorded as failed in the field it was observing, and the rest of
        that test is left out.'''
        cell = self.observed.setdefault(test, {})
        field = ['dialog']

        def note(name):
            field[0] = name
        try:
            steps(cell, note)
        except Exception as e:
            cell[field[0]] = expected.failed(e)
            self.results['failed steps'].append('%s, %s: %s' % (test, field[0], cell[field[0]]['failed']))
            traceback.print_exc()
            self.recover(test)

    def recover(self, test):
        '''After a failed step: close what the step left open, if it can.'''
        caption = test.split()[0]
        for _, app, w in self.d.top_windows():
            if w.get_name() == caption:
                try:
                    self.d.press(self.d.find(w, self.d.Role.PUSH_BUTTON, 'Cancel'))
                except Exception:
                    pass
        time.sleep(1)

    # --- the buttons ------------------------------------------------------------

    def test_a_buttons(self):
        for number in range(1, 6):
            self.observe('Test%d' % number, lambda cell, note: self.button(number, cell, note))
        problem = self.h.usable()
        self.contract(not problem, 'the window after the five tests: ' + problem)
        if self.session.backend and (CFG.get('portal') or CFG.get('late')):
            # No other backend came up while the dialogs were used either.
            try:
                self.session.check_backend()
            except AssertionError as e:
                self.contract(False, str(e))
        self.assertEqual(self.results['contract broken'], [], 'the harness broke its contract')
        self.assertEqual(self.results['failed steps'], [], 'steps failed')

    def button(self, number, cell, note):
        h = self.h
        opened = h.open(number)
        cell['dialog'] = opened.label()
        self.timings['Test%d' % number] = {'first window s': opened.first_window_s}
        if opened.slow_start:
            self.timings['Test%d' % number]['slow start'] = opened.slow_start
        dialog = opened.dialog
        if dialog is None:
            # Nothing came up: the log, then whether the harness still
            # answers (Test 4 forbids the native dialog).
            note('cancel')
            log = h.returned_log(number)
            cell['cancel'] = log[1:]
            self.contract(log == cancel_lines(number), 'Test%d opened nothing; log %r' % (number, log))
            note('then Test4')
            after = h.open(4)
            cell['then Test4'] = after.label()
            self.contract(after.label() == 'qt', 'Test4 after Test%d opened %s, not the toolkit\'s own dialog'
                          % (number, after.label()))
            if after.dialog is not None and after.label() != 'none':
                after.dialog.cancel()
            return
        cell['process'] = dialog.process
        note('caption')
        cell['caption'] = dialog.window.get_name()
        if dialog.dialog.startswith('unknown'):
            # Recorded as found; the harness's contract cannot be checked
            # through a dialog no adapter drives: a failed step.
            self.recover('Test%d' % number)
            raise AssertionError('Test%d opened a dialog no adapter drives: %s' % (number, dialog.dialog))

        note('filters')
        cell['filters'] = dialog.filters()
        note('selected')
        cell['selected'] = dialog.current_filter()
        if self.pictures and number == 2 and KIND not in ('no-portal', 'late-portal'):
            note('picture')
            self.picture(dialog)
        note('cancel')
        dialog.cancel()
        log = h.returned_log(number)
        cell['cancel'] = log[1:]
        self.contract(log == cancel_lines(number), 'Test%d cancelled: log %r' % (number, log))

        # Second opening: the files each entry shows, then a pick.
        note('dialog again')
        again = h.open(number)
        self.timings['Test%d' % number]['later first window s'] = again.first_window_s
        if again.slow_start:
            self.timings['Test%d' % number]['later slow start'] = again.slow_start
        if again.label() != opened.label():
            cell['dialog again'] = again.label()
        dialog = again.dialog
        if dialog is None or dialog.dialog.startswith('unknown'):
            self.recover('Test%d' % number)
            raise AssertionError('Test%d opened %s the second time: nothing to pick in' % (number, again.label()))
        note('shown')
        dialog.goto(self.folder)
        if number == 3:
            cell['shown'] = {'(no filter)': dialog.wait_view(self.folder, None)}
            view = cell['shown']['(no filter)']
        else:
            # Every entry is read coming from the catch-all, so that an
            # empty view is one seen to become empty.
            dialog.set_filter(fixture.ALL)
            view = dialog.wait_view(self.folder, None)
            if dialog.dialog != 'qt' or KIND == 'qt':  # the toolkit's own: read in its own run
                cell['shown'] = shown = {}
                for entry in fixture.ENTRIES:
                    note('shown ' + entry)
                    if entry == fixture.ALL:
                        shown[entry] = view
                        continue
                    dialog.set_filter(entry)
                    shown[entry] = dialog.wait_view(self.folder, view)
                    dialog.set_filter(fixture.ALL)
                    view = dialog.wait_view(self.folder, shown[entry])
        note('returned')
        picked = fixture.picks(number)
        dialog.pick(self.folder, picked)
        log = h.returned_log(number)
        returned = names(log, self.folder)
        cell['returned'] = returned
        view_order = [n for n in view if n in picked]
        order = [label for label, o in (('picked', picked), ('view', view_order)) if returned == o]
        cell['returned order'] = ' and '.join(order) if order else 'neither picked nor view'
        self.contract(log[0] == header(number), 'Test%d: header %r' % (number, log[0]))
        self.contract(sorted(log[1:]) == sorted(os.path.join(self.folder, n) for n in picked),
                      'Test%d picked %r, the log shows %r' % (number, picked, log[1:]))
        self.contract(bool(order), 'Test%d returned %r: neither the order picked %r nor the view\'s %r'
                      % (number, returned, picked, view_order))
        problem = h.usable()
        self.contract(not problem, 'the window after Test%d: %s' % (number, problem))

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

    def test_b_close(self):
        '''Escape on the window ends the program with exit code 0.'''
        code = self.h.close()
        self.results['exit code on close'] = code
        self.h.stop()
        self.h = type(self).h = None
        self.assertEqual(code, 0, 'the window did not close with exit code 0 (None: still running)')

    # --- the portal ending while its dialog is open --------------------------------

    def portal_ended(self, test, kill):
        '''Test 2's dialog open in a fresh harness, then kill(dialog) ends a
        portal process: what the dialog, the log and the window do after.'''
        def steps(cell, note):
            h = type(self).h = self.harness()
            opened = h.open(2)
            cell['dialog'] = opened.label()
            if opened.dialog is None or opened.dialog.process == 'harness':
                raise AssertionError('Test2 opened %s, no portal dialog' % opened.label())
            dialog = opened.dialog
            note('killed')
            cell['killed'] = kill(dialog)
            time.sleep(AFTER_KILL)
            note('dialog after')
            cell['dialog after'] = 'showing' if dialog.showing_now() else 'closed'
            note('log')
            cell['log'] = h.log()
            if cell['dialog after'] == 'showing':
                note('dialog after Cancel')
                try:
                    self.d.press(self.d.find(dialog.window, self.d.Role.PUSH_BUTTON, 'Cancel'))
                    time.sleep(AFTER_KILL)
                    cell['dialog after Cancel'] = 'showing' if dialog.showing_now() else 'closed'
                except Exception as e:
                    cell['dialog after Cancel'] = 'no Cancel to press: %s' % e
                note('log after Cancel')
                cell['log after Cancel'] = h.log()
            note('close')
            code = h.close()
            if code is None:
                cell['close'] = 'still running 5 s after Escape: killed'
                h.proc.kill()
                h.proc.wait()
            else:
                cell['close'] = 'exit code %d' % code
        self.observe(test, steps)
        if self.h:
            self.h.stop()
            self.h = type(self).h = None
        self.assertEqual(self.results['failed steps'], [], 'steps failed')

    def test_c_backend_ended(self):
        '''The backend (xdg-desktop-portal-gtk or -kde) killed.'''
        def kill(dialog):
            os.kill(dialog.pid(), signal.SIGKILL)
            return dialog.process
        self.portal_ended('backend ended', kill)
        cell = self.observed['backend ended']
        self.contract(cell.get('close') == 'exit code 0',
                      'after the backend ended, the window closed with %s' % cell.get('close'))
        self.assertEqual(self.results['contract broken'], [], 'the harness broke its contract')

    def test_d_frontend_ended(self):
        '''xdg-desktop-portal itself killed; its backend lives on.'''
        def kill(dialog):
            pid = bus_name_pid(self.session, 'org.freedesktop.portal.Desktop')
            exe = executable(pid)
            os.kill(pid, signal.SIGKILL)
            return exe
        self.portal_ended('frontend ended', kill)

    # --- against the expected file --------------------------------------------

    def test_z_matches_expected(self):
        expected.check(self, MAJOR, KIND, self.observed, self.results)


if not CFG.get('portal'):
    # Only a portal started before the harness has a backend and a frontend to end.
    del Dialogs.test_c_backend_ended
    del Dialogs.test_d_frontend_ended

if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
