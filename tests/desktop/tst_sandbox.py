#!/usr/bin/python3
'''The harness as a sandboxed program (the Flatpak of scripts/flatpak.sh),
through one portal backend: what its Test 2 dialog shows of the filter, and
what a program gets back from it.

Recorded first, for every kind: the dialog and its file types; the files
each entry shows in the fixture folder; for 1r of a small dataset
(spectrum/pdata/1/1r beside procs, spectrum/acqus two folders up), the
returned path's form and whether it exists, also once the document portal
has ended and again after it starts anew; whether the sandbox reads it,
procs beside the returned path, and the neighbours by their own paths; the
awkward names, each picked alone. For GTK's backend also: the same pick
with the dataset's folder given read-only and read-write, and
Test 2 pressed the moment the window shows against a second later. Then
the record is compared with the expected file of this release.

The app is the one branch of it in its installation, as a user has it
(flatpak info --file-access, which the document portal asks, names no app
beside another branch).

usage: tst_sandbox.py QT_MAJOR KIND [unittest arguments...]
FDT_FLATPAK_DIR: where scripts/flatpak.sh installed the app (its
installation-qtMAJOR/ below it; default build-flatpak/ in the repository).
The record goes to $FDT_RESULTS_DIR/<kind>-qt<major>.json when that is set.'''
import errno
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sandbox  # noqa: E402

# First of all: the mount namespace (the script starts again in it).
# Then as an ordinary account, which must be able to write the app's
# installation (flatpak override).
RUNTIME = (sandbox.enter_own_run_user(writes=[sandbox.installation(int(sys.argv[1]))])
           if __name__ == '__main__' else None)

import expected  # noqa: E402
import fixture  # noqa: E402
import readings  # noqa: E402
import record  # noqa: E402
from driver import Driver  # noqa: E402
from harness import Started, cancel_lines, header  # noqa: E402
import kinds  # noqa: E402
from kinds import SANDBOXED  # noqa: E402
from sandbox import DATASET, NEIGHBOURS, PICKED, looked_for  # noqa: E402
from record import (BESIDE, DIALOG, EXACT, EXISTS, FILTERS, FORM, HOST_PATH, OWN_PATHS,  # noqa: E402
                    PORTAL_AGAIN, PORTAL_ENDED, PROCESS, READ, READ_AGAIN, RETURNED, SELECTED, SHOWN)
from session import Session, bus_has_name, bus_name_pid, require_packages, wait_until  # noqa: E402

MAJOR, KIND = int(sys.argv[1]), sys.argv[2]
CFG = SANDBOXED[KIND]
INSTALLATION = sandbox.installation(MAJOR)
REC = record.Recorder('%s-qt%d' % (KIND, MAJOR), kind=KIND, qt=MAJOR, release=expected.release())

DOCUMENTS = 'org.freedesktop.portal.Documents'
# A person's press comes this long after the window shows, at the least:
# Qt 6.4 uses the portal only once its version query at start-up is
# answered (see test_d_early).
LATER = 1.0
HOST_ATTRIBUTE = 'user.document-portal.host-path'


def driven(opened):
    '''Whether a press brought up a dialog an adapter drives.'''
    return opened.dialog is not None and not opened.dialog.dialog.startswith('unknown')


