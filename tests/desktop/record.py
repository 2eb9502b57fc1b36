'''One run's record, for every desktop test: what each cell observed, and
every way the run failed.

A cell is (test, field): "Test2" / "shown", say. Its value is what was
observed, or {"failed": reason} when the step observing it raised; a
failure is never a behaviour. A test method declares the cells it will
fill whatever happens; when an error escapes it, each declared cell it left
empty gets that error as its failure, so no cell goes missing in silence.
Every error and failure unittest reports is kept too, named by its test.

The record goes to $FDT_RESULTS_DIR/NAME.json when that is set, at a failed
set-up and after each test. The field names below are the ones the page
(scripts/comparison.py) and the expected files use.'''
import contextlib
import json
import os
import sys
import time
import traceback
import unittest

import account

# Fields of a test's cell.
DIALOG = 'dialog'
PROCESS = 'process'
START_FOLDER = 'start folder'
# The folder a program's request to the file-chooser portal named (current_folder).
ASKED_FOLDER = 'folder asked of the portal'


# Where the record keeps, for each "none", the answer that stands for it.
NO_DIALOG_ANSWER = 'no dialog, answered instead'


def folder_given(number):
    '''The test of TestN's opening in a harness given a start folder.'''
    return 'Test%d, folder given' % number


CAPTION = 'caption'
FILTERS = 'filters'
SELECTED = 'selected'
CANCEL = 'cancel'
THEN_TEST4 = 'then Test4'
DIALOG_AGAIN = 'dialog again'
SHOWN = 'shown'
# In SHOWN, for an entry the dialog would not name once chosen: the one it named.
NAMED_INSTEAD = 'chosen, the dialog names instead'
RETURNED = 'returned'
RETURNED_ORDER = 'returned order'
RETURNED_PATHS = 'returned paths'
RETURNED_IS = 'returned is'
LISTED = 'listed'
REFUSED = 'refused'
TOLD_APART = 'told apart'
OPENS = 'opens'
EXACT = 'exact'
KILLED = 'killed'
DIALOG_AFTER = 'dialog after'
LOG = 'log'
LOG_AFTER_CANCEL = 'log after Cancel'
CLOSE = 'close'
OUTCOME = 'outcome'
# A sandboxed program's (tst_sandbox.py).
FORM = 'returned form'
EXISTS = 'exists'
READ = 'read inside'
HOST_PATH = 'host path told'
BESIDE = 'neighbours beside it'
OWN_PATHS = 'neighbours by their own paths'
PORTAL_ENDED = 'exists once the document portal ended'
PORTAL_AGAIN = 'exists once it started again'
READ_AGAIN = 'read inside then'

# The test that compares the record with the expected file: a run whose
# only failure is that one differs, and has not failed in itself.
EXPECTED_CHECK = 'test_z_matches_expected'


def failed(error):
    '''The value of a cell whose step failed.'''
    return {'failed': '%s: %s' % (type(error).__name__, error) if isinstance(error, BaseException) else str(error)}


def is_failed(value):
    return isinstance(value, dict) and set(value) == {'failed'}


