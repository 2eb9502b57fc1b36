#!/usr/bin/python3
'''The real Linux file dialogs, driven through the accessibility interface.

One run of the built harness in a private session per dialog kind. Every
button is pressed and whatever comes up is recorded: the dialog, told by the
process that shows it (or none, or an unknown window); its caption, file
types, the files each entry shows in a fixture folder, what a cancel and a
pick of three files (Test 5: one) leave in the log. For the portal kinds,
what the harness does when the portal's backend, then the portal itself,
ends while a dialog is open.

Everything is recorded first (record.py). Then the harness's own contract
is checked in code (the log's lines, the paths returned, a window still
usable, exit code 0), and the whole record is compared with the expected
file of this Debian release and Qt version (expected.py): each difference
is named.

usage: tst_dialogs.py PROGRAM QT_MAJOR KIND [unittest arguments...]
The record goes to $FDT_RESULTS_DIR/<kind>-qt<major>.json when it is set,
also when the run fails.'''
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import account  # noqa: E402

if __name__ == '__main__':
    account.run_as_ordinary()  # first: as a person runs it, never root

import expected  # noqa: E402
import fixture  # noqa: E402
import listing  # noqa: E402
import readings  # noqa: E402
import record  # noqa: E402
from adapters import Refused  # noqa: E402
from driver import Driver, executable, wait_ended, x_ping  # noqa: E402
from harness import TESTS, Harness, Started, cancel_lines, exit_code, header  # noqa: E402
import kinds  # noqa: E402
from kinds import KINDS  # noqa: E402
from record import (CANCEL, CAPTION, CLOSE, DIALOG, DIALOG_AFTER, DIALOG_AGAIN,  # noqa: E402
                    FILTERS, KILLED, LISTED, LOG, LOG_AFTER_CANCEL, OPENS, PROCESS, REFUSED, RETURNED,
                    RETURNED_IS, RETURNED_ORDER, RETURNED_PATHS, SELECTED, SHOWN, START_FOLDER, THEN_TEST4,
                    TOLD_APART, EXACT, folder_given)
from session import NO_BACKEND, Session, bus_name_pid, bus_names_of, require_packages  # noqa: E402