def make_dataset(parent):
    '''The dataset's folders, each file holding its own name.'''
    top = os.path.join(parent, DATASET)
    for relative in [PICKED, *NEIGHBOURS.values()]:
        path = os.path.join(top, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(os.path.basename(path) + '\n')
    return top


class Sandboxed(Started, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.results, cls.observed = REC.results, REC.observed
        with REC.setting_up(cls.stop_started):
            require_packages(*CFG['packages'])
            sandbox.require_sandbox(INSTALLATION, MAJOR)
            # In the bus's environment too: the document portal asks flatpak
            # what the app may read.
            os.environ['FLATPAK_USER_DIR'] = INSTALLATION
            sandbox.override(INSTALLATION, '--reset')  # none left by a killed run
            cls.session = Session(desktop=CFG['desktop'], backend=CFG.get('backend'), runtime=RUNTIME)
            cls.d = Driver(cls.session)
            # In HOME, where a person's files are, and which the sandbox
            # does not see unless given.
            data = os.path.join(cls.session.home, 'data')
            cls.folder = fixture.make(data)
            cls.awkward_folder = os.path.join(data, fixture.AWKWARD_FOLDER)
            cls.dataset = make_dataset(data)
            # The run without access is one only if the app is given none.
            access = sandbox.file_access(INSTALLATION, os.path.join(cls.dataset, PICKED))
            if access != 'hidden':
                raise AssertionError('the app may already read the dataset (flatpak info --file-access: %s)'
                                     % access)
            cls.session.start_portal()
            sandbox.require_documents(cls.session)
            cls.h = cls.harness()
            time.sleep(LATER)

    @classmethod
    def harness(cls, *args):
        return sandbox.SandboxedHarness(cls.session, INSTALLATION, MAJOR, args=args, driver=cls.d)

    def observe(self, test, steps, h=None):
        REC.observe(test, steps, lambda _: (h or self.h).close_dialogs('Test2'))

    def contract(self, ok, what):
        REC.contract(ok, what)

    def check_run(self):
        self.assertEqual(self.results['contract broken'], [], 'the harness broke its contract')
        self.assertEqual(self.results['failed steps'], [], 'steps failed')

    # --- what a pick gives back ---------------------------------------------------

    def form(self, path, own):
        '''The returned path's form, without what differs each run.'''
        docs = os.path.join(self.session.runtime, 'doc') + '/'
        if path == own:
            return "the file's own path"
        if path.startswith(docs):
            inside = path[len(docs):].split('/')
            if len(inside) == 2 and inside[1] == os.path.basename(own):
                return 'document portal: %s<id>/%s' % (docs.replace(self.session.runtime, '/run/user/UID'),
                                                       fixture.readable(inside[1]))
        return 'another: ' + path.replace(self.session.scratch, '<scratch>')

    @staticmethod
    def host_path(path, own):
        '''Whether the document portal tells where a returned path's file
        lives (version 5, flatpak 1.16, sets an attribute for it). Not
        asked of the file's own path: no portal stands between, so its
        answer there could only be "no".'''
        if path == own:
            return "nothing to tell: the file's own path"
        try:
            told = os.getxattr(path, HOST_ATTRIBUTE)
        except OSError as e:
            # Only "no such attribute" says the portal does not tell; any
            # other error (the path gone, say) fails the step.
            if e.errno != errno.ENODATA:
                raise
            return 'no (%s)' % e.strerror
        return 'yes' if told.rstrip(b'\0') == os.fsencode(own) else 'another: %r' % told

    def pick_1r(self, h, test, cell, note):
        '''Test 2 opened, 1r picked in its folder under "All Formats": the
        path the log shows (test: whose opening it is).'''
        opened = h.open(2)
        cell[DIALOG] = REC.opened(test, opened)
        if not driven(opened):
            raise AssertionError('Test2 opened %s: nothing to pick in' % opened.label())
        return self.pick_in(h, opened.dialog, cell, note)

    def pick_in(self, h, dialog, cell, note):
        note(RETURNED)
        folder = os.path.join(self.dataset, os.path.dirname(PICKED))
        dialog.goto(folder)
        dialog.set_filter(fixture.ALL)
        dialog.wait_view(folder, None)
        dialog.pick(folder, [os.path.basename(PICKED)])
        log = h.returned_log(2)
        self.contract(log[0] == header(2) and len(log) == 2, 'Test2 picked 1r: log %r' % log)
        return log[1] if len(log) > 1 else ''

    def neighbours(self, h, path, cell, note):
        '''The picked file and its neighbours, read inside the sandbox: as
        a program given path looks for them (see sandbox.looked_for), and
        by their own paths (read only where the folder is given).

        procs, in 1r's own folder, is read beside the returned path where
        the portal hands back 1r's own path, or exports the folder; beside
        a document of 1r alone it is not. acqus, at the dataset's root, is
        looked for only where the returned path keeps the dataset's layout
        above 1r.'''
        own = os.path.join(self.dataset, PICKED)
        cell[FORM] = self.form(path, own)
        note(EXISTS)
        cell[EXISTS] = 'yes' if os.path.exists(path) else 'no'
        note(HOST_PATH)
        cell[HOST_PATH] = self.host_path(path, own)
        note(READ)
        cell[READ] = h.read_inside(path, b'1r\n')
        note(BESIDE)
        cell[BESIDE] = {name: h.read_inside(tried, name.encode() + b'\n')
                        for name, tried in looked_for(path, NEIGHBOURS).items()}
        note(OWN_PATHS)
        cell[OWN_PATHS] = {name: h.read_inside(os.path.join(self.dataset, relative), name.encode() + b'\n')
                           for name, relative in NEIGHBOURS.items()}

    # --- the tests ----------------------------------------------------------------------

    def test_a_filter(self):
        '''Test 2's dialog: its file types, and the files each shows.'''
        REC.declare('test_a_filter', *[('Test2', f) for f in (DIALOG, FILTERS, SELECTED, SHOWN)])
        self.observe('Test2', self.filter)
        self.check_run()

    def filter(self, cell, note):
        opened = self.h.open(2)
        cell[DIALOG] = REC.opened('Test2', opened)
        dialog = opened.dialog
        if not driven(opened):
            raise AssertionError('Test2 opened %s: nothing to read' % opened.label())
        cell[PROCESS] = dialog.process
        note(FILTERS)
        cell[FILTERS] = self.d.whole(dialog.filters, 'the file types')
        note(SELECTED)
        cell[SELECTED] = self.d.whole(dialog.current_filter, 'the file type selected')
        note(SHOWN)
        REC.read_as('Test2', dialog.read_as)
        dialog.goto(self.folder)
        cell[SHOWN] = {}
        readings.files_per_entry(dialog, self.folder, cell[SHOWN], note)
        note('cancel')
        dialog.cancel()
        log = self.h.returned_log(2)
        self.contract(log == cancel_lines(2), 'Test2 cancelled: log %r' % log)

    def test_b_dataset(self):
        '''1r picked: the path, and what the sandbox reads of it and of its
        neighbours; then the path once the document portal has ended, and
        once it has started again.'''
        REC.declare('test_b_dataset', *[('dataset', f) for f in (
            DIALOG, FORM, EXISTS, HOST_PATH, READ, BESIDE, OWN_PATHS, PORTAL_ENDED, PORTAL_AGAIN, READ_AGAIN)])
        self.observe('dataset', self.dataset_pick)
        self.check_run()

    def dataset_pick(self, cell, note):
        path = self.pick_1r(self.h, 'dataset', cell, note)
        self.neighbours(self.h, path, cell, note)
        note(PORTAL_ENDED)
        address = self.session.env['DBUS_SESSION_BUS_ADDRESS']
        os.kill(bus_name_pid(self.session, DOCUMENTS), signal.SIGTERM)
        wait_until(lambda: not bus_has_name(address, DOCUMENTS, self.session.env), 'the document portal to end')
        cell[PORTAL_ENDED] = 'yes' if os.path.exists(path) else 'no'
        note(PORTAL_AGAIN)
        # Started again as a program's first call would start it.
        out = subprocess.run(['dbus-send', '--session', '--print-reply', '--dest=' + DOCUMENTS,
                              '/org/freedesktop/portal/documents', DOCUMENTS + '.GetMountPoint'],
                             capture_output=True, text=True, env=self.session.env, timeout=30)
        if out.returncode != 0:
            raise AssertionError('the document portal did not start again: ' + out.stderr.strip())
        cell[PORTAL_AGAIN] = 'yes' if os.path.exists(path) else 'no'
        note(READ_AGAIN)
        cell[READ_AGAIN] = self.h.read_inside(path, b'1r\n')

    def test_c_awkward(self):
        '''Each awkward name picked alone: the name in the log, and the file
        read inside the sandbox by its own name beside the returned path.'''
        REC.declare('test_c_awkward', *[('awkward names', f) for f in (DIALOG, RETURNED, EXACT, READ)])
        self.observe('awkward names', self.awkward)
        self.check_run()

    def awkward(self, cell, note):
        read = {}

        def open_in():
            note(DIALOG)
            opened = self.h.open(2)
            cell[DIALOG] = REC.opened('awkward names', opened)
            if not driven(opened):
                raise AssertionError('Test2 opened %s: nothing to pick in' % opened.label())
            return opened.dialog, readings.catch_all_view(opened.dialog, self.awkward_folder,
                                                          lambda how: REC.read_as('awkward names', how))
        picks = readings.AwkwardPicks(open_in, lambda: self.h.returned_log(2), self.contract, os.path.basename)
        picks.run(note)
        note(READ)
        for name, as_logged in fixture.AWKWARD.items():
            # By the real name beside the returned path: found only if the
            # portal kept the name byte for byte.
            got = picks.logs[as_logged]
            read[as_logged] = ('not listed' if got is None else 'nothing returned' if len(got) != 1
                               else self.h.read_inside(os.path.join(os.path.dirname(got[0]), name), b''))
        cell[RETURNED] = picks.returned
        cell[EXACT] = picks.exact()
        cell[READ] = read

    def test_d_access(self):
        '''The dataset's folder given to the app (flatpak override, as a
        person or the app's own manifest gives it), read-only and then
        read-write: the same pick and reads.'''
        self.h.stop()
        # The run, the override's suffix, and what flatpak info must then
        # tell the document portal.
        accesses = (('read-only access', ':ro', 'read-only'), ('read-write access', '', 'read-write'))
        REC.declare('test_d_access', *[(test, f) for test, *_ in accesses
                                       for f in (DIALOG, FORM, EXISTS, HOST_PATH, READ, BESIDE, OWN_PATHS)])
        for test, suffix, told in accesses:
            sandbox.override(INSTALLATION, '--filesystem=%s%s' % (self.dataset, suffix))
            h = None
            try:
                self.assertEqual(sandbox.file_access(INSTALLATION, os.path.join(self.dataset, PICKED)), told,
                                 'flatpak info --file-access, the folder given (%s)' % test)
                h = self.harness()
                time.sleep(LATER)
                self.observe(test, lambda cell, note: self.neighbours(h, self.pick_1r(h, test, cell, note), cell,
                                                                           note), h)
            finally:
                if h:
                    h.stop()
                sandbox.override(INSTALLATION, '--reset')
        self.check_run()

    def test_e_early(self):
        '''Test 2 pressed the moment the window shows, and in another run a
        second later: which dialog each got. Qt 6.4 uses the portal only
        once its version query at start-up is answered, so the first is a
        race, kept beside the record (as the times are), not compared with
        the expected file.'''
        self.h.stop()
        early = self.results['early press'] = {}
        for when, wait in (('at once', 0), ('a second later', LATER)):
            h = None
            try:
                h = self.harness()
                time.sleep(wait)
                opened = h.open(2)
                early[when] = REC.opened('Test2, pressed %s' % when, opened)
                if driven(opened):
                    opened.dialog.cancel()
                log = h.returned_log(2)
                self.contract(log == cancel_lines(2), 'Test2 pressed %s, then cancelled: log %r' % (when, log))
            except Exception as e:
                early[when] = REC.step_failed('early press', when, e)
            finally:
                if h:
                    h.stop()
        self.check_run()

    def test_f_start_folder(self):
        '''A fresh app given a start folder (--directory), as a program names
        the folder it used last, in two ways a sandboxed program has one:
        a folder the app was given (flatpak override, read-only), and the
        folder of the document the portal handed back for its last pick.
        Where Test 2's dialog starts, and the folder Qt's request named,
        read off the bus as it passed to the portal.'''
        self.h.stop()
        tests = (record.folder_given(2), 'Test2, the folder of its last pick')
        REC.declare('test_f_start_folder', *[(t, DIALOG) for t in tests])
        given = fixture.make_given(os.path.join(self.session.home, 'data'))
        own = os.path.join(self.dataset, os.path.dirname(PICKED))
        known = [('HOME', self.session.home), ('the folder given', given), ("the picked file's own folder", own)]
        sandbox.override(INSTALLATION, '--filesystem=%s:ro' % given)
        try:
            self.observe(tests[0], lambda cell, note: self.start_in(tests[0], given, known, cell, note))
        finally:
            sandbox.override(INSTALLATION, '--reset')

        def last_pick(cell, note):
            before = 'the pick before'
            note(before)
            h = self.harness()
            try:
                time.sleep(LATER)
                picked = self.pick_1r(h, '%s: %s' % (tests[1], before), {},
                                      lambda field: note('%s: %s' % (before, field)))
            finally:
                h.stop()
            if not picked.startswith(os.path.join(self.session.runtime, 'doc') + '/'):
                raise AssertionError('the pick gave %r, no document path: no document folder to name' % picked)
            folder = os.path.dirname(picked)
            self.start_in(tests[1], folder, known + [("its document's folder", folder)], cell, note)
        self.observe(tests[1], last_pick)
        self.check_run()

    def start_in(self, test, folder, known, cell, note):
        """Test 2 of a fresh app started with --directory folder (see
        readings.start_in)."""
        note(DIALOG)
        h = self.harness('--directory', folder)
        try:
            time.sleep(LATER)
            readings.start_in(REC, h, 2, test, self.session.requests(), lambda p: self.folder_name(p, known),
                              self.contract, lambda fields: REC.declare('test_f_start_folder',
                                                                         *[(test, f) for f in fields]), cell, note)
        finally:
            h.stop()

    def folder_name(self, shown, known):
        return readings.folder_label(shown, known, self.session.scratch).replace(self.session.runtime,
                                                                                 '/run/user/UID')

    def test_z_matches_expected(self):
        expected.check(self, MAJOR, KIND, self.observed, self.results)


if not CFG.get('access'):
    del Sandboxed.test_d_access
    del Sandboxed.test_e_early

if not (kinds.pending() or expected.holds(MAJOR, KIND, record.folder_given(2))
        or expected.holds(MAJOR, KIND, 'Test2, the folder of its last pick')):
    # New: recorded with FDT_PENDING=1 until the expected file holds it.
    del Sandboxed.test_f_start_folder

if __name__ == '__main__':
    record.main(REC, [sys.argv[0]] + sys.argv[3:])