class Recorder:
    '''name: the record's file name, without .json. info: what the record
    says of the run (kind, Qt version, release).'''

    def __init__(self, name, **info):
        self.name = name
        # The account it ran as, as seen by the run itself.
        self.results = dict(info, account=account.describe(), observed={}, timings={}, declared={}, errors=[])
        self.results['failed steps'] = []
        self.results['contract broken'] = []
        self.observed = self.results['observed']
        self.timings = self.results['timings']

    def progress(self, what):
        '''A line for whoever watches the run (FDT_PROGRESS: a file that
        scripts/test.sh shows as it grows): what it observes now.'''
        path = os.environ.get('FDT_PROGRESS')
        if path:
            try:
                with open(path, 'a', encoding='utf-8', errors='replace') as f:
                    f.write('%s %s: %s\n' % (time.strftime('%H:%M:%S'), self.name, what))
            except OSError as e:  # the watcher's file never decides a cell
                print('progress not written to %s: %s' % (path, e), file=sys.stderr)

    # --- cells ------------------------------------------------------------------

    def declare(self, method, *cells):
        '''The cells (test, field) that the test method fills on any path it
        takes.'''
        self.results['declared'].setdefault(method, [])
        self.results['declared'][method] += [list(c) for c in cells]

    def set(self, test, field, value):
        self.observed.setdefault(test, {})[field] = value
        return value

    def get(self, test, field):
        return self.observed.get(test, {}).get(field)

    def cell(self, test, field, observe):
        '''One cell: observe()'s value, or its failure.'''
        self.progress('%s / %s' % (test, field))
        try:
            value = observe()
        except Exception as e:
            value = self.step_failed(test, field, e)
        return self.set(test, field, value)

    def observe(self, test, steps, recover=None):
        '''steps(cell, note) fills several fields of one test's cell in turn,
        naming with note(field) the one it observes next, or note(field, key)
        a value inside a field's dict. A step that raises fails what it
        observed; the rest of the test is left out, and recover(test)
        closes what the step left open.'''
        cell = self.observed.setdefault(test, {})
        where = [(DIALOG,)]

        def note(*path):
            where[0] = path
            self.progress('%s / %s' % (test, ' / '.join(path)))
        self.progress(test)
        try:
            steps(cell, note)
        except Exception as e:
            path = where[0]
            value = self.step_failed(test, ' / '.join(path), e)
            if len(path) == 1:
                cell[path[0]] = value
            else:
                inner = cell.get(path[0])
                if not isinstance(inner, dict) or is_failed(inner):
                    inner = cell[path[0]] = {}
                inner[path[1]] = value
            # The test's later cells, declared for the path it took: failed
            # in their turn, not left to read as "does not apply".
            self.fail_unobserved([c for cells in self.results['declared'].values() for c in cells if c[0] == test],
                                 '%s failed first: %s' % (' / '.join(path), value['failed']))
            if recover is not None:
                recover(test)

    def fail_unobserved(self, cells, why):
        for test, field in cells:
            if self.get(test, field) is None:
                self.set(test, field, failed('not observed: ' + why))

    def read_as(self, test, how):
        '''How the test's file list was read: "rows", "copied paths".'''
        self.results.setdefault('read as', {})[test] = how

    def opened(self, test, opened):
        '''A press's dialog (a harness.Opened) as the test's dialog cell's
        value; for "none", the answer the program was seen to have instead
        is kept beside the record, as the evidence for it.'''
        if opened.dialog is None:
            self.results.setdefault(NO_DIALOG_ANSWER, {})[test] = opened.no_dialog
        return opened.label()

    def step_failed(self, test, field, error):
        value = failed(error)
        self.results['failed steps'].append('%s, %s: %s' % (test, field, value['failed']))
        traceback.print_exc()
        return value

    def contract(self, ok, what):
        '''The harness's own contract, checked in code after the observation
        is recorded; every break is kept.'''
        if not ok:
            self.results['contract broken'].append(what)

    def setup_failed(self, error):
        self.results['set-up'] = failed(error)
        self.write()

    @contextlib.contextmanager
    def setting_up(self, stop):
        '''A test class's set-up: an error in it is the record's set-up
        failure, and stop() ends what the set-up had started.'''
        try:
            yield
        except BaseException as e:
            self.setup_failed(e)
            stop()
            raise

    # --- the end of a run -----------------------------------------------------------

    def error(self, method, text):
        '''An error or failure that unittest reported for method (the
        exception's line is the reason): kept, and given to every cell that
        method declared and left empty.'''
        reason = reason_of(text)
        self.results['errors'].append({'test': method, 'error': reason})
        self.fail_unobserved(self.results['declared'].get(method, []), '%s ended first: %s' % (method, reason))

    def write(self):
        out = os.environ.get('FDT_RESULTS_DIR')
        if not out:
            return
        os.makedirs(out, exist_ok=True)
        # Written whole or not at all: a name with an invalid byte would
        # stop a UTF-8 write half-way.
        text = json.dumps(self.results, indent=1, ensure_ascii=False, sort_keys=True)
        text = text.encode('utf-8', 'surrogateescape').decode('utf-8', 'backslashreplace')
        # Whole, also when the run is killed while it writes.
        path = os.path.join(out, self.name + '.json')
        with open(path + '.tmp', 'w', encoding='utf-8') as f:
            f.write(text)
        os.replace(path + '.tmp', path)


def reason_of(text):
    '''The exception's own line in a traceback unittest formatted (not the
    diff an assertEqual appends below it).'''
    lines = text.rstrip().splitlines()
    frames = [i for i, line in enumerate(lines) if line.startswith('  File ')]
    after = lines[frames[-1] + 1:] if frames else lines
    message = next((line for line in after if line and not line.startswith(' ')), None)
    return message or (lines[-1].strip() if lines else 'failed')


def unobserved(results):
    '''The declared cells of a record that hold no value, each as
    (method, what): "test_a_buttons", "Test4 / shown never observed".'''
    return [(method, '%s / %s never observed' % (test, field)) for method, cells in results.get('declared', {}).items()
            for test, field in cells if results.get('observed', {}).get(test, {}).get(field) is None]


def method_of(test):
    '''The test method's name, or the class or module whose set-up or
    tear-down failed ("setUpClass (tst_dialogs.Dialogs)").'''
    name = getattr(test, '_testMethodName', None)
    return name if name else str(test)


def main(recorder, argv):
    '''Runs this module's tests; every error and failure unittest reports
    goes to the record as it happens (so that the comparison with the
    expected file, which runs last, sees the cells it failed), and the
    record is written at the end. Exits with the run's status.'''
    class Result(unittest.TextTestResult):
        def startTest(self, test):
            super().startTest(test)
            recorder.progress(method_of(test))

        def addError(self, test, err):
            super().addError(test, err)
            recorder.error(method_of(test), self.errors[-1][1])

        def addFailure(self, test, err):
            super().addFailure(test, err)
            recorder.error(method_of(test), self.failures[-1][1])

        def addUnexpectedSuccess(self, test):
            super().addUnexpectedSuccess(test)
            recorder.error(method_of(test), 'unexpected success')

        def stopTest(self, test):
            # After each test: a run killed later keeps what it observed.
            super().stopTest(test)
            recorder.write()

    runner = unittest.TextTestRunner(resultclass=Result, verbosity=2)
    program = unittest.main(argv=argv, testRunner=runner, exit=False)
    # A cell declared for the path taken and never filled fails the run:
    # the page would count it failed too.
    missing = unobserved(recorder.results)
    for method, what in missing:
        recorder.results['errors'].append({'test': method, 'error': what})
        print('%s: %s' % (method, what), file=sys.stderr)
    recorder.write()
    sys.exit(0 if program.result.wasSuccessful() and not missing else 1)