PROGRAM, MAJOR, KIND = os.path.abspath(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
CFG = KINDS[KIND]
REC = record.Recorder('%s-qt%d' % (KIND, MAJOR), kind=KIND, qt=MAJOR, release=expected.release())

PORTAL = 'org.freedesktop.portal.Desktop'


def names(log, folder):
    '''The log's paths after the header, relative to the fixture folder.'''
    return [os.path.relpath(p, folder) if p.startswith(folder + '/') else p for p in log[1:]]


# The dialog's height in its picture, where it opens taller: the 1024 rows of
# the screen then hold the file-type list below it.
PICTURE_HEIGHT = 640


class Dialogs(Started, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.results, cls.observed, cls.timings = REC.results, REC.observed, REC.timings
        cls.pictures = os.environ.get('FDT_PICTURES_DIR')
        with REC.setting_up(cls.stop_started):
            require_packages(*CFG['packages'].get(MAJOR, []))
            if cls.pictures:
                require_packages('netpbm', 'x11-apps')  # pnmcut, pamcat, pnmtopng; xwd
            cls.session = Session(desktop=CFG.get('desktop', ''), services=CFG.get('services', True),
                                  backend=CFG.get('backend'))
            cls.d = Driver(cls.session)
            cls.folder = fixture.make(cls.session.scratch)
            cls.odd = os.path.join(cls.session.scratch, fixture.ODD)
            cls.awkward_folder = os.path.join(cls.session.scratch, fixture.AWKWARD_FOLDER)
            if CFG.get('portal'):
                cls.session.start_portal()  # Qt 6 asks for it once, at start-up
            cls.h = cls.harness()
            if CFG.get('late'):
                cls.session.start_portal_by_hand()

    @classmethod
    def harness(cls, *more):
        args = ['--filter', fixture.OWN_FILTER] if fixture.OWN_FILTER is not None else []
        return Harness(cls.session, PROGRAM, CFG['theme'], args=[*args, *more], driver=cls.d)

    # --- recording ------------------------------------------------------------

    def contract(self, ok, what):
        REC.contract(ok, what)

    def observe(self, test, steps, caption=None):
        '''caption: the dialog the test opens, closed after a failed step
        (the test's own name where that is a button's: "Test3").'''
        REC.observe(test, steps, lambda _: self.recover(caption or test))

    def recover(self, caption):
        '''After a failed step (already recorded): close the dialogs of that
        caption it left open.'''
        if self.h:
            self.h.close_dialogs(caption)

    # --- the buttons ------------------------------------------------------------

    def test_a_buttons(self):
        REC.declare('test_a_buttons', *[('Test%d' % n, DIALOG) for n in range(1, 6)])
        for number in range(1, 6):
            self.observe('Test%d' % number, lambda cell, note: self.button(number, cell, note))
        problem = self.h.usable()
        self.contract(not problem, 'the window after the five tests: ' + problem)
        if self.session.backend and (CFG.get('portal') or CFG.get('late')):
            # No other backend came up while the dialogs were used either.
            # Ours may have ended by now (GNOME's did, once, in a slow run):
            # noted for the record, no expectation.
            try:
                on_bus = self.session.check_backend(ours=False)
                if self.session.backend != NO_BACKEND:  # with none, "gone" says nothing
                    self.results['backend after the dialogs'] = 'on the bus' if on_bus else 'gone'
            except AssertionError as e:
                self.contract(False, str(e))
        self.assertEqual(self.results['contract broken'], [], 'the harness broke its contract')
        self.assertEqual(self.results['failed steps'], [], 'steps failed')

    def button(self, number, cell, note):
        h = self.h
        opened = h.open(number)
        cell[DIALOG] = REC.opened('Test%d' % number, opened)
        self.timings['Test%d' % number] = {'first window s': opened.first_window_s,
                                           'dialog window s': opened.dialog_window_s}
        if opened.slow_start:
            self.timings['Test%d' % number]['slow start'] = opened.slow_start
        dialog = opened.dialog
        if dialog is None:
            # Nothing came up: the log, then whether the harness still
            # answers (Test 4 forbids the native dialog).
            note(CANCEL)
            log = h.returned_log(number)
            cell[CANCEL] = log[1:]
            self.contract(log == cancel_lines(number), 'Test%d opened nothing; log %r' % (number, log))
            note(THEN_TEST4)
            after = h.open(4)
            cell[THEN_TEST4] = REC.opened('Test4, after Test%d' % number, after)
            self.contract(after.label() == 'qt', 'Test4 after Test%d opened %s, not the toolkit\'s own dialog'
                          % (number, after.label()))
            if after.dialog is not None and after.label() != 'none':
                after.dialog.cancel()
            return
        cell[PROCESS] = dialog.process
        note(CAPTION)
        cell[CAPTION] = dialog.window.get_name()
        if dialog.dialog.startswith('unknown'):
            # Recorded as found; the harness's contract cannot be checked
            # through a dialog no adapter drives: a failed step.
            self.recover('Test%d' % number)
            raise AssertionError('Test%d opened a dialog no adapter drives: %s' % (number, dialog.dialog))
        # The cells of a dialog that is driven, whatever happens on the way.
        REC.declare('test_a_buttons', *[('Test%d' % number, f) for f in (
            START_FOLDER, FILTERS, SELECTED, CANCEL, RETURNED, RETURNED_ORDER, RETURNED_PATHS)])
        try:  # a failure here leaves the other observations of the test standing
            cell[START_FOLDER] = self.folder_name(self.d.whole(dialog.start_folder, 'the start folder'))
        except Exception as e:
            cell[START_FOLDER] = REC.step_failed('Test%d' % number, START_FOLDER, e)

        note(FILTERS)
        cell[FILTERS] = self.d.whole(dialog.filters, 'the file types')
        note(SELECTED)
        cell[SELECTED] = self.d.whole(dialog.current_filter, 'the file type selected')
        note(CANCEL)
        dialog.cancel()
        log = h.returned_log(number)
        cell[CANCEL] = log[1:]
        self.contract(log == cancel_lines(number), 'Test%d cancelled: log %r' % (number, log))

        # Second opening: the files each entry shows, then a pick.
        note(DIALOG_AGAIN)
        again = h.open(number)
        self.timings['Test%d' % number]['later first window s'] = again.first_window_s
        self.timings['Test%d' % number]['later dialog window s'] = again.dialog_window_s
        if again.slow_start:
            self.timings['Test%d' % number]['later slow start'] = again.slow_start
        if again.label() != opened.label():
            cell[DIALOG_AGAIN] = REC.opened('Test%d, again' % number, again)
        dialog = again.dialog
        if dialog is None or dialog.dialog.startswith('unknown'):
            self.recover('Test%d' % number)
            raise AssertionError('Test%d opened %s the second time: nothing to pick in' % (number, again.label()))
        # The toolkit's own lists are read in its own run only.
        reads_lists = number == 3 or dialog.dialog != 'qt' or KIND == 'qt'
        if reads_lists:
            REC.declare('test_a_buttons', ('Test%d' % number, SHOWN))
        note(SHOWN)
        REC.read_as('Test%d' % number, dialog.read_as)
        dialog.goto(self.folder)
        if number == 3:
            cell[SHOWN] = {'(no filter)': dialog.wait_view(self.folder, None)}
            view = cell[SHOWN]['(no filter)']
        else:
            if reads_lists:
                cell[SHOWN] = {}
                view = readings.files_per_entry(dialog, self.folder, cell[SHOWN], note)
            elif fixture.ALL:
                dialog.set_filter(fixture.ALL)
                view = dialog.wait_view(self.folder, None)
            else:
                view = None
            if view is None:
                view = dialog.wait_view(self.folder, None, trust_empty=True)
            if self.pictures and number == 2 and reads_lists and KIND not in ('no-portal', 'late-portal'):
                note('picture')  # a failure there leaves the view unknown: the pick is not made
                view = self.picture(dialog, view)
        note(RETURNED)
        picked = fixture.picks(number)
        dialog.pick(self.folder, picked)
        log = h.returned_log(number)
        returned = names(log, self.folder)
        cell[RETURNED] = returned
        view_order = [n for n in view if n in picked]
        order = [label for label, o in (('picked', picked), ('view', view_order)) if returned == o]
        cell[RETURNED_ORDER] = ' and '.join(order) if order else 'neither picked nor view'
        cell[RETURNED_PATHS] = self.where(log[1:])
        self.contract(log[0] == header(number), 'Test%d: header %r' % (number, log[0]))
        self.contract(sorted(log[1:]) == sorted(os.path.join(self.folder, n) for n in picked),
                      'Test%d picked %r, the log shows %r' % (number, picked, log[1:]))
        self.contract(bool(order), 'Test%d returned %r: neither the order picked %r nor the view\'s %r'
                      % (number, returned, picked, view_order))
        problem = h.usable()
        self.contract(not problem, 'the window after Test%d: %s' % (number, problem))

    def folder_name(self, shown):
        '''A folder as the dialog showed it, named by what it is: HOME
        (also the harness's working folder, as a desktop launcher starts it)
        or the fixture (absolute, or by its last name where the dialog shows
        only that), else as shown.'''
        known = [('HOME', self.session.home), ('the fixture', self.folder)]
        if getattr(self, 'given', None):
            known.append(('the folder given', self.given))
        return readings.folder_label(shown, known, self.session.scratch)

    def scratch_relative(self, text):
        '''Text with the session's scratch folder, which differs each run,
        written as <scratch>.'''
        return text.replace(self.session.scratch, '<scratch>')

    def where(self, paths):
        '''Whether the paths the log shows exist. A program outside a
        sandbox is given the files' own paths (the contract checks which);
        copies the document portal serves are tst_sandbox.py's to see.'''
        missing = [p for p in paths if p and not os.path.exists(p)]
        if missing:
            return 'missing: ' + ' '.join(self.scratch_relative(p) for p in missing)
        return 'exist' if any(paths) else '(none)'

    def opened_in(self, folder, test, cell, note):
        '''Test 2 opened and shown a folder beside the fixture under "All
        Formats": the dialog and its view. The processes that may show it
        are traced from before the press (a dialog may open in the folder
        it showed last) until the view is read: an empty view counts only
        where its process read the folder to its end.'''
        with listing.Trace(listing.dialog_processes(self.session, self.h.pid)) as trace:
            return self.traced_opening(trace, folder, test, cell, note)

    def traced_opening(self, trace, folder, test, cell, note):
        opened = self.h.open(2)
        cell[DIALOG] = REC.opened(test, opened)
        dialog = opened.dialog
        if dialog is None:
            # As for the button: nothing came up, and the log says no more
            # than a cancel would.
            log = self.h.returned_log(2)
            self.contract(log == cancel_lines(2), 'Test2 opened nothing; log %r' % log)
            return None, None
        if dialog.dialog.startswith('unknown'):
            self.recover('Test2')
            raise AssertionError('Test2 opened %s: nothing to pick in' % opened.label())
        REC.declare(self._testMethodName, (test, SHOWN), *{
            'link': [(test, f) for f in (RETURNED, RETURNED_IS, RETURNED_PATHS)],
            'not UTF-8': [(test, LISTED)],
            'awkward names': [(test, f) for f in (RETURNED, EXACT)]}[test])
        note(SHOWN)
        dialog.listing = trace
        cell[SHOWN] = view = readings.catch_all_view(dialog, folder, lambda how: REC.read_as(test, how))
        return dialog, view

    def link(self, cell, note):
        '''A symbolic link picked in Test 2's dialog: the link or its target.'''
        dialog, view = self.opened_in(self.odd, 'link', cell, note)
        if dialog is None:
            return
        note(RETURNED)
        dialog.pick(self.odd, [fixture.LINK])
        log = self.h.returned_log(2)
        cell[RETURNED] = names(log, self.odd)
        target = os.path.normpath(os.path.join(self.odd, fixture.TARGET))
        cell[RETURNED_IS] = {os.path.join(self.odd, fixture.LINK): 'the link', target: 'the target'}.get(
            log[1] if len(log) > 1 else None, 'neither')
        cell[RETURNED_PATHS] = self.where(log[1:])
        self.contract(log[0] == header(2) and len(log) == 2, 'the link picked in Test2: log %r' % log)

    def undecodable(self, cell, note):
        '''The two names that are not UTF-8, picked together in Test 2's
        dialog by their rows: how they are listed, what comes back, and
        whether what comes back opens them.'''
        dialog, view = self.opened_in(self.odd, 'not UTF-8', cell, note)
        if dialog is None:
            return
        rows = [i for i, n in enumerate(view) if n.startswith(fixture.UNDECODABLE_SHOWN_AS)]
        cell[LISTED] = [view[i] for i in rows]
        if not rows:
            note(CANCEL)
            dialog.cancel()
            log = self.h.returned_log(2)
            self.contract(log == cancel_lines(2), 'Test2 cancelled, nothing to pick: log %r' % log)
            return
        note(RETURNED)
        try:
            dialog.pick_rows(rows)
        except Refused as e:
            # The dialog's own answer, read by its adapter once it had taken
            # the rows (see Refused): its message, else what it showed. Any
            # other failure is a failed step.
            if not dialog.showing_now():
                raise AssertionError('the dialog closed after refusing the rows: %s' % e.observed)
            cell[REFUSED] = (e.said.replace(self.odd + '/', '') if e.said
                             else 'the dialog stayed open, no message: %s' % e.observed)
            self.recover('Test2')
            log = self.h.returned_log(2)
            self.contract(log == cancel_lines(2), 'Test2 cancelled after a refusal: log %r' % log)
            return
        log = self.h.returned_log(2)
        cell[RETURNED] = names(log, self.odd)
        cell[TOLD_APART] = 'yes' if len(set(log[1:])) == len(log[1:]) == len(rows) else 'no'
        cell[OPENS] = [fixture.opens(p) for p in log[1:]]
        self.contract(log[0] == header(2), 'the undecodable names picked in Test2: header %r' % log[0])

    def awkward(self, cell, note):
        '''Names with a space, a letter outside ASCII, a right-to-left
        override and a zero width space, each picked alone in Test 2's
        dialog by its row: whether each comes back as itself, and alone.'''
        picks = readings.AwkwardPicks(
            lambda: self.opened_in(self.awkward_folder, 'awkward names', cell, note),
            lambda: self.h.returned_log(2), self.contract,
            lambda path: self.scratch_relative(names([None, path], self.awkward_folder)[0]))
        if picks.run(note):
            cell[RETURNED] = picks.returned
            cell[EXACT] = picks.exact()

    def test_b_files(self):
        '''A link, names that are not UTF-8 and awkward names, through the
        kind's own dialog.'''
        REC.declare('test_b_files', ('link', DIALOG), ('not UTF-8', DIALOG), ('awkward names', DIALOG))
        self.observe('link', self.link, caption='Test2')
        self.observe('not UTF-8', self.undecodable, caption='Test2')
        self.observe('awkward names', self.awkward, caption='Test2')
        problem = self.h.usable()
        self.contract(not problem, 'the window after the link, the undecodable and the awkward names: ' + problem)
        self.assertEqual(self.results['contract broken'], [], 'the harness broke its contract')
        self.assertEqual(self.results['failed steps'], [], 'steps failed')

    def picture(self, dialog, view):
        '''For the page, one PNG: the dialog whole in the fixture folder,
        showing what the first entry lets through, and beside it its
        file-type list dropped down. Then back under the entry the view was
        read in last; its rows again, for the pick.'''
        first, back = fixture.ENTRIES[0], fixture.ALL or fixture.ENTRIES[-1]
        window = self.d.x_windows(pid=dialog.pid(), name=dialog.caption)
        if len(window) != 1:
            raise AssertionError('%d X windows of %s named %s' % (len(window), dialog.pid(), dialog.caption))
        self.d.x_move(window[0], 0, 0)  # placed where the toolkit chose, it may stand off the screen
        x, y, width, height = self.d.x_geometry(window[0])
        try:
            if height > PICTURE_HEIGHT:
                # Room below it for the list (GTK 3 drops its list down from
                # the button, and scrolls it where the screen ends).
                self.d.x_resize(window[0], width, PICTURE_HEIGHT)
            shown = self.take_picture(dialog, window[0], view)
        finally:
            # Its own size again: GTK 3 and KDE keep a dialog's size for its
            # next opening, which a run without pictures would not see.
            if height > PICTURE_HEIGHT:
                self.d.x_resize(window[0], width, height)
        if back == first:
            return shown
        dialog.set_filter(back)
        return dialog.wait_view(self.folder, shown)

    def take_picture(self, dialog, window, view):
        '''The picture itself, the dialog under the first entry: its rows
        then.'''
        dialog.set_filter(fixture.ENTRIES[0])
        shown = dialog.wait_view(self.folder, view)
        time.sleep(0.5)  # drawn, not only known
        whole = self.d.grab(self.d.x_geometry(window))
        before = set(self.d.x_windows())
        try:
            popup = dialog.drop_down_types()
            if dialog.list_box_from_x:
                new = self.d.x_new_windows(before, 'the file-type list in a window of its own')
                time.sleep(0.5)  # drawn, not only mapped
                boxes = [self.d.x_geometry(w) for w in new]
            else:
                time.sleep(0.5)
                box = popup.get_extents(self.d.Atspi.CoordType.SCREEN)
                boxes = [(box.x, box.y, box.width, box.height)]
            left, top = min(b[0] for b in boxes), min(b[1] for b in boxes)
            listed = self.d.grab((left, top, max(b[0] + b[2] for b in boxes) - left,
                                  max(b[1] + b[3] for b in boxes) - top))
        finally:
            dialog.close_drop_down()
        path = os.path.join(self.pictures, 'dialog-%s-%s-qt%d.png' % (expected.release(), KIND, MAJOR))
        os.makedirs(self.pictures, exist_ok=True)
        with tempfile.TemporaryDirectory() as scratch:
            parts = []
            for name, data in (('whole', whole), ('listed', listed)):
                parts.append(os.path.join(scratch, name + '.ppm'))
                with open(parts[-1], 'wb') as f:
                    f.write(data)
            made = os.path.join(scratch, 'picture.png')  # no half-written picture left for the page
            subprocess.run(['bash', '-o', 'pipefail', '-c', 'pamcat -lr -jtop -white "$1" "$2" | pnmtopng > "$3"',
                            'picture', *parts, made], check=True, timeout=30)
            shutil.move(made, path)
        return shown

    def test_c_close(self):
        '''Escape on the window ends the program with exit code 0.'''
        code = exit_code(self.h.close())
        self.results['exit code on close'] = code
        self.h.stop()
        self.h = type(self).h = None
        self.assertEqual(code, 0, 'the window did not close with exit code 0 (None: still running; stays: still shown)')

    # --- a start folder given ------------------------------------------------------

    def test_c_start_folder(self):
        '''A fresh harness given --directory, a folder that is neither HOME
        nor the fixture, as a program names the folder it used last: where
        each test's dialog starts, and, for a dialog of another process
        (the portal's), the folder Qt's request to the portal named, read
        off the bus as the call passed ("none sent": the request held none).'''
        given = type(self).given = fixture.make_given(self.session.scratch)
        failed_before = len(self.results['failed steps'])
        tests = [folder_given(n) for n in range(1, 6)]
        REC.declare(self._testMethodName, *[(t, DIALOG) for t in tests])
        if CFG.get('late'):
            # A portal up before the program would make it one that found it at start-up.
            self.session.stop_portal_by_hand()
        requests = self.session.requests()
        try:
            h = type(self).h = self.harness('--directory', given)
            if CFG.get('late'):
                self.session.start_portal_by_hand()
            for number, test in enumerate(tests, 1):
                self.observe(test, lambda cell, note: readings.start_in(
                    REC, h, number, test, requests, self.folder_name, self.contract,
                    lambda fields: REC.declare(self._testMethodName, *[(test, f) for f in fields]), cell, note),
                    caption='Test%d' % number)
        finally:
            if self.h:
                self.h.stop()
                self.h = type(self).h = None
        self.assertEqual(self.results['failed steps'][failed_before:], [], 'steps failed')
        self.assertEqual(self.results['contract broken'], [], 'the harness broke its contract')

    # --- the portal ending while its dialog is open --------------------------------

    def portal_ended(self, test, victim, after, fields):
        '''Test 2's dialog open in a fresh harness, then the portal process
        victim(dialog) names (its pid) killed. Once it is seen ended (see
        driver.wait_ended), after(h, dialog, cell, note) observes what
        follows, filling fields; then Escape on the window.'''
        # Every cell up front: a Test 2 that opens no portal dialog fails
        # them all, rather than leaving them to read as not measured.
        REC.declare(self._testMethodName, *[(test, f) for f in (DIALOG, KILLED, *fields, CLOSE)])
        failed_before = len(self.results['failed steps'])
        def steps(cell, note):
            h = type(self).h = self.harness()
            opened = h.open(2)
            cell[DIALOG] = REC.opened(test, opened)
            if opened.dialog is None or opened.dialog.process == 'harness':
                raise AssertionError('Test2 opened %s, no portal dialog' % opened.label())
            dialog = opened.dialog
            note(KILLED)
            pid = victim(dialog)
            held = bus_names_of(self.session, pid)
            exe = executable(pid)
            os.kill(pid, signal.SIGKILL)
            self.results.setdefault('portal process ended', {})[test] = wait_ended(
                pid, lambda: bus_names_of(self.session, pid, held), '%s to end' % exe)
            cell[KILLED] = exe
            after(h, dialog, cell, note)
            note(CLOSE)
            code = h.close()
            if code == 'stays':
                # Escape handled, the window still shown: what holds it is
                # the observation (Test 2's stand-in, waiting for an answer).
                holding = sorted(w.get_name() for k, _, w in self.d.top_windows()
                                 if k[0] == h.pid and w.get_name() in TESTS)
                if not holding:
                    raise AssertionError('the window stays after Escape with no test of it open: cannot tell why')
                cell[CLOSE] = 'the window stays, %s still open: killed' % ', '.join(holding)
                h.proc.kill()
                h.proc.wait()
            else:
                code, outlived = code
                # How long it outlived its window: a time, kept beside the
                # record, not a cell.
                self.results.setdefault('exit after its window went s', {})[test] = outlived
                if code is None:
                    raise AssertionError('its window went on Escape, yet it still ran %g s later' % outlived)
                cell[CLOSE] = 'exit code %d' % code
        self.observe(test, steps, caption='Test2')
        if self.h:
            self.h.stop()
            self.h = type(self).h = None
        self.assertEqual(self.results['failed steps'][failed_before:], [], 'steps failed')

    def test_d_backend_ended(self):
        '''The backend (xdg-desktop-portal-gtk or -kde) killed. Its dialog
        goes with it; what is left to see is the harness: back from Test 2
        (Qt's stand-in gone) and its log, and Test 2 pressed again (the
        portal may start the backend anew).'''
        def after(h, dialog, cell, note):
            note(LOG)
            cell[LOG] = h.returned_log(2)
            note(DIALOG_AGAIN)
            again = h.open(2)
            cell[DIALOG_AGAIN] = REC.opened('backend ended, again', again)
            if again.dialog is not None and again.dialog.dialog.startswith('unknown'):
                self.recover('Test2')
            elif again.dialog is not None:
                again.dialog.cancel()
            log = h.returned_log(2)
            self.contract(log == cancel_lines(2), 'Test2 again after the backend ended, then cancelled: log %r' % log)
            problem = h.usable()
            self.contract(not problem, 'the window after the backend ended: ' + problem)
        self.portal_ended('backend ended', lambda dialog: dialog.pid(), after, (LOG, DIALOG_AGAIN))
        cell = self.observed['backend ended']
        self.contract(cell.get(CLOSE) == 'exit code 0',
                      'after the backend ended, the window closed with %s' % cell.get(CLOSE))
        self.assertEqual(self.results['contract broken'], [], 'the harness broke its contract')

    def test_e_frontend_ended(self):
        '''xdg-desktop-portal itself killed; its backend lives on, and so
        may its dialog: read once the portal is seen gone, and where it
        shows, again once the backend answered a ping to its window (from
        the loop that would close it). Where it stays, its Cancel pressed.'''
        def after(h, dialog, cell, note):
            note(DIALOG_AFTER)
            showing = dialog.showing_now()
            if showing:
                # Read again once its own main loop has run past the
                # portal's end: a ping to its window is answered from there.
                windows = self.d.x_windows(dialog.pid(), dialog.caption)
                if not windows:
                    raise AssertionError('%r reads as showing, and the X server lists no window of it to ping'
                                         % dialog.caption)
                for window in windows:
                    x_ping(self.session.env, window)
                showing = dialog.showing_now()
            cell[DIALOG_AFTER] = 'showing' if showing else 'closed'
            note(LOG)
            cell[LOG] = h.log()
            if cell[DIALOG_AFTER] == 'showing':
                # Its Cancel closes it, or the step fails, named: no cell
                # of its own, as it could hold nothing else.
                note(LOG_AFTER_CANCEL)
                self.d.press(dialog.cancel_button())
                dialog.wait_closed()
                # Nothing can reach the harness now: the portal that would
                # carry the answer is gone.
                cell[LOG_AFTER_CANCEL] = h.log()
        self.portal_ended('frontend ended', lambda dialog: bus_name_pid(self.session, PORTAL), after,
                          (DIALOG_AFTER, LOG))

    # --- against the expected file --------------------------------------------

    def test_z_matches_expected(self):
        expected.check(self, MAJOR, KIND, self.observed, self.results)


if fixture.OWN_FILTER is not None:
    # Another filter: observed for its page; nothing is expected of it, and
    # the link, the undecodable and the awkward names belong to the spectrum
    # comparison.
    print('FDT_FILTER is set: a run for scripts/compare.sh --filter, without the link, the undecodable and the '
          'awkward names, the close, the portal\'s end and the comparison with the expected file', file=sys.stderr)
    del Dialogs.test_b_files
    del Dialogs.test_z_matches_expected
    # The filter's cells only (its entries, each entry's files, what comes
    # back): the program's close and the portal's end are no filter's.
    del Dialogs.test_c_close

if fixture.OWN_FILTER is not None or not (kinds.pending() or any(expected.holds(MAJOR, KIND, folder_given(n))
                                                                   for n in range(1, 6))):
    # New: recorded with FDT_PENDING=1 until the expected file holds it.
    del Dialogs.test_c_start_folder

if not CFG.get('portal') or CFG.get('backend') == NO_BACKEND or fixture.OWN_FILTER is not None:
    # Only a portal started before the harness, with a backend, has a backend and a frontend to end.
    del Dialogs.test_d_backend_ended
    del Dialogs.test_e_frontend_ended

if __name__ == '__main__':
    record.main(REC, [sys.argv[0]] + sys.argv[4:])
