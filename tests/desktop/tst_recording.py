#!/usr/bin/python3
'''From a run's record to the page and the expected files, without a
display: what the recorder keeps when a test fails, when a run counts as
failed, what accepting runs into an expected file may change, and when a
dialog's file view counts as read.'''
import json
import functools
import os
import shlex
import subprocess
import sys
import tempfile
import textwrap
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
# The spectrum filter's page, not compare.sh --filter's (read at import).
for name in ('FDT_FILTER', 'FDT_FILES'):
    os.environ.pop(name, None)
# Its recorders write no progress into a run's real progress file.
os.environ.pop('FDT_PROGRESS', None)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', 'scripts'))
import cells as page_cells  # noqa: E402
import comparison  # noqa: E402
import runs as run_sets  # noqa: E402
import expected  # noqa: E402
import fixture  # noqa: E402
import time  # noqa: E402
from kinds import KINDS  # noqa: E402

from adapters import Adapter  # noqa: E402
from record import EXPECTED_CHECK, NAMED_INSTEAD, Recorder, is_failed  # noqa: E402
from session import Missing  # noqa: E402


def run_tests(source, tmp):
    '''A test module using the recorder, run as its own program: its exit
    status and its record.'''
    path = os.path.join(tmp, 'tst_fixture.py')
    with open(path, 'w') as f:
        f.write('import sys\nsys.path.insert(0, %r)\n' % HERE + textwrap.dedent(source))
    out = os.path.join(tmp, 'results')
    proc = subprocess.run([sys.executable, path], env=dict(os.environ, FDT_RESULTS_DIR=out),
                          capture_output=True, text=True, timeout=60)
    with open(os.path.join(out, 'fixture.json'), encoding='utf-8') as f:
        return proc.returncode, json.load(f)


class Recording(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='fdt-recording-')
        self.addCleanup(subprocess.run, ['rm', '-rf', self.tmp])

    # name: test_a's body, exit status, its record's cells, its errors
    RUNS = {
        'every declared cell filled (an empty list is a value)': (
            '''REC.declare('test_a', ('Test1', 'dialog'), ('Test1', 'shown'))
            REC.cell('Test1', 'dialog', lambda: 'gtk')
            REC.cell('Test1', 'shown', lambda: [])''',
            0, {'Test1': {'dialog': 'gtk', 'shown': []}}, []),
        # An error outside any step: the cells it kept from being observed fail with it.
        'an error outside a step': (
            '''REC.declare('test_a', ('Test1', 'dialog'), ('Test2', 'dialog'))
            REC.cell('Test1', 'dialog', lambda: 'gtk')
            raise RuntimeError('the window went away')''',
            1, {'Test1': {'dialog': 'gtk'},
                'Test2': {'dialog': {'failed': 'not observed: test_a ended first: RuntimeError: the window went away'}}},
            [{'test': 'test_a', 'error': 'RuntimeError: the window went away'}]),
        'a declared cell never filled': (
            '''REC.declare('test_a', ('Test4', 'shown'))''',
            1, {}, [{'test': 'test_a', 'error': 'Test4 / shown never observed'}]),
    }

    def test_runs(self):
        for name, (body, status, observed, errors) in self.RUNS.items():
            with self.subTest(name):
                code, rec = run_tests('''
                    import unittest, record
                    REC = record.Recorder('fixture')
                    class T(unittest.TestCase):
                        def test_a(self):
                            %s
                    record.main(REC, ['tst_fixture'])
                    ''' % body.replace('\n            ', '\n                            '), self.tmp)
                self.assertEqual(code, status)
                self.assertEqual(rec['observed'], observed)
                self.assertEqual(rec['errors'], errors)

    def test_failed_step_lands_in_the_field_it_observed(self):
        rec = Recorder('fixture')
        rec.declare('test_b', ('Test2', 'shown'), ('Test2', 'returned'), ('Test3', 'returned'))

        def steps(cell, note):
            note('shown')
            cell['shown'] = {'All': ['a.nmr']}
            note('shown', 'Spectrum')
            raise AssertionError('timed out waiting for the view')
        recovered = []
        rec.observe('Test2', steps, recovered.append)
        self.assertEqual(rec.observed['Test2']['shown']['All'], ['a.nmr'])
        self.assertTrue(is_failed(rec.observed['Test2']['shown']['Spectrum']))
        self.assertNotIn('shown Spectrum', rec.observed['Test2'])
        self.assertEqual(recovered, ['Test2'])
        self.assertEqual(len(rec.results['failed steps']), 1)
        # The test's later declared cell fails in its turn; another test's waits.
        self.assertIn('not observed: shown / Spectrum failed first', rec.observed['Test2']['returned']['failed'])
        self.assertNotIn('Test3', rec.observed)

    def test_each_step_is_told_as_it_begins(self):
        '''With FDT_PROGRESS, each step's name goes to that file before the
        step runs (scripts/test.sh shows it): a slow step is named while it
        is slow.'''
        path = os.path.join(self.tmp, 'progress.log')
        rec = Recorder('gtk-qt6')
        seen = []

        def steps(cell, note):
            note('shown', 'Spectrum')
            with open(path) as f:
                seen.append(f.read().splitlines()[-1])
            raise AssertionError('timed out waiting for the view')
        with mock.patch.dict(os.environ, FDT_PROGRESS=path):
            rec.observe('Test2', steps)
            rec.cell('Test3', 'dialog', lambda: 'gtk')
        with open(path) as f:
            lines = [line.split(' ', 1)[1] for line in f.read().splitlines()]
        self.assertEqual(lines, ['gtk-qt6: Test2', 'gtk-qt6: Test2 / shown / Spectrum', 'gtk-qt6: Test3 / dialog'])
        self.assertTrue(seen[0].endswith('gtk-qt6: Test2 / shown / Spectrum'))


def write_run(folder, name, status, **record):
    base = {'observed': {}, 'failed steps': [], 'contract broken': [], 'errors': [], 'declared': {}}
    base.update(record)
    with open(os.path.join(folder, name + '.json'), 'w') as f:
        json.dump(base, f)
    if status is not None:
        with open(os.path.join(folder, name + '.status'), 'w') as f:
            f.write('%d\n' % status)


DIFFERS = {'differences': ['qt / Test1 / dialog: expected "qt", observed "gtk"'],
           'errors': [{'test': EXPECTED_CHECK, 'error': 'AssertionError: observed behaviour differs'}]}



class Accounts(unittest.TestCase):
    '''Which account the runs ran as: the page says it from the records
    alone; root gives the account only folders the suite made.'''

    def test_the_page_names_the_records_accounts(self):
        root = {'kind': 'root', 'name': 'root', 'uid': 0}
        user = {'kind': 'ordinary', 'name': 'fdt-user', 'uid': 1001}
        cases = {
            # name: each run's account (None: a record that names none; 'no record'), the page's words
            'ordinary': ([user, user], ['an ordinary account (`fdt-user`)']),
            'root': ([root], ['root']),
            'both': ([root, user], ['an ordinary account (`fdt-user`)', 'root']),
            'records from before it was kept': ([None], ['an account its records do not name']),
            'nothing recorded': (['no record'], ['no recorded run']),
        }
        for name, (accounts, want) in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                kinds = ['qt', 'gtk-theme'][:len(accounts)]
                with open(os.path.join(folder, 'release.json'), 'w') as f:
                    json.dump({'release': 'debian-12', 'versions': [], 'kinds': {'6': kinds, '5': []}}, f)
                for kind, who in zip(kinds, accounts):
                    if who != 'no record':
                        write_run(folder, kind + '-qt6', 0, **({'account': who} if who else {}))
                self.assertEqual(run_sets.Release(folder).accounts(), want)

    def test_only_the_suites_folders_are_handed_over(self):
        import account
        with tempfile.TemporaryDirectory() as tmp:
            mine = os.path.join(tmp, 'results')
            os.mkdir(mine)
            home = os.path.join(tmp, 'home')
            os.mkdir(home)
            cases = {
                # name: the folder, refused because (None: handed over)
                'a run\'s results': (mine, None),
                'the root folder': ('/', 'system folder'),
                'the shared temporary folder': ('/tmp', 'system folder'),
                'any top-level folder': ('/media', 'system folder'),
                'in the system\'s own tree': ('/usr/local/share', 'system folder'),
                'a folder of /var': ('/var/lib', 'system folder'),
                'a run\'s folder in /var/tmp': ('/var/tmp/fdt-run/results', None),
                'a home folder': (home, 'home folder'),
                'a mount point': (os.path.join(tmp, 'mounted'), 'mount point'),
                'the repository': (os.path.join(HERE, '..', '..'), 'holds the suite itself'),
            }
            for name, (folder, why) in cases.items():
                with self.subTest(name):
                    mounted = os.path.join(os.path.realpath(tmp), 'mounted')
                    ismount = os.path.ismount
                    with mock.patch.object(account.os.path, 'ismount', lambda p: p == mounted or ismount(p)):
                        refused = account.handed_over_refused(folder, {os.path.realpath(home)})
                    if why is None:
                        self.assertIsNone(refused)
                    else:
                        self.assertIn(why, refused or '')

    def test_the_account_run_as(self):
        import account
        import pwd
        me = pwd.getpwuid(os.getuid())
        cases = {
            # name: effective uid, SUDO_UID, the account expected (its uid)
            'an ordinary account runs as itself': (1234, None, 1234),
            'root behind sudo runs as the one who called it': (0, str(me.pw_uid if me.pw_uid else 1234), None),
        }
        for name, (euid, sudo, want) in cases.items():
            with self.subTest(name):
                looked_up = []

                def getpwuid(uid):
                    looked_up.append(uid)
                    return me
                env = {k: v for k, v in os.environ.items() if k != 'SUDO_UID'}
                if sudo:
                    env['SUDO_UID'] = sudo
                with mock.patch.object(os, 'geteuid', return_value=euid), \
                        mock.patch.object(account.pwd, 'getpwuid', getpwuid), mock.patch.dict(os.environ, env, clear=True):
                    self.assertIs(account.ordinary(), me)
                self.assertEqual(looked_up, [want if want is not None else int(sudo)])

class Runs(unittest.TestCase):
    '''When the page counts a run as failed.'''
    CASES = {
        'passed': (0, {}, False),
        'differs only': (1, DIFFERS, False),
        # An error outside any step, hidden before behind the differences.
        'differs, and an error elsewhere': (1, dict(DIFFERS, errors=DIFFERS['errors'] + [
            {'test': 'test_a_buttons', 'error': 'AssertionError: the window is not showing'}]), True),
        'a failed step': (1, {'failed steps': ['Test2, shown: timed out']}, True),
        'a broken contract': (1, {'contract broken': ['Test1 cancelled: log [...]']}, True),
        'a non-zero exit nothing explains': (1, {}, True),
        'no exit status': (None, {}, True),
        'set-up failed': (1, {'set-up': {'failed': 'Missing: missing Debian packages: weston'}}, True),
        'a declared cell never observed': (0, {'declared': {'test_a': [['Test1', 'dialog']]}}, True),
        'no record': (1, None, True),
        # Escape on the window: the program's own answer, each said so.
        'the window stayed up': (1, {'exit code on close': 'stays'}, True, 'the window stayed up'),
        'still running after its window went': (1, {'exit code on close': None}, True, 'still running'),
        'another exit code': (1, {'exit code on close': 3}, True, 'exit code 3, not 0'),
    }

    def test_failed(self):
        for name, (status, rec, failed, *said) in self.CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                if rec is None:
                    with open(os.path.join(folder, 'qt-qt6.status'), 'w') as f:
                        f.write('%d\n' % status)
                else:
                    write_run(folder, 'qt-qt6', status, **rec)
                run = run_sets.Run(folder, 'qt-qt6')
                self.assertEqual(run.failed(), failed, run.why())
                if failed:
                    self.assertTrue(run.why())
                for words in said:
                    self.assertIn(words, ' '.join(run.why()))

    def test_a_none_says_what_stands_for_it(self):
        """The page's "none" names the answer kept for it; a run from before
        answers were read says it rests on 5 s without a window."""
        answer = 'its OpenFile answered with org.freedesktop.DBus.Error.ServiceUnknown, 0.01 s after the press'
        # name: what the record keeps of answers, the page's dialog cell
        cases = {
            'the answer kept': ({'no dialog, answered instead': {'Test1': answer}},
                                '`none` (the bus answered `ServiceUnknown`)'),
            'an older run': ({}, '`none` (an older run: no window for 5 s, no answer read)'),
            'the answer without its time': (
                {'no dialog, answered instead': {'Test1': answer.split(',')[0]}},
                '`none` (the bus answered `ServiceUnknown`)'),
            'another test\'s answer only': ({'no dialog, answered instead': {'Test2': answer}},
                                            '`none` (no answer kept)'),
        }
        for name, (kept, want) in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                write_run(folder, 'no-portal-qt5', 0, observed={'Test1': {'dialog': 'none'}}, **kept)
                self.assertEqual(page_cells.dialog_text(run_sets.Run(folder, 'no-portal-qt5'), 'Test1'), want)

    def test_why_skips_checks_that_restate_the_record(self):
        step = 'Test1, shown / Star Only: timed out'
        restated = {'test': 'test_a_buttons', 'error': 'AssertionError: Lists differ: ["%s"] != []' % step}
        cases = {
            'steps named, their check skipped': ({'failed steps': [step], 'errors': [restated]},
                                                 ['step failed: ' + step]),
            'contract named, its check skipped': (
                {'contract broken': ['Test1 returned x'],
                 'errors': [{'test': 'test_a_buttons', 'error': 'AssertionError: Lists differ: [\'Test1 returned x\'] != []'}]},
                ['contract broken: Test1 returned x']),
            # The page says it plainly: no exception class.
            'nothing named: the check stays': ({'errors': [restated]},
                                               ['test_a_buttons: ' + restated['error'][len('AssertionError: '):]]),
            'another list found empty: stays': (
                {'failed steps': [step], 'errors': [{'test': 'test_a', 'error': "AssertionError: Lists differ: ['left over'] != []"}]},
                ['step failed: ' + step, "test_a: Lists differ: ['left over'] != []"]),
            'another list compared: stays': (
                {'failed steps': [step], 'errors': [{'test': 'test_a', 'error': "AssertionError: Lists differ: ['a'] != ['b']"}]},
                ['step failed: ' + step, "test_a: Lists differ: ['a'] != ['b']"]),
            'an assertEqual says its why alone': (
                {'errors': [{'test': 'test_c_close', 'error': 'AssertionError: None != 0 : the window did not close'}]},
                ['test_c_close: the window did not close']),
        }
        for name, (rec, why) in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                write_run(folder, 'qt-qt6', 1, **rec)
                run = run_sets.Run(folder, 'qt-qt6')
                self.assertEqual(run.why(), why)
                self.assertTrue(run.failed())

    def test_page_names_failed_and_differing_runs_apart(self):
        with tempfile.TemporaryDirectory() as folder, mock.patch.object(expected, 'FOLDER', folder):
            with open(os.path.join(folder, 'release.json'), 'w') as f:
                json.dump({'release': 'debian-12', 'versions': [], 'kinds': {'6': ['qt', 'gtk-theme'], '5': []},
                           'commit': 'a' * 40, 'date': '2026-12-16 10:00 UTC'}, f)
            write_run(folder, 'qt-qt6', 1, **DIFFERS)
            write_run(folder, 'gtk-theme-qt6', 1, **dict(DIFFERS, errors=DIFFERS['errors'] + [
                {'test': 'test_a_buttons', 'error': 'AssertionError: the window is not showing'}]))
            write_run(folder, 'wayland-qt6', 0)
            write_run(folder, 'wayland-qt5', 0)
            page = os.path.join(folder, 'page.md')
            comparison.Page([run_sets.Release(folder)], page).write()
            with open(page, encoding='utf-8') as f:
                md = f.read()
        failed = md.split('## Runs that failed')[1].split('\n## ')[0]
        differ = md.split('## Runs that differ from the expected files')[1].split('\n## ')[0]
        self.assertIn('GTK theme, Qt 6', failed)
        self.assertIn('the window is not showing', failed)
        self.assertNotIn('None', failed)
        self.assertIn("toolkit's own, Qt 6", differ)
        self.assertNotIn('GTK theme', differ)
        self.assertIn('**1 of the 4 runs failed**', md.split('\n## ')[0])  # said at the top
        self.assertIn('1 passed and differ from their expected files', md.split('\n## ')[0])
        self.assertIn('from commit `%s`' % ('a' * 12), md)
        self.assertIn('2026-12-16 10:00 UTC', md)


    def test_an_accepted_run_no_longer_differs(self):
        '''The page, written again after --accept from the same runs, reads
        the expected file as it is now, not the differences the run kept.'''
        observed = {'Test1': {'dialog': 'gtk'}}
        with tempfile.TemporaryDirectory() as folder, mock.patch.object(expected, 'FOLDER', folder):
            with open(os.path.join(folder, 'release.json'), 'w') as f:
                json.dump({'release': 'debian-12', 'versions': [], 'kinds': {'6': ['qt'], '5': []}}, f)
            write_run(folder, 'qt-qt6', 1, observed=observed, **DIFFERS)
            release = run_sets.Release(folder)
            run = release.runs['qt', 6]
            self.assertEqual(run.differences_now(), DIFFERS['differences'])  # no expected file: as it ran
            with open(expected.path(6, 'debian-12'), 'w') as f:
                json.dump({'qt': {'Test1': {'dialog': 'qt'}}}, f)
            self.assertEqual(run.differences_now(), ['qt / Test1 / dialog: expected "qt", observed "gtk"'])
            with open(expected.path(6, 'debian-12'), 'w') as f:
                json.dump({'qt': observed}, f)  # accepted
            self.assertEqual(run.differences_now(), [])
            self.assertFalse(run.failed())
            page = os.path.join(folder, 'page.md')
            comparison.Page([run_sets.Release(folder)], page).write()
            with open(page, encoding='utf-8') as f:
                md = f.read()
        self.assertIn('Every run that passed did what its expected file says', md.split('\n## ')[0])
        self.assertIn('None: every run that passed', md.split('## Runs that differ from the expected files')[1])

    def test_what_changed_compares_like_with_like(self):
        '''A cell read off a list, or picked from its rows, is compared only
        between runs that read the list alike; the reading itself is a cell.'''
        def gnome(dialog, read_as, **tests):
            return {'portal-gnome-qt6': {'read as': read_as, 'observed': dict({'Test2': {'dialog': dialog}}, **tests)},
                    **{'wayland-qt%d' % m: {} for m in (6, 5)}}
        paths, rows = {'Test2': 'copied paths', 'not UTF-8': 'copied paths'}, {'Test2': 'rows', 'not UTF-8': 'rows'}
        # name: Debian 12's run, 13's, lines the section holds, lines it must not
        cases = {
            'read differently': (
                gnome('gtk4', paths, Test2={'dialog': 'gtk4', 'shown': {'All Formats': ['b.nmr']},
                                            'returned order': 'view'},
                      **{'not UTF-8': {'dialog': 'gtk4', 'listed': ['a'], 'opens': ['no: gone']}}),
                gnome('nautilus', rows, Test2={'dialog': 'nautilus', 'shown': {'All Formats': ['a.nmr']},
                                               'returned order': 'picked'},
                      **{'not UTF-8': {'dialog': 'nautilus', 'listed': ['a', 'b'], 'refused': 'no'}}),
                ['Test2 / dialog: 12 gtk4; 13 nautilus', 'Test2 / read as: 12 copied paths; 13 rows',
                 'Test2 / shown: not compared, read as copied paths on 12 and as rows on 13',
                 'Test2 / returned order: not compared, read as copied paths on 12 and as rows on 13',
                 'not UTF-8 / listed: not compared, read as copied paths on 12 and as rows on 13',
                 'not UTF-8 / opens: 12 `no: gone`; 13 –',  # on one side only: no reading to compare
                 'not UTF-8 / read as: 12 copied paths; 13 rows'],
                ['13 `b.nmr`', '13 picked', "13 `a` `b`"]),
            'read alike': (
                gnome('gtk4', rows, Test2={'dialog': 'gtk4', 'shown': {'All Formats': ['b.nmr']},
                                           'returned order': 'view'}),
                gnome('gtk4', rows, Test2={'dialog': 'gtk4', 'shown': {'All Formats': ['a.nmr']},
                                           'returned order': 'picked'}),
                ['Test2 / shown: 12 All Formats: `b.nmr`; 13 All Formats: `a.nmr`',
                 'Test2 / returned order: 12 view; 13 picked'],
                ['not compared', 'read as:']),
            'how it was read recorded on one side only': (
                gnome('gtk4', {}, **{'awkward names': {'dialog': 'gtk4', 'exact': 'yes'}}),
                gnome('gtk4', {'awkward names': 'rows'},
                      **{'awkward names': {'dialog': 'gtk4', 'exact': 'no: a.nmr not listed'}}),
                ['awkward names / exact: not compared, read as (not recorded) on 12 and as rows on 13'],
                ['12 yes']),
            # A failed cell is listed as it is, however its list was read.
            'a failed cell': (
                gnome('gtk4', paths, Test2={'dialog': 'gtk4', 'shown': {'All Formats': ['b.nmr']}}),
                gnome('gtk4', rows, Test2={'dialog': 'gtk4', 'shown': {'failed': 'timed out'}}),
                ['Test2 / shown: 12 All Formats: `b.nmr`; 13 **failed**: timed out'], ['not compared']),
        }
        for name, (old, new, said, unsaid) in cases.items():
            with self.subTest(name):
                md = self.two_releases(['portal-gnome'], old, new)
                changed = md.split('## What changed')[1].split('\n## ')[0]
                for line in said:
                    self.assertIn('**%s, Qt 6** / %s\n' % (KINDS['portal-gnome']['heading'], line),
                                  changed + '\n')
                for text in unsaid:
                    self.assertNotIn(text, changed)

    def two_releases(self, kinds, runs, runs_13=None, sandboxed=()):
        '''The page of Debian 12 and 13 with these runs (name: record; the
        same on 13 unless given); its text.'''
        return self.releases([({'release': 'debian-12', 'kinds': {'6': kinds, '5': []}}, runs),
                              ({'release': 'debian-13', 'kinds': {'6': kinds, '5': []}},
                               runs if runs_13 is None else runs_13)], sandboxed)

    def releases(self, infos, sandboxed=()):
        '''The page of these releases ([(release.json's fields, {name:
        record})]), in the order main() puts them; its text.'''
        folders = self.folders = [tempfile.mkdtemp(prefix='fdt-release-') for _ in infos]
        for folder, (info, its) in zip(folders, infos):
            self.addCleanup(subprocess.run, ['rm', '-rf', folder])
            with open(os.path.join(folder, 'release.json'), 'w') as f:
                json.dump(dict({'versions': [], 'sandboxed': list(sandboxed)}, **info), f)
            for name, rec in its.items():
                write_run(folder, name, 0, **rec)
        page = os.path.join(folders[0], 'page.md')
        with mock.patch.object(sys, 'argv', ['comparison.py', 'page', page] + folders):
            comparison.main()
        with open(page, encoding='utf-8') as f:
            return f.read()

    def test_testing_is_what_will_change(self):
        '''Testing comes after the stable releases, is named with its
        codename and day, and is compared with the last stable release in
        a section of its own; a kind a release lacks is said, with why.'''
        def dialog(name):
            return {'qt-qt6': {'observed': {'Test2': {'dialog': name}}}, 'wayland-qt6': {}, 'wayland-qt5': {}}
        both = {'6': ['qt'], '5': []}
        md = self.releases([
            ({'release': 'debian-forky', 'testing': True, 'date': '2026-12-17 18:00 UTC', 'kinds': both},
             dialog('gtk4')),
            ({'release': 'debian-12', 'kinds': {'6': [], '5': []},
              'absent': {'6': {'qt': 'the release has no package x'}}}, {}),
            ({'release': 'debian-13', 'kinds': both}, dialog('qt'))])
        self.assertIn('A column is one dialog kind on one release (12: Debian 12, 13: Debian 13, testing: Debian '
                      'testing (forky, 2026-12-17))', md)
        self.assertIn("toolkit's own, Qt 6, on 12: the release has no package x", md)
        self.assertIn("toolkit's own, Qt 5, on 13: not run", md)
        shown = md.split('## Which dialog each test opens')[1].split('\n## ')[0]
        self.assertIn("| toolkit's own, 13 | toolkit's own, testing |", shown)
        changed = md.split('## What changed from Debian 12 to Debian 13')[1].split('\n## ')[0]
        self.assertIn("**toolkit's own, Qt 6**: only on Debian 13", changed)
        self.assertNotIn('gtk4', changed)
        coming = md.split('## What will change in the next release')[1].split('\n## ')[0]
        self.assertIn('between Debian 13 and Debian testing', coming)
        self.assertIn("**toolkit's own, Qt 6** / Test2 / dialog: 13 qt; testing gtk4", coming)

    def test_no_way_read_where_no_list_was(self):
        # Qt 6 with no portal shows Qt's own dialog, whose lists only its own run reads.
        md = self.two_releases(['no-portal'], {'no-portal-qt6': {'read as': {'Test2': 'rows'},
                                                                 'observed': {'Test2': {'dialog': 'qt'}}}})
        shown = md.split('## Which files each entry shows')[1].split('\n## ')[0]
        self.assertIn('| read as | – | – |', shown)

    def test_a_filter_page_compares_no_wayland_runs(self):
        with mock.patch.object(fixture, 'OWN_FILTER', 'All (*)'):
            md = self.two_releases(['qt'], {'qt-qt6': {'observed': {'Test1': {'dialog': 'qt'}}}})
        self.assertNotIn('Wayland', md.split('## What changed')[1].split('\n## ')[0])

    def test_sandboxed_runs(self):
        '''A sandboxed run is on the page and in the Qt 6 expected file like
        any other; one that left no record is a failed run, named.'''
        dataset = {'returned form': 'document portal: /run/user/UID/doc/<id>/1r',
                   'neighbours by their own paths': {'procs': 'not read: No such file or directory', 'acqus': 'read'}}
        runs = {'sandbox-gtk-qt6': {'observed': {'dataset': dataset, 'Test2': {'dialog': 'gtk'}},
                                    'read as': {'Test2': 'rows'}}, 'wayland-qt6': {}, 'wayland-qt5': {}}
        md = self.two_releases([], runs, {}, sandboxed=['sandbox-gtk'])
        section = md.split('## What a sandboxed program gets')[1].split('\n## ')[0]
        none = '**failed**: no record (see "Runs that failed")'
        self.assertIn('| no access: the path returned for `1r` | document portal: /run/user/UID/doc/<id>/1r | %s |'
                      % none, section)
        self.assertIn('| no access: `procs` by its own path | not read: No such file or directory | %s |' % none,
                      section)
        self.assertIn('| no access: `acqus` by its own path | read | %s |' % none, section)
        self.assertIn('| no access: `1r` read inside | – | %s |' % none, section)
        changed = md.split('## What changed')[1].split('\n## ')[0]
        self.assertIn('sandboxed, portal + GTK, Qt 6**: not compared: the run on Debian 13 failed', changed)
        failed = md.split('## Runs that failed')[1].split('\n## ')[0]
        self.assertIn('sandboxed, portal + GTK, Qt 6, Debian 13', failed)
        self.assertNotIn('sandboxed, portal + GTK, Qt 6, Debian 12', failed)
        with tempfile.TemporaryDirectory() as folder, mock.patch.object(expected, 'FOLDER', folder):
            self.assertTrue(run_sets.accept(run_sets.Release(self.folders[0]), False, False))
            with open(expected.path(6, 'debian-12')) as f:
                # with how its list was read, beside the test's cells
                self.assertEqual(json.load(f)['sandbox-gtk'],
                                 {'dataset': dataset, 'Test2': {'dialog': 'gtk', 'read as': 'rows'}})


OLD = {'qt': {'Test1': {'dialog': 'qt', 'cancel': []},
              'Test2': {'shown': {'All': ['a.nmr', 'b.nmr'], 'Spectrum': ['a.nmr']}}}}


class SetUp(unittest.TestCase):
    def test_nautilus_is_started_and_its_refusal_observed(self):
        '''GNOME's backend session starts Nautilus as its bus would (here a
        stand-in named by a service file) and stops only on what it did:
        ended first, the set-up is unsupported, quoting it; took its bus
        name, the session goes on, and the stand-in is stopped.'''
        import session
        took = textwrap.dedent('''\
            from gi.repository import Gio, GLib
            Gio.bus_own_name(Gio.BusType.SESSION, 'org.gnome.Nautilus', Gio.BusNameOwnerFlags.NONE, None, None, None)
            GLib.MainLoop().run()''')
        # name: the stand-in's Python (None: no service file), what follows: None (goes on), or
        # (exception, words of its message)
        cases = {
            'refuses as root': ('import sys\nprint("Running as root is not supported", file=sys.stderr)\nsys.exit(95)',
                                (session.Unsupported, "exit status 95 before it took org.gnome.Nautilus, and printed "
                                                      "'Running as root is not supported'")),
            'ends, silent': ('pass', (session.Unsupported, 'exit status 0 before it took org.gnome.Nautilus, and '
                                                           'printed nothing')),
            'takes its bus name': (took, None),
            'runs without its bus name': ('import time\ntime.sleep(60)', (AssertionError, 'neither ended nor took')),
            'not installed': (None, None),
        }
        for name, (standin, outcome) in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                portals, services = os.path.join(tmp, 'portals'), os.path.join(tmp, 'services')
                os.makedirs(portals)
                os.makedirs(services)
                open(os.path.join(portals, 'gnome.portal'), 'w').close()
                started = os.path.join(tmp, 'started')
                if standin is not None:
                    script = os.path.join(tmp, 'nautilus')
                    with open(script, 'w') as f:
                        f.write('#!/usr/bin/python3\nimport os\nopen(%r, "w").write(str(os.getpid()))\n%s\n'
                                % (started, standin))
                    os.chmod(script, 0o755)
                    with open(os.path.join(services, 'org.gnome.Nautilus.service'), 'w') as f:
                        f.write('[D-BUS Service]\nName=org.gnome.Nautilus\nExec=%s --gapplication-service\n' % script)
                with mock.patch.object(session, 'PORTALS_DIR', portals), \
                        mock.patch.object(session, 'SERVICE_DIRS', [services]), \
                        mock.patch.object(session, 'NAUTILUS_START', 3 if 'without' in name else 60), \
                        mock.patch.object(session, 'installed_version', return_value='1.16.0-2'):
                    if outcome is None:
                        session.Session(desktop='GNOME', backend='gnome', display=False, accessibility=False).stop()
                    else:
                        with self.assertRaises(outcome[0]) as raised:
                            session.Session(desktop='GNOME', backend='gnome', display=False, accessibility=False)
                        self.assertIn(outcome[1], str(raised.exception))
                self.assertEqual(os.path.exists(started), standin is not None)
                if standin is not None:
                    with open(started) as f:
                        pid = int(f.read())
                    self.assertFalse(os.path.exists('/proc/%d' % pid) and open('/proc/%d/stat' % pid).read().split()[2]
                                     != 'Z', 'the stand-in still runs')


SCENE = '''Weston scene graph at 391.432854601:

Output 0 (headless):
\tposition: (0, 0) -> (1280, 1024)

Layer 3 (pos 0x80000000):
\tView 0 (role (null), PID 15545, surface ID 15, panel for output headless, 0x55c56dd3e910):
\t\tposition: (0, 0) -> (1280, 32)

Layer 5 (pos 0x50000000):
%s
Layer 6 (pos 0x2):
\tView 0 (role (null), PID 15545, surface ID 16, background for output headless, 0x55c56dd3f000):
'''
HARNESS_VIEW = "\tView 0 (role xdg_toplevel, PID 300, surface ID 7, top-level window 'File Dialog Test V1' of " \
               "file-dialog-test, 0x55c56dd47190):\n"
DIALOG_VIEW = "\tView 1 (role xdg_toplevel, PID 301, surface ID 9, top-level window 'Test2, with a comma' of " \
              "xdg-desktop-portal-gtk, 0x55c56dd47c00):\n"


class NoDialog(unittest.TestCase):
    '''"No dialog" needs the display server's word: on Wayland the
    compositor's views, on X11 the X server's windows, and without either
    it cannot be told.'''

    def test_scene_graph_views(self):
        import session
        # weston 14 (Debian testing), as its dump read on the day
        newer = ("Weston scene graph at 1.0:\n\nLayer 0 (pos 0xffffffff):\n"
                 "\tView comp-1-1 (role none, PID 0, 'desktop shell fade surface'):\n"
                 "Layer 4 (pos 0x80000000):\n"
                 "\tView 2-1-1 (role none, PID 15298, 'panel for output headless'):\n"
                 "Layer 5 (pos 0x50000000):\n"
                 "\tView 19-2-1 (role xdg_toplevel, PID 15664, 'top-level window 'Test4' of file-dialog-test'):\n"
                 "\tView 19-1-1 (role xdg_toplevel, PID 15664, 'top-level window 'File Dialog Test V1' of "
                 "file-dialog-test'):\n")
        # name: the dump, its views
        cases = {
            'weston 10 to 13': (SCENE % (HARNESS_VIEW + DIALOG_VIEW), [
                ('(null)', 15545, '15', 'panel for output headless'),
                ('xdg_toplevel', 300, '7', "top-level window 'File Dialog Test V1' of file-dialog-test"),
                ('xdg_toplevel', 301, '9', "top-level window 'Test2, with a comma' of xdg-desktop-portal-gtk"),
                ('(null)', 15545, '16', 'background for output headless')]),
            'weston 14': (newer, [
                ('none', 0, 'comp-1-1', 'desktop shell fade surface'),
                ('none', 15298, '2-1-1', 'panel for output headless'),
                ('xdg_toplevel', 15664, '19-2-1', "top-level window 'Test4' of file-dialog-test"),
                ('xdg_toplevel', 15664, '19-1-1', "top-level window 'File Dialog Test V1' of file-dialog-test")]),
        }
        for name, (dump, want) in cases.items():
            with self.subTest(name):
                self.assertEqual([(v.role, v.pid, v.surface, v.what) for v in session.scene_views(dump)], want)
        with self.assertRaisesRegex(AssertionError, 'no scene graph'):
            session.scene_views('weston_debug_v1 interface not available\n')
        # A view line of another form is never skipped as no window.
        with self.assertRaisesRegex(AssertionError, 'could not be read'):
            session.scene_views(newer + "\tView 7 (role xdg_toplevel, PID 1, something else):\n")

    def test_check_no_window(self):
        import harness
        import session
        wayland = {'WAYLAND_DISPLAY': 'wayland-fdt'}
        x11 = {'DISPLAY': ':5'}
        # name: session variables, before and after (scene graph views, or X window ids), words of the failure
        cases = {
            'Wayland, nothing new': (wayland, HARNESS_VIEW, HARNESS_VIEW, None),
            'Wayland, a window gone': (wayland, HARNESS_VIEW + DIALOG_VIEW, HARNESS_VIEW, None),
            'Wayland, a window the tree missed': (
                wayland, HARNESS_VIEW, HARNESS_VIEW + DIALOG_VIEW,
                "but the compositor shows top-level window 'Test2, with a comma' of xdg-desktop-portal-gtk "
                '(xdg_toplevel, surface 9) of '),
            'X11, nothing new': (x11, ['11'], ['11'], None),
            'X11, a window the tree missed': (x11, ['11'], ['11', '12'], 'but the X server shows 12 described'),
            'no display server': ({}, None, None, '"no dialog" has no evidence'),
        }
        for name, (variables, before, after, failure) in cases.items():
            shown = [before]

            class Session:
                env = variables

                def views(self):
                    return session.scene_views(SCENE % shown[0])

            class Driver:
                def x_windows(self):
                    return shown[0] if 'DISPLAY' in variables else None

            h = harness.Harness.__new__(harness.Harness)
            h.session, h.d, h.env, h.pid = Session(), Driver(), dict(variables), 300
            with self.subTest(name), mock.patch.object(h, 'x_describe', lambda w: '%s described' % w):
                if before is None:
                    with self.assertRaisesRegex(AssertionError, failure):
                        h.shown()
                    continue
                earlier = h.shown()
                shown[0] = after
                if failure is None:
                    h.check_no_window(earlier)
                else:
                    with self.assertRaises(AssertionError) as raised:
                        h.check_no_window(earlier)
                    self.assertIn(failure, str(raised.exception))


    def test_none_only_with_the_programs_answer_seen(self):
        """A press with no window is "none" only once the program is seen
        told on the bus that no chooser is there; silence, however long,
        and any other answer fail the step, and a window that comes late,
        also after Qt's stand-in went, is the dialog."""
        import harness
        unknown = {'title': 'Test2', 'error': 'org.freedesktop.DBus.Error.ServiceUnknown', 'handle': None,
                   'response': None, 'member': 'OpenFile'}
        timed_out = dict(unknown, error='org.freedesktop.DBus.Error.TimedOut')
        ended = dict(unknown, error=None, handle='/r/1', response=2)
        still_open = dict(unknown, error=None, handle='/r/1')
        other = dict(unknown, title='Test1')
        ever = 10 ** 6
        # Windows: (first poll, poll it is gone at, seconds after the press it
        # shows from, the window); the stand-in is the harness's own (pid 300).
        stand_in = [(1, 4, 0, 'stand-in')]
        late = [(0, ever, 0.4, 'dialog')]
        # name: windows, calls (seconds after the press they are answered, the
        # call), the program ended, seconds until the dialog can be read,
        # what open() gives: ('dialog', it), ('none', the answer's words) or
        # ('fails', words of its failure)
        cases = {
            'no window, no portal on the bus': (
                [], [(0.05, unknown)], False, 0,
                ('none', 'its OpenFile answered with org.freedesktop.DBus.Error.ServiceUnknown, 0.05 s after')),
            'no window, the bus timed out': ([], [(0.05, timed_out)], False, 0,
                                             ('fails', 'answered with org.freedesktop.DBus.Error.TimedOut: '
                                                       'no dialog\'s doing')),
            'no window, the request ended': ([], [(0.05, ended)], False, 0,
                                             ('fails', 'the portal ended its request with response 2')),
            'no window, the request still open': ([], [(0.05, still_open)], False, 0,
                                                  ('fails', 'its portal request still open')),
            'no window, no call': ([], [], False, 0, ('fails', 'no file-chooser call on the bus')),
            'no window, another dialog\'s call answered': ([], [(0.0, other)], False, 0,
                                                            ('fails', 'no file-chooser call on the bus')),
            'no window, an answer from before the press': ([], [(-1, unknown)], False, 0,
                                                           ('fails', 'no file-chooser call on the bus')),
            'no window, answered, then the program ended': ([], [(0.05, unknown)], True, 0,
                                                            ('fails', 'the harness ended with exit code 3')),
            'a window after the wait for one': (late, [(0.05, still_open)], False, 0, ('dialog', 'dialog')),
            'the stand-in, gone, no portal on the bus': (
                stand_in, [(0.05, unknown)], False, 0,
                ('none', 'its OpenFile answered with org.freedesktop.DBus.Error.ServiceUnknown')),
            'the stand-in, gone, no answer': (stand_in, [], False, 0, ('fails', 'no file-chooser call on the bus')),
            'the stand-in, then a dialog read late': (stand_in + late, [(0.05, still_open)], False, 0.5,
                                                      ('dialog', 'dialog')),
            'the stand-in, staying': ([(0, ever, 0, 'stand-in')], [(0.05, still_open)], False, 0,
                                      ('fails', 'no dialog among the new windows: stand-in')),
            # Qt falling back to another dialog on that answer: its window
            # comes while the program answers the pings.
            'no portal on the bus, then a dialog': ([('ping', 3, 'dialog')], [(0.05, unknown)], False, 0,
                                                    ('dialog', 'dialog')),
            'no portal on the bus, no X window to ping': ([], [(0.05, unknown)], False, 0,
                                                          ('fails', 'no X window to ping')),
        }
        for name, (windows, calls, ended_, readable, want) in cases.items():
            pressed, polls, pinged = [], [0], []

            def press_age():
                return time.monotonic() - pressed[0] if pressed else -1

            class Driver:
                def top_windows(self):
                    if pressed:
                        polls[0] += 1
                    # A window by polls and time, or ('ping', N, w): shown once the
                    # program answered N pings (it acted on what came before).
                    return [((300 if w[-1] == 'stand-in' else 301, w[-1]), 'app of %s' % w[-1], w[-1])
                            for w in windows if pressed and (
                                len(pinged) >= w[1] if w[0] == 'ping'
                                else w[0] <= polls[0] < w[1] and press_age() >= w[2])]

                def describe(self, w):
                    return w

            class Requests:
                def count(self):
                    return len(self.calls())

                def calls(self, title=None, since=0):
                    seen = [dict(c, **{'answered at': pressed[0] + t if pressed else None})
                            for t, c in calls if press_age() >= t][since:]
                    return [c for c in seen if title is None or c['title'] == title]

            class Session:
                env = {'DISPLAY': ':5'}

                def requests(self):
                    return Requests()

            class Proc:
                returncode = 3

                def poll(self):
                    return 3 if ended_ else None

            def identify(d, pid, app, w, caption):
                if w == 'dialog' and press_age() < readable:
                    raise RuntimeError('still being built')
                return w if w == 'dialog' else None

            h = harness.Harness.__new__(harness.Harness)
            h.session, h.d, h.pid, h.proc, h.env = Session(), Driver(), 300, Proc(), {}
            h.x_window = None if 'no X window' in name else 7

            def ping(env, window):
                self.assertEqual(window, 7)
                pinged.append(window)
            with self.subTest(name), mock.patch.multiple(harness, NO_DIALOG_WAIT=0.2, IDENTIFY_WAIT=0.2,
                                                         NO_ANSWER_WAIT=2.0, identify=identify, x_ping=ping), \
                    mock.patch.multiple(h, wait_gone=lambda c: None, shown=lambda: {},
                                        check_no_window=lambda before: None, slow_starter=lambda s: None,
                                        press=lambda c: pressed.append(time.monotonic())):
                if want[0] == 'fails':
                    with self.assertRaises(AssertionError) as raised:
                        h.open(2)
                    self.assertIn(want[1], str(raised.exception))
                    continue
                opened = h.open(2)
                if want[0] == 'none':
                    self.assertEqual(opened.label(), 'none')
                    self.assertIn(want[1], opened.no_dialog)
                    self.assertEqual(len(pinged), 3)  # the program acted on its answer
                else:
                    self.assertEqual(opened.dialog, want[1])


class Kinds(unittest.TestCase):
    '''A theme's kind exists for each Qt whose build of it the release
    carries, from the archive's facts (which packages, built against which
    Qt core).'''

    def test_a_pending_kind_runs_only_when_asked(self):
        """A new kind is listed (so built into CTest, and recorded) with
        FDT_PENDING=1, or once the expected file holds it."""
        import expected as expected_files
        import kinds
        pending = [k for k, cfg in kinds.KINDS.items() if cfg.get('pending')]
        self.assertTrue(pending)
        # name: FDT_PENDING, whether the expected file holds it, listed
        cases = {'not asked': (None, False, False), 'asked with 0': ('0', False, False),
                 'asked': ('1', False, True), 'accepted': (None, True, True)}
        for name, (value, held, listed) in cases.items():
            env = {k: v for k, v in os.environ.items() if k != 'FDT_PENDING'}
            if value is not None:
                env['FDT_PENDING'] = value
            with self.subTest(name), mock.patch.dict(os.environ, env, clear=True), \
                    mock.patch.object(kinds, 'absent', lambda kind, major=6: None), \
                    mock.patch.object(expected_files, 'holds',
                                      lambda major, section, test=None: held and major == 6 and section in pending):
                self.assertEqual(set(pending) <= set(kinds.kinds(6)), listed)
                self.assertIn('qt', kinds.kinds(6))

    def test_what_the_expected_file_holds(self):
        """expected.holds: a section, and a test of it, only where the file
        for that release and Qt has them."""
        import expected as expected_files
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, 'debian-12-qt6.json'), 'w') as f:
                json.dump({'qt': {'Test1': {'dialog': 'qt'}}, 'portal-gtk': {}}, f)
            # name: Qt, section, test, held
            cases = {'no file for that Qt': (5, 'qt', None, False), 'no such section': (6, 'kde-theme', None, False),
                     'the section': (6, 'qt', None, True), 'an empty section': (6, 'portal-gtk', None, True),
                     'a test it holds': (6, 'qt', 'Test1', True), 'a test it does not': (6, 'qt', 'Test2', False)}
            with mock.patch.object(expected_files, 'FOLDER', folder), \
                    mock.patch.object(expected_files, 'release', lambda: 'debian-12'):
                for name, (major, section, test, held) in cases.items():
                    with self.subTest(name):
                        self.assertEqual(expected_files.holds(major, section, test), held)

    def test_no_such_interface_is_the_portals_own_answer(self):
        import session
        chooser = 'org.freedesktop.portal.FileChooser'
        # name: dbus-send's stderr, whether it says the interface is not there
        cases = {
            'GDBus naming the interface': ('Error org.freedesktop.DBus.Error.InvalidArgs: No such interface '
                                           '\u201corg.freedesktop.portal.FileChooser\u201d', True),
            'no such interface': ('Error org.freedesktop.DBus.Error.UnknownInterface: nope', True),
            'invalid arguments about something else': ('Error org.freedesktop.DBus.Error.InvalidArgs: '
                                                       'No such property \u201cversion\u201d', False),
            'a time-out': ('Error org.freedesktop.DBus.Error.NoReply: Did not receive a reply', False),
            'no error line': ('', False),
        }
        for name, (said, absent) in cases.items():
            with self.subTest(name):
                self.assertEqual(session.no_such_interface(said, chooser), absent)

    def test_platform_themes_by_release(self):
        import kinds
        qt5, qt6 = 'libc6, libqt5core5t64 (>= 5.15.1)', 'libc6, libqt6core6t64 (>= 6.8)'
        # name: {package: (known, Depends)}, {(kind, Qt): package, or words of its absence}, --packages has
        cases = {
            'Debian 12: one build each, for Qt 5': (
                {'plasma5-integration': (False, ''), 'plasma-integration': (True, 'libqt5core5a'),
                 'lxqt-qt5plugin': (False, ''), 'lxqt-qtplugin': (True, 'libqt5core5a')},
                {('kde-theme', 5): 'plasma-integration', ('kde-theme', 6): 'plasma-integration is built for Qt 5 only',
                 ('lxqt-theme', 5): 'lxqt-qtplugin', ('lxqt-theme', 6): 'lxqt-qtplugin is built for Qt 5 only'},
                ['lxqt-qtplugin', 'plasma-integration']),
            'Debian 13: a Qt 5 build apart': (
                {'plasma5-integration': (True, qt5), 'plasma-integration': (True, qt6),
                 'lxqt-qt5plugin': (True, qt5), 'lxqt-qtplugin': (True, qt6)},
                {('kde-theme', 5): 'plasma5-integration', ('kde-theme', 6): 'plasma-integration',
                 ('lxqt-theme', 5): 'lxqt-qt5plugin', ('lxqt-theme', 6): 'lxqt-qtplugin'},
                ['lxqt-qt5plugin', 'lxqt-qtplugin', 'plasma-integration', 'plasma5-integration']),
            'testing: Plasma for Qt 6 only': (
                {'plasma5-integration': (False, ''), 'plasma-integration': (True, qt6),
                 'lxqt-qt5plugin': (True, qt5), 'lxqt-qtplugin': (True, qt6)},
                {('kde-theme', 5): 'plasma5-integration is not in the release; '
                                   'plasma-integration is built for Qt 6 only',
                 ('kde-theme', 6): 'plasma-integration', ('lxqt-theme', 5): 'lxqt-qt5plugin'},
                ['lxqt-qt5plugin', 'lxqt-qtplugin', 'plasma-integration']),
            'no apt lists, Plasma installed for Qt 5': (
                {'plasma5-integration': (None, ''), 'plasma-integration': (True, 'libqt5core5a'),
                 'lxqt-qt5plugin': (None, ''), 'lxqt-qtplugin': (None, '')},
                {('kde-theme', 5): 'plasma-integration', ('lxqt-theme', 5): 'lxqt-qt5plugin',
                 ('lxqt-theme', 6): 'lxqt-qtplugin'},
                ['plasma-integration']),
        }
        for name, (archive, want, listed) in cases.items():
            with self.subTest(name), \
                    mock.patch.object(kinds, 'known', lambda p: archive.get(p, (False, ''))[0]), \
                    mock.patch.object(kinds, 'package_depends', lambda p: archive.get(p, (False, ''))[1]):
                for (kind, major), package in want.items():
                    why = kinds.absent(kind, major)
                    if package in archive:
                        self.assertIsNone(why, (kind, major))
                        self.assertEqual(kinds.Plugin(kind).get(major)[0], package, (kind, major))
                        self.assertIn(kind, kinds.kinds(major))
                    else:
                        self.assertEqual(why, package, (kind, major))
                        self.assertNotIn(kind, kinds.kinds(major))
                        # Run by hand all the same, it fails instead of showing Qt's own dialog.
                        with self.assertRaisesRegex(AssertionError, 'no %s for Qt %d here: ' % (kind, major)):
                            kinds.Plugin(kind).get(major)
                self.assertEqual([p for p in kinds.packages() if p in archive], listed)


class Differences(unittest.TestCase):
    def test_a_changed_entry_is_named(self):
        want = {'Test2': {'shown': {'All': ['a.nmr', 'y.ft4'], 'Pipe': ['y.ft4']}, 'dialog': 'gtk'}}
        got = {'Test2': {'shown': {'All': ['a.nmr', 'y.ft4'], 'Pipe': []}, 'dialog': 'gtk'}}
        self.assertEqual(expected.differences('gtk-theme', want, got),
                         ['gtk-theme / Test2 / shown / Pipe: missing ["y.ft4"]; expected ["y.ft4"], observed []'])

    def test_cells_read_another_way_are_not_compared(self):
        rows = {'dialog': 'gtk', 'read as': 'rows', 'returned order': 'view', 'shown': {'All': ['a.nmr']}}
        # name: the expected Test2, the observed Test2, the lines
        cases = {
            'read alike: compared': (rows, dict(rows, **{'returned order': 'picked'}),
                                     ['gtk-theme / Test2 / returned order: expected "view", observed "picked"']),
            'read another way': (rows, dict(rows, **{'read as': 'copied paths', 'shown': {'All': []}}), [
                'gtk-theme / Test2 / read as: expected "rows", observed "copied paths"',
                'gtk-theme / Test2 / shown: not compared, read as copied paths, the expected value as rows: '
                'expected {"All": ["a.nmr"]}, observed {"All": []}']),
            # The dialog is no reading of the list.
            'the dialog, read another way': (rows, dict(rows, **{'read as': 'copied paths', 'dialog': 'gtk4'}), [
                'gtk-theme / Test2 / dialog: expected "gtk", observed "gtk4"',
                'gtk-theme / Test2 / read as: expected "rows", observed "copied paths"']),
            'an expected file that does not say how': (
                {k: v for k, v in rows.items() if k != 'read as'}, dict(rows, **{'returned order': 'picked'}), [
                    'gtk-theme / Test2 / read as: no expected value, observed "rows"',
                    'gtk-theme / Test2 / returned order: not compared, read as rows, the expected value as (not '
                    'recorded): expected "view", observed "picked"']),
            'a failed cell, however read': (rows, dict(rows, **{'read as': 'copied paths',
                                                                'shown': {'failed': 'timed out'}}), [
                'gtk-theme / Test2 / read as: expected "rows", observed "copied paths"',
                'gtk-theme / Test2 / shown: expected {"All": ["a.nmr"]}, observed {"failed": "timed out"}']),
        }
        for name, (want, got, lines) in cases.items():
            with self.subTest(name):
                self.assertEqual(expected.differences('gtk-theme', {'Test2': want}, {'Test2': got}), lines)

    def test_how_a_list_was_read_is_a_cell(self):
        '''The expected file keeps how each list was read: a run compared
        with a file that does not have it yet differs (and one accept
        writes it); a run that read a list another way differs.'''
        observed = {'Test2': {'dialog': 'gtk4', 'shown': {'All': ['a.nmr']}}}

        def check(read_as):
            results, failed = {'read as': read_as}, False
            try:
                expected.check(self, 6, 'portal-gnome', observed, results)
            except AssertionError:
                failed = True
            self.assertEqual(failed, bool(results['differences']), results['differences'])
            return results['differences']
        with tempfile.TemporaryDirectory() as folder, mock.patch.object(expected, 'FOLDER', folder):
            with open(expected.path(6), 'w') as f:
                f.write(expected.dumps({'portal-gnome': observed}))  # kept before the reading was
            self.assertEqual(check({'Test2': 'copied paths'}),
                             ['portal-gnome / Test2 / read as: no expected value, observed "copied paths"'])
            kept = expected.as_kept(observed, {'Test2': 'copied paths'})
            self.assertEqual(expected.accept(6, {'portal-gnome': kept}, {}),
                             ['portal-gnome / Test2 / read as: (none) -> "copied paths"'])
            self.assertEqual(check({'Test2': 'copied paths'}), [])
            self.assertEqual(check({'Test2': 'rows'}),
                             ['portal-gnome / Test2 / read as: expected "copied paths", observed "rows"'])
            self.assertEqual(check({}), ['portal-gnome / Test2 / read as: expected "copied paths", not observed'])


class Accepting(unittest.TestCase):
    '''What --accept may do to an expected file.'''

    def merge(self, observed, failed_runs=None, **allow):
        return expected.merge(OLD, {'qt': observed}, failed_runs or {}, **allow)

    def test_cases(self):
        same = OLD['qt']
        changed = {'Test1': {'dialog': 'gtk', 'cancel': []}, 'Test2': same['Test2']}
        dropped = {'Test1': {'dialog': 'qt'}, 'Test2': same['Test2']}
        entry_failed = {'Test1': same['Test1'],
                        'Test2': {'shown': {'All': ['a.nmr'], 'Spectrum': {'failed': 'AssertionError: timed out'}}}}
        # The step stopped at its first entry: the second was never read.
        first_entry_failed = {'Test1': same['Test1'],
                              'Test2': {'shown': {'All': {'failed': 'AssertionError: timed out'}}}}
        cell_failed = {'Test1': {'dialog': {'failed': 'AssertionError: no Cancel'}, 'cancel': []},
                       'Test2': same['Test2']}
        # name: observed, failed runs, allow, the Test1/Test2 cells after, changes, refusal kinds
        cases = {
            'the same': (same, {}, {}, OLD['qt'], 0, []),
            'a changed value': (changed, {}, {}, changed, 1, []),
            'a cell not observed is refused': (dropped, {}, {}, OLD['qt'], 0, ['dropped']),
            'a cell not observed, dropping allowed': (dropped, {}, {'allow_dropped': True}, dropped, 1, ['dropped']),
            'a failed entry keeps its old value': (
                entry_failed, {}, {}, {'Test1': same['Test1'],
                                       'Test2': {'shown': {'All': ['a.nmr'], 'Spectrum': ['a.nmr']}}}, 1, []),
            'an entry never read keeps its old value': (first_entry_failed, {}, {}, OLD['qt'], 0, []),
            'a failed cell keeps its old value': (cell_failed, {}, {}, OLD['qt'], 0, []),
            'a failed run is refused': (changed, {'qt': 'step failed'}, {}, OLD['qt'], 0, ['failed']),
            'a failed run, allowed: what it saw is taken': (
                changed, {'qt': 'step failed'}, {'allow_failed': True}, changed, 1, ['failed']),
        }
        for name, (observed, failed_runs, allow, after, n_changes, refused) in cases.items():
            with self.subTest(name):
                data, changes, refusals = self.merge(observed, failed_runs, **allow)
                self.assertEqual(data['qt'], after)
                self.assertEqual(len(changes), n_changes, changes)
                self.assertEqual([what for what, _ in refusals], refused)

    def test_a_kind_that_did_not_run_is_refused(self):
        data, _, refusals = expected.merge(OLD, {}, {})
        self.assertEqual(data, OLD)
        self.assertEqual([what for what, _ in refusals], ['dropped'])

    def test_refused_writes_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            before = expected.FOLDER
            expected.FOLDER = folder
            try:
                with open(expected.path(6, 'debian-12'), 'w') as f:
                    f.write(expected.dumps(OLD))
                with self.assertRaises(expected.NotAccepted) as caught:
                    expected.accept(6, {'qt': {'Test1': {'dialog': 'gtk'}}}, {'qt': 'step failed'}, 'debian-12')
                self.assertIn('the run failed', str(caught.exception))
                with open(expected.path(6, 'debian-12')) as f:
                    self.assertEqual(json.load(f), OLD)
                changes = expected.accept(6, {'qt': dict(OLD['qt'], Test1={'dialog': 'gtk', 'cancel': []})}, {},
                                          'debian-12')
                self.assertEqual(changes, ['qt / Test1 / dialog: "qt" -> "gtk"'])
                with open(expected.path(6, 'debian-12')) as f:
                    self.assertEqual(json.load(f)['qt']['Test1']['dialog'], 'gtk')
            finally:
                expected.FOLDER = before


class ScriptedView(Adapter):
    '''A dialog whose view goes through (seconds from the start, loaded,
    rows[, the file-type entry it names]) steps; no display needed. Every
    pass of wait_view reads one step whole, and each step is read by one
    pass at least, however late the passes come (a loaded machine): a
    step's being missed never decides a case.'''
    view_timeout = 2.5

    def __init__(self, steps, chosen=None):
        self.steps, self.start, self.chosen = steps, time.monotonic(), chosen
        self.at = -1

    def next_pass(self):
        '''Called by a pass's first read: one step on at most, when due.'''
        t = time.monotonic() - self.start
        due = max(i for i, s in enumerate(self.steps) if s[0] <= t)
        self.at = min(due, self.at + 1)

    def loaded(self, folder):
        if self.chosen is None:  # no entry to check: this is the pass's first read
            self.next_pass()
        return (True, '') if self.steps[self.at][1] else (False, 'still listing')

    def shown_files(self):
        return list(self.steps[self.at][2])

    def current_filter(self):
        self.next_pass()
        return self.steps[self.at][3]


class ReadingAView(unittest.TestCase):
    '''An empty view counts only on evidence; a view that never gets there
    fails, saying why.'''
    CASES = {
        # name: steps, before, trust_empty, the rows read or the failure
        'rows that hold still': ([(0, False, []), (0.2, True, ['a']), (0.4, True, ['a', 'b'])], None, False,
                                 ['a', 'b']),
        'emptied after the change': ([(0, True, ['a']), (0.1, True, [])], ['a'], False, []),
        'empty, as it was before the change': ([(0, True, [])], [], False, 'was not seen to change'),
        'empty with nothing before': ([(0, True, [])], None, False, 'was not seen to change'),
        # However long it stays empty: only its process seen reading the folder to its end counts.
        'empty with nothing before, trusted, not traced': ([(0, True, [])], None, True,
                                                           'was not traced while it listed /f'),
        'never loaded': ([(0, False, ['a'])], None, False, 'still listing'),
        # A file-type entry chosen ("B"): rows count only while the dialog names it.
        'the old entry\'s rows until the dialog names the new one': (
            [(0, True, ['a', 'b'], 'A'), (0.5, True, ['b'], 'B')], None, False, ['b'], 'B'),
        'the new entry never named': ([(0, True, ['a'], 'A')], None, False, "names 'A', not 'B'", 'B'),
        'named, then named no more': ([(0, True, ['b'], 'B'), (0.1, True, ['b'], 'A')], None, False,
                                      "names 'A', not 'B'", 'B'),
    }

    def test_holds(self):
        '''How long rows must hold before they count.'''
        cases = {
            # name: steps, before, the entry chosen, rows, no sooner than (s)
            'new rows: held briefly': ([(0, True, ['b'])], ['a'], None, ['b'], 0.3),
            'the rows from before the change: held a second': ([(0, True, ['a'])], ['a'], None, ['a'], 1.0),
            'the entry named, then not, then again: held anew': (
                [(0, True, ['b'], 'B'), (0.2, True, ['b'], 'A'), (0.4, True, ['b'], 'B')], None, 'B', ['b'], 0.7),
        }
        for name, (steps, before, chosen, want, soonest) in cases.items():
            with self.subTest(name):
                view = ScriptedView(steps, chosen)
                self.assertEqual(view.wait_view('/f', before), want)
                self.assertGreaterEqual(time.monotonic() - view.start, soonest)

    def test_set_filter_keeps_the_name_the_dialog_shows(self):
        class Dialog(ScriptedView):
            def choose_filter(self, label):
                self.steps = [(0, True, [], label + ' (*.b)')]
                return label + ' (*.b)'
        dialog = Dialog([(0, True, [], 'A (*.a)')])
        dialog.set_filter('B')
        self.assertEqual(dialog.chosen, 'B (*.b)')

    def test_waits_try_again_after_a_tree_not_read_whole(self):
        from driver import Unreadable
        from session import wait_until
        tries = []

        def settles():
            tries.append(1)
            if len(tries) < 3:
                raise Unreadable('no reply')
            return 'read'
        self.assertEqual(wait_until(settles, 'a read'), 'read')

        def never():
            raise Unreadable('no reply')
        with self.assertRaisesRegex(AssertionError, r'timed out waiting for a read \(last: no reply\)'):
            wait_until(never, 'a read', timeout=0.3)

        def fails():
            raise AssertionError('a real failure')
        with self.assertRaisesRegex(AssertionError, 'a real failure'):
            wait_until(fails, 'a read')

    def test_cases(self):
        for name, (steps, before, trust, want, *chosen) in self.CASES.items():
            with self.subTest(name):
                view = ScriptedView(steps, *chosen)
                if isinstance(want, list):
                    self.assertEqual(view.wait_view('/f', before, trust_empty=trust), want)
                else:
                    with self.assertRaises(AssertionError) as caught:
                        view.wait_view('/f', before, trust_empty=trust)
                    self.assertIn(want, str(caught.exception))



def desktop_run(dialogs, process='harness'):
    '''A desktop run's record: the five tests' dialogs.'''
    return {'observed': {'Test%d' % n: {'dialog': d, 'process': process, 'cancel': []}
                         for n, d in enumerate(dialogs, 1)},
            'desktop': {'versions': {'qt6-gtk-platformtheme': '6.4.2'}, 'place': {},
                        'variables': {'XDG_CURRENT_DESKTOP': 'GNOME'}, 'task packages': 900},
            'portal backends': []}


class Desktops(unittest.TestCase):
    '''What each desktop gives: apt's simulated install read, the page's
    cells, and accepting the runs into the release's expected file.'''

    def test_simulated_install(self):
        import desktops
        lines = '\n'.join([
            'NOTE: This is only a simulation!',
            'Inst libqt6core6 (6.4.2+dfsg-10 Debian:12.8/stable [amd64])',
            'Inst gnome-shell [43.0-1] (43.9-0+deb12u2 Debian:12.8/stable [amd64]) []',  # an upgrade
            'Inst libc6:i386 (2.36-9 Debian:12.8/stable [i386])',
            'Conf libqt6core6 (6.4.2+dfsg-10 Debian:12.8/stable [amd64])'])
        self.assertEqual(desktops.installs(lines),
                         {'libqt6core6': '6.4.2+dfsg-10', 'gnome-shell': '43.9-0+deb12u2', 'libc6': '2.36-9'})

    def write(self, folder, runs):
        os.makedirs(folder)
        with open(os.path.join(folder, 'release.json'), 'w') as f:
            json.dump({'release': 'debian-12', 'versions': [], 'kinds': {}, 'commit': 'c0ffee', 'date': 'today'}, f)
        for name, (status, record) in runs.items():
            write_run(folder, name, status, **record)

    def test_page_and_accept(self):
        sys.path.insert(0, os.path.join(HERE, '..', '..', 'scripts'))
        import desktop_page
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, 'results')
            self.write(folder, {
                'desktop-gnome-qt6': (0, desktop_run(['gtk'] * 5)),
                'desktop-gnome-qt5': (0, desktop_run(['gtk'] * 4 + ['qt'])),
                'desktop-xfce-qt6': (0, desktop_run(['gtk4'] * 5, '/usr/libexec/xdg-desktop-portal-gnome')),
                'desktop-xfce-qt5': (1, dict(desktop_run(['qt'] * 5), **{'failed steps': ['Test1, dialog: boom']})),
            })
            with open(os.path.join(folder, 'desktop-mate-qt6.log'), 'w') as f:
                f.write('not run: no plan of what mate installs\n')
            runs = desktop_page.ReleaseRuns(folder)
            out = os.path.join(tmp, 'desktops.md')
            desktop_page.page(out, [(runs.name, runs.commit, runs.date, runs.observed())])
            with open(out) as f:
                md = f.read()
            for cell in ['| GNOME | `gtk` | Test1, Test2, Test3, Test4: `gtk`; Test5: `qt` |',
                         '| Xfce | `gtk4` in `xdg-desktop-portal-gnome` | `qt` (**run failed**) |',
                         '**Debian 12, Xfce, Qt 5**: step failed: Test1, dialog: boom',
                         # Runs that left nothing are failed runs too, not missing rows.
                         '**Debian 12, MATE, Qt 6**: not run: no plan of what mate installs',
                         '**Debian 12, KDE Plasma, Qt 6**: set-up failed: no record',
                         '`qt6-gtk-platformtheme 6.4.2`', '`XDG_CURRENT_DESKTOP=GNOME`']:
                self.assertIn(cell, md)

            before = expected.FOLDER
            expected.FOLDER = os.path.join(tmp, 'expected')
            try:
                # A failed run is refused unless allowed, and nothing is written.
                cells, failed = runs.sections()
                self.assertIn('xfce-qt5', failed)
                self.assertNotIn('gnome-qt6', failed)
                with self.assertRaises(expected.NotAccepted):
                    expected.accept(None, cells, failed, file=desktop_page.file_of('debian-12'))
                self.assertFalse(os.path.exists(desktop_page.file_of('debian-12')))
                ran = [s for s in cells if s.split('-qt')[0] in ('gnome', 'xfce')]
                expected.accept(None, {s: cells[s] for s in ran}, failed, allow_failed=True,
                                file=desktop_page.file_of('debian-12'))
                kept = desktop_page.ReleaseExpected(desktop_page.file_of('debian-12')).observed()
                self.assertEqual(kept['gnome', 5].cell('Test5', 'dialog'), 'qt')
                self.assertEqual(kept['gnome', 6].cell('decided by', 'installed'), ['qt6-gtk-platformtheme 6.4.2'])
                # A release measured again that left no run is said, never
                # stood in for by its accepted rows; one not tried shows them.
                kept = os.path.join(tmp, 'runs')
                for tried, has_rows, said in (['12'], False, True), ([], True, False):
                    run_sets.write_missing(kept, {t: 'it recorded nothing (no release.json)' for t in tried})
                    with mock.patch.object(sys, 'argv', ['desktop_page.py', 'page', out, kept]):
                        desktop_page.main()
                    with open(out) as f:
                        md = f.read()
                    self.assertEqual('Debian 12, Qt 6 |' in md, has_rows, tried)
                    self.assertEqual('- **Debian 12: measured again, and it recorded nothing' in md, said, tried)
            finally:
                expected.FOLDER = before


class Summary(unittest.TestCase):
    '''The page's first table: which column answers for a desktop, and its
    cells against Qt's own dialog.'''

    # What Qt's own dialog showed under each entry.
    OWN = {'Spectrum': ['a.nmr', 'B.NMR'], 'Bruker Spectrum': ['2rr'], 'NNR Pipe Spectrum': ['y.ft4'],
           'All Formats': ['2rr', 'a.nmr', 'B.NMR', 'y.ft4']}

    def test_cells(self):
        import summary
        own = self.OWN
        cases = [
            # function, arguments, the cell
            (summary.kind_of, ([],), 'qt'),
            (summary.kind_of, (None,), None),  # not read: no column is guessed
            (summary.kind_of, (['libqgtk3.so (qt6-gtk-platformtheme)'],), 'gtk-theme'),
            (summary.kind_of, (['KDEPlasmaPlatformTheme5.so (plasma5-integration)'],), 'kde-theme'),
            (summary.kind_of, (['libqt5ct.so (qt5ct)'],), None),  # no column runs under it
            (summary.shown_as, (['Spectrum (*.nmr)'], ['Spectrum (*.nmr)']), 'in full'),
            (summary.shown_as, (['Spectrum '], ['Spectrum (*.nmr)']), 'names only: `Spectrum␣`'),
            (summary.shown_as, (['Spectrum  (*.nmr *.mat)'], ['Spectrum (*.nmr *.mat )']),
             'in full, spaced its own way: `Spectrum␣␣(*.nmr␣*.mat)`'),
            (summary.shown_as, (['Spectrum  (*.nmr)'], ['Spectrum (*.nmr *.mat )']), 'other patterns: `Spectrum␣␣(*.nmr)`'),
            # Qt's own entries failed: the cell failed, it is no "not measured"
            (summary.shown_as, (['Spectrum '], {'failed': 'boom'}), '**failed**'),
            (summary.shown_as, ({'failed': 'boom'}, ['Spectrum (*.nmr)']), '**failed**'),
            (summary.shown_as, (None, ['Spectrum (*.nmr)']), '–'),
            (summary.shown_as, ([], ['Spectrum (*.nmr)']), '(no entries)'),
            (summary.files_per_entry, (own, own), '✓'),
            (summary.files_per_entry, (dict(own, Spectrum=['B.NMR', 'a.nmr']), own), '✓'),  # another order
            (summary.files_per_entry, (dict(own, Spectrum=['a.nmr'], **{'Bruker Spectrum': ['2rr', 'x']}), own),
             '✗ Spectrum −`B.NMR`; Bruker Spectrum +`x`'),
            (summary.files_per_entry, ({'failed': 'boom'}, own), '**failed**'),
            (summary.files_per_entry, (dict(own, Spectrum={'failed': 'boom'}), own), '**failed**'),
            (summary.files_per_entry, (own, {'failed': 'boom'}), '**failed**'),
            # Qt's own dialog outside its own column: no lists read there
            (summary.files_per_entry, (None, own), '–'),
            (summary.files_per_entry, (dict(own, Spectrum=['a.nmr', 'a.nmr', 'B.NMR']), own),
             '✗ Spectrum listed 2 times, 1 by Qt\'s own'),
            (summary.lists, (own, own, summary.CASE), '✓'),
            (summary.lists, (dict(own, Spectrum=['a.nmr']), own, summary.CASE), '✗ hides `B.NMR`'),
            (summary.lists, (own, dict(own, Spectrum=['a.nmr']), summary.CASE), '✗ lists `B.NMR`'),
            (summary.lists, (dict(own, **{'Bruker Spectrum': []}), own, summary.EXACT_NAME), '✗ hides `2rr`'),
            (summary.lists, ({'Spectrum': {'failed': 'boom'}}, own, summary.CASE), '**failed**'),
            (summary.lists, (None, own, summary.CASE), '–'),
            # an entry the dialog named another in place of: never read as not measured
            (summary.files_per_entry, (dict(own, Spectrum={NAMED_INSTEAD: 'All Formats'}), own),
             '✗ Spectrum not kept: the dialog names `All Formats` instead'),
            (summary.lists, (dict(own, Spectrum={NAMED_INSTEAD: 'All Formats'}), own, summary.CASE),
             '✗ not kept: the dialog names `All Formats` instead'),
            (summary.files_per_entry, (own, dict(own, Spectrum={NAMED_INSTEAD: 'All Formats'})),
             '✗ Spectrum in Qt\'s own dialog not kept: the dialog names `All Formats` instead'),
            (summary.awkward, (Cells(exact='yes'), 'gtk', 'harness'), '✓'),
            # a name that came back changed: its marks as the page's text, never the raw characters
            (summary.awkward, (Cells(exact='no: <U+202E>evil.nmr came back as evil.nmr; peak list.nmr not listed'),
                               'gtk', 'harness'),
             '✗ `<U+202E>evil.nmr came back as evil.nmr`; `peak list.nmr not listed`'),
            (summary.awkward, (Cells(exact='no: a\u200bb.nmr came back as nothing'), 'gtk', 'harness'),
             '✗ `a<U+200B>b.nmr came back as nothing`'),
            (summary.awkward, (Cells(exact={'failed': 'not observed: boom'}), 'gtk', 'harness'), '**failed**'),
            (summary.awkward, (Cells(), 'gtk', 'harness'), '**failed**: nothing recorded'),
            # an outcome the cell has no mark for: as observed, not as a difference
            (summary.awkward, (Cells(exact='two of four'), 'gtk', 'harness'), 'as observed: `two of four`'),
            # picked in an opening that showed another dialog: not the row's
            (summary.awkward, (Cells(dialog='qt', exact='yes'), 'gtk', 'harness'), 'other dialog there: `qt`'),
            (summary.awkward, (Cells(dialog={'failed': 'no window'}, exact='yes'), 'gtk', 'harness'), '**failed**'),
            (page_cells.marked, ('\u202eevil.nmr a\u200bb\nc',), '<U+202E>evil.nmr a<U+200B>b<U+000A>c'),
            (page_cells.text, (['\u202eevil.nmr'],), '`<U+202E>evil.nmr`'),
        ]
        for function, args, want in cases:
            with self.subTest('%s%r' % (function.__name__, args)):
                self.assertEqual(function(*args), want)

    def test_a_sandboxed_row_says_what_it_did_not_measure(self):
        import summary
        own = self.OWN
        sandboxed = Recorded({('Test2', 'dialog'): 'gtk', ('Test2', 'process'): '/usr/libexec/xdg-desktop-portal-gtk',
                              ('Test2', 'filters'): ['Spectrum '], ('Test2', 'shown'): dict(own, Spectrum=['a.nmr']),
                              ('awkward names', 'dialog'): 'gtk', ('awkward names', 'exact'): 'yes'})
        self.assertEqual(summary.sandboxed_cells(sandboxed, self.own()), [
            '`gtk` in `xdg-desktop-portal-gtk`', '–', '–', 'names only: `Spectrum␣`', '✗ Spectrum −`B.NMR`',
            '✗ hides `B.NMR`', '✓', '–', '✓', '–', '–'])
        # Its Test 2 failed: no dialog to match a cell to, said in every cell.
        failed = Recorded({('Test2', 'dialog'): {'failed': 'no window'}})
        self.assertEqual(summary.sandboxed_cells(failed, self.own())[1:], ['**failed**'] * 10)

    def own(self, cells=()):
        '''Qt's own run: Qt's own dialog in Test 2, with these cells over it.'''
        return Recorded({('Test2', 'dialog'): 'qt', ('Test2', 'process'): 'harness',
                         ('Test2', 'filters'): ['Spectrum (*.nmr)'], ('Test2', 'shown'): self.OWN, **dict(cells)})

    def test_undecodable(self):
        import summary
        two = ['caf\\xe8.nmr', 'caf\\xe9.nmr']
        # name: the not-UTF-8 opening's cells, the summary's cell
        cases = {
            'not listed': ({'listed': []}, 'not listed'),
            'refused': ({'listed': two, 'refused': 'Open stayed disabled'}, 'refused'),
            'returned, open nothing': ({'listed': two, 'returned': ['caf\ufffd.nmr'] * 2,
                                        'opens': ['no: No such file or directory'] * 2}, 'returned, open nothing'),
            # no mark for it: what was observed, never "not measured"
            'returned, each opens a file': (
                {'listed': two, 'returned': two, 'told apart': 'yes', 'opens': ['yes: café.nmr', 'yes: cafè.nmr']},
                'as observed: listed as `caf\\xe8.nmr` `caf\\xe9.nmr`; returned `caf\\xe8.nmr` `caf\\xe9.nmr`; '
                'told apart yes; opens `yes: café.nmr` `yes: cafè.nmr`'),
            'the list failed': ({'listed': {'failed': 'timed out'}}, '**failed**'),
            'listed, then the pick failed': ({'listed': two, 'returned': {'failed': 'no Open'}}, '**failed**'),
            'nothing recorded': ({}, '**failed**: nothing recorded'),
            # the opening is its own: its dialog is not the row's
            'another dialog opened': ({'dialog': 'qt', 'listed': []},
                                      'other dialog there: `qt` in `xdg-desktop-portal-gtk`'),
            'the same dialog in another process': ({'process': 'harness', 'listed': []},
                                                   'other dialog there: `gtk`'),
            'no dialog recorded': ({'dialog': None, 'listed': []}, '**failed**: its dialog not recorded'),
        }
        for name, (cells, want) in cases.items():
            with self.subTest(name):
                cells = dict({'dialog': 'gtk', 'process': '/usr/libexec/xdg-desktop-portal-gtk'}, **cells)
                run = Recorded({('not UTF-8', f): v for f, v in cells.items()})
                self.assertEqual(summary.undecodable(run, 'gtk', '/usr/libexec/xdg-desktop-portal-gtk'), want)

    def test_row_cells_come_from_the_rows_dialog(self):
        '''Each cell is read from the opening that measured it, and shown as
        the row's only where that opening showed the row's dialog.'''
        import summary
        own = self.OWN
        gtk = {('Test1', 'dialog'): 'gtk', ('Test1', 'process'): 'harness',
               ('Test2', 'dialog'): 'gtk', ('Test2', 'process'): 'harness', ('Test2', 'start folder'): 'the fixture',
               ('Test2', 'filters'): ['Spectrum (*.nmr)'], ('Test2', 'shown'): own,
               ('Test2', 'returned order'): 'picked', ('awkward names', 'dialog'): 'gtk',
               ('awkward names', 'exact'): 'yes', ('not UTF-8', 'dialog'): 'gtk', ('not UTF-8', 'listed'): [],
               ('Test2, folder given', 'dialog'): 'gtk', ('Test2, folder given', 'process'): 'harness',
               ('Test2, folder given', 'start folder'): 'the folder given'}
        same = ['`gtk`', '`the fixture`', '`the folder given`', 'in full', '✓', '✓', '✓', '`picked`', '✓', 'not listed',
                '0.50 s']
        other = 'other dialog there: `qt`'
        # name: the run's cells over gtk's, Qt's own run's over its own, the cells that change
        cases = {
            'every opening the row\'s': ({}, {}, {}),
            'Test 1 showed another dialog: no time of the row\'s': (
                {('Test1', 'dialog'): 'qt'}, {}, {10: other}),
            'Test 1 failed': ({('Test1', 'dialog'): {'failed': 'no window'}}, {}, {10: '**failed**'}),
            'Test 2\'s second opening showed another dialog': (
                {('Test2', 'dialog again'): 'qt'}, {}, {4: other, 5: other, 6: other, 7: other}),
            'the awkward names\' and not UTF-8 openings showed another': (
                {('awkward names', 'dialog'): 'qt', ('not UTF-8', 'dialog'): 'qt'}, {}, {8: other, 9: other}),
            'the opening given a folder showed another dialog': ({('Test2, folder given', 'dialog'): 'qt'}, {},
                                                                 {2: other}),
            'the opening given a folder recorded no dialog': (
                {('Test2, folder given', 'dialog'): None}, {}, {2: '**failed**: its dialog not recorded'}),
            'a run older than the test given a folder': (
                {('Test2, folder given', f): None for f in ('dialog', 'process', 'start folder')}, {}, {2: '–'}),
            'a failed step is no "not measured"': (
                {('Test2', 'start folder'): {'failed': 'timed out'}, ('Test2', 'returned order'): {'failed': 'x'},
                 ('Test2, folder given', 'start folder'): {'failed': 'y'}},
                {}, {1: '**failed**', 2: '**failed**', 7: '**failed**'}),
            # Qt's own dialog outside its own column: its lists are read there
            'no lists read here': ({('Test2', 'shown'): None, ('Test2', 'returned order'): None}, {},
                                   {4: '–', 5: '–', 6: '–', 7: '–'}),
            'Qt\'s own run failed in Test 2': ({}, {('Test2', 'dialog'): {'failed': 'no window'}},
                                              {3: '**failed**', 4: '**failed**', 5: '**failed**', 6: '**failed**'}),
            'Qt\'s own run showed another dialog': (
                {}, {('Test2', 'dialog again'): 'gtk'}, {i: 'Qt\'s own run showed: `gtk`' for i in (3, 4, 5, 6)}),
        }

        class Release:
            def __init__(self, runs):
                self.runs = runs
        for name, (cells, own_cells, changed) in cases.items():
            with self.subTest(name):
                ran = () if name.startswith('a run older') else ('test_c_start_folder',)
                release = Release({('gtk-theme', 6): Recorded({**gtk, **cells}, 0.5, ran),
                                   ('qt', 6): self.own(own_cells)})
                want = [changed.get(i, cell) for i, cell in enumerate(same)]
                self.assertEqual(summary.row_cells(release, 'gtk-theme', 6, 'gtk', 'harness'), want)
        # A row is matched on Test 2's dialog: a run that showed another, or
        # failed, says so in every cell; no run at all is the row's "–".
        failed = {'failed': 'no window'}
        rows = {
            # name: the run's Test 2 dialog, the row's dialog, the cells after the first
            'the run showed another dialog': ('gtk', 'kde', ['other dialog there: `gtk`'] * 10),
            'the run failed in Test 2': (failed, 'gtk', ['**failed**'] * 10),
            'the desktop\'s own reading failed': (failed, failed, ['**failed**'] * 10),
        }
        for name, (shown, row, want) in rows.items():
            with self.subTest(name):
                release.runs['gtk-theme', 6] = Recorded({**gtk, ('Test2', 'dialog'): shown}, 0.5)
                self.assertEqual(summary.row_cells(release, 'gtk-theme', 6, row, 'harness')[1:], want)
        self.assertIsNone(summary.row_cells(release, 'kde-theme', 6, 'kde', 'harness'))


class Recorded:
    '''A run's cells ({(test, field): value}) and the time to Test 1's
    dialog.'''

    def __init__(self, cells, time=None, ran=()):
        self.cells, self.time, self.methods = cells, time, set(ran)

    def cell(self, test, field):
        return self.cells.get((test, field))

    def ran(self, method):
        return method in self.methods

    def timing(self, test, key):
        return self.time if (test, key) == ('Test1', 'dialog window s') else None


class Cells:
    '''A run whose "awkward names" cell holds these fields, its dialog
    `gtk` unless given.'''

    def __init__(self, **fields):
        self.fields = dict({'dialog': 'gtk'}, **fields)

    def cell(self, test, field):
        return self.fields.get(field) if test == 'awkward names' else None


class Acc:
    '''An accessible object of a fake tree; broken: it raises when read,
    as an object of an application that stopped answering does.'''

    def __init__(self, role, name='', kids=(), broken=False):
        self.role, self.name, self.kids, self.broken = role, name, list(kids), broken

    def check(self):
        if self.broken:
            raise RuntimeError('no reply')

    def get_role(self):
        self.check()
        return self.role

    def get_name(self):
        self.check()
        return self.name

    def get_child_count(self):
        self.check()
        return len(self.kids)

    def get_child_at_index(self, i):
        return self.kids[i]


class ReadingATree(unittest.TestCase):
    '''What cannot be read is never taken for absent: a find that comes
    back empty over a tree not read whole cannot tell "no such object",
    and a list read for the record is read whole or not at all.'''

    def driver(self):
        from driver import Driver
        d = Driver.__new__(Driver)
        d.Atspi = type('Atspi', (), {'role_get_name': staticmethod(lambda r: r)})
        return d

    def tree(self, *kids):
        return Acc('window', 'Test2', kids)

    def test_has(self):
        from driver import Unreadable
        button = Acc('button', 'Open')
        cases = {
            # name: the tree, the answer (or Unreadable)
            'found': (self.tree(Acc('panel', kids=[button])), True),
            'found beside a broken object': (self.tree(Acc('panel', broken=True), button), True),
            'absent from a tree read whole': (self.tree(Acc('panel', kids=[Acc('label')])), False),
            'not found, part of the tree unread': (self.tree(Acc('panel', broken=True)), Unreadable),
            # The application gives no object for it: nothing is there.
            'absent, a child given as none': (self.tree(Acc('panel', kids=[None])), False),
        }
        d = self.driver()
        for name, (root, want) in cases.items():
            with self.subTest(name):
                if want is Unreadable:
                    with self.assertRaises(Unreadable):
                        d.has(root, 'button', 'Open')
                else:
                    self.assertEqual(d.has(root, 'button', 'Open'), want)

    def test_lists_read_whole(self):
        from driver import Unreadable
        d = self.driver()
        items = [Acc('item', 'A'), Acc('item', 'B')]
        self.assertEqual([i.name for i in d.find_all(self.tree(*items), 'item', strict=True)], ['A', 'B'])
        self.assertEqual([i.name for i in d.children(Acc('list', kids=items), strict=True)], ['A', 'B'])
        broken = [Acc('item', 'A'), Acc('item', broken=True), Acc('item', 'C')]
        # Read loosely, a broken item is passed over; strictly, the list fails.
        self.assertEqual([i.name for i in d.find_all(self.tree(*broken), 'item')], ['A', 'C'])
        with self.assertRaises(Unreadable):
            d.find_all(self.tree(*broken), 'item', strict=True)
        with self.assertRaises(Unreadable):
            d.children(Acc('list', kids=[items[0], None]), strict=True)



class SandboxNeighbours(unittest.TestCase):
    '''Where a sandboxed program given a path for 1r looks for its
    neighbours: beside that path, so that what the portal hands back decides
    whether they can be read.'''

    def test_looked_for(self):
        import sandbox
        cases = {
            # name: the path returned for 1r; where procs and acqus are looked for
            # no dataset's root above a document of 1r alone
            "a document of 1r alone": ('/run/user/1000/doc/1a2b3c4d/1r', '/run/user/1000/doc/1a2b3c4d/procs', None),
            "a name ending like 1r's": ('/run/user/1000/doc/9f/x1r', '/run/user/1000/doc/9f/procs', None),
            "1r's own path": ('/home/u/data/spectrum/pdata/1/1r',
                              '/home/u/data/spectrum/pdata/1/procs', '/home/u/data/spectrum/acqus'),
            "the folder exported whole": ('/run/user/1000/doc/5e6f/spectrum/pdata/1/1r',
                                          '/run/user/1000/doc/5e6f/spectrum/pdata/1/procs',
                                          '/run/user/1000/doc/5e6f/spectrum/acqus'),
        }
        for name, (returned, procs, acqus) in cases.items():
            with self.subTest(name):
                where = {'procs': procs, **({'acqus': acqus} if acqus else {})}
                self.assertEqual(sandbox.looked_for(returned, ('procs', 'acqus')), where)
                self.assertEqual(sandbox.looked_for(returned, ('procs',)), {'procs': procs})


class FlatpakSetUp(unittest.TestCase):
    '''The sandboxed runs' set-up against a stand-in flatpak: it answers
    only the question asked as the document portal asks it.'''

    def standin(self, question, out, err='', status=0):
        import sandbox
        folder = tempfile.mkdtemp(prefix='fdt-flatpak-')
        self.addCleanup(subprocess.run, ['rm', '-rf', folder])
        with open(os.path.join(folder, 'flatpak'), 'w') as f:
            f.write('#!/bin/sh\n[ "$*" = %s ] || { echo "asked: $*" >&2; exit 2; }\n'
                    'printf %%s %s; printf %%s %s >&2; exit %d\n'
                    % (*map(shlex.quote, (question, out, err)), status))
        os.chmod(os.path.join(folder, 'flatpak'), 0o755)
        return sandbox, mock.patch.dict(os.environ, PATH=folder + os.pathsep + os.environ['PATH'])

    def test_file_access(self):
        # name: stand-in's stdout, stderr, exit status; the answer, or what the failure names
        cases = {
            'hidden': ('hidden\n', '', 0, 'hidden'),
            'the folder given read-only': ('read-only\n', '', 0, 'read-only'),
            'two branches installed': ('', 'error: Multiple branches available for org.filedialogtest.'
                                       'FileDialogTest, you must specify one of: qt5, qt6\n', 1,
                                       Missing('Multiple branches available')),
            'an answer flatpak never gives': ('yes\n', '', 0, Missing('yes')),
        }
        for name, (out, err, status, answer) in cases.items():
            sandbox, path = self.standin('info --file-access=/home/u/1r org.filedialogtest.FileDialogTest',
                                         out, err, status)
            with self.subTest(name), path:
                if isinstance(answer, Missing):
                    with self.assertRaisesRegex(Missing, str(answer)):
                        sandbox.file_access('/inst', '/home/u/1r')
                else:
                    self.assertEqual(sandbox.file_access('/inst', '/home/u/1r'), answer)

    def test_one_branch(self):
        app = 'org.filedialogtest.FileDialogTest'
        # name: installed (application, branch) rows; what the failure names, None if none
        cases = {
            'qt6 alone': ([(app, 'qt6')], None),
            'another app beside': ([('org.example.Other', 'qt5'), (app, 'qt6')], None),
            'both branches': ([(app, 'qt5'), (app, 'qt6')], 'qt5, qt6'),
            'the other branch': ([(app, 'qt5')], 'holds qt5 of'),
            'no branch': ([], 'no branch'),
        }
        for name, (rows, named) in cases.items():
            sandbox, path = self.standin('--user list --app --columns=application,branch',
                                         ''.join('%s\t%s\n' % row for row in rows))
            with self.subTest(name), path:
                if named is None:
                    sandbox.require_one_branch('/inst', 6)
                else:
                    with self.assertRaisesRegex(Missing, named):
                        sandbox.require_one_branch('/inst', 6)


class EntryDialog(Adapter):
    '''A stand-in dialog that lists lists[entry] under each file-type entry
    at once; an entry in never_loads is never loaded; one chosen in
    instead names instead[entry].'''
    view_timeout = 0.6

    def __init__(self, lists, never_loads=(), instead=None):
        self.lists, self.never_loads, self.instead = lists, never_loads, instead or {}
        self.now, self.chosen_in_turn = None, []

    def filters(self):
        return list(self.lists)

    def choose_filter(self, label):
        self.now = self.instead.get(label, label)
        self.chosen_in_turn.append(label)
        return label

    def current_filter(self):
        return self.now

    def loaded(self, folder):
        return (False, 'still listing') if self.now in self.never_loads else (True, '')

    def shown_files(self):
        return list(self.lists[self.now])


class SharedReadings(unittest.TestCase):
    '''The reading loop and the awkward names' picks that the sandboxed and
    the unsandboxed tests share (readings.py).'''
    LISTS = {'Spectrum': ['B.NMR', 'a.nmr'], 'Bruker Spectrum': ['2rr'], 'NNR Pipe Spectrum': [],
             'All Formats': fixture.FILES}

    def test_files_per_entry(self):
        import readings
        import session
        from record import NAMED_INSTEAD, SHOWN
        everything = fixture.ENTRIES[:-1]  # the catch-all last
        cases = {
            # name: the entries never loaded, what is read, the entry the
            # last note names, the failure (or None)
            # An empty view (NNR) counts: seen to become empty from the catch-all's.
            'each entry coming from the catch-all': ((), dict(self.LISTS), fixture.ALL, None),
            'an entry never loaded fails there, those before it stand': (
                ('Bruker Spectrum',), {'Spectrum': self.LISTS['Spectrum']}, 'Bruker Spectrum', 'still listing'),
            # A dialog that, told to choose an entry, names the catch-all again.
            'an entry that names the catch-all instead: so recorded, the rest read': (
                (), dict(self.LISTS, **{'Bruker Spectrum': {NAMED_INSTEAD: fixture.ALL}}), fixture.ALL, None,
                {'Bruker Spectrum': fixture.ALL}),
        }
        for name, (never, want, last_note, failure, *instead) in cases.items():
            with self.subTest(name), mock.patch('adapters.base.wait_until', functools.partial(
                    session.wait_until, timeout=0.3)):
                dialog, shown, notes = EntryDialog(self.LISTS, never, *instead), {}, []
                if failure is None:
                    view = readings.files_per_entry(dialog, '/f', shown, lambda *path: notes.append(path))
                    self.assertEqual(view, self.LISTS[fixture.ALL])
                    turn = [fixture.ALL]
                    for entry in everything:
                        # An entry the dialog names another for: chosen again, coming from another.
                        turn += [entry, fixture.ENTRIES[0], entry] if instead and entry in instead[0] else [entry]
                        turn += [fixture.ALL]
                    self.assertEqual(dialog.chosen_in_turn, turn)
                else:
                    with self.assertRaisesRegex(AssertionError, failure):
                        readings.files_per_entry(dialog, '/f', shown, lambda *path: notes.append(path))
                self.assertEqual(shown, want)
                self.assertEqual(notes[-1], (SHOWN, last_note))

    def test_awkward_picks(self):
        '''A name missing from a view read whole is "not listed": the
        dialog cancelled, the names after it still picked.'''
        import readings
        from harness import cancel_lines, header
        rtl, zero = '\u202eevil.nmr', 'a\u200bb.nmr'
        every = list(fixture.AWKWARD)
        cases = {
            # name: the view, what a pick returns for a name (None: itself),
            # exact, what came back, the names not listed
            # The override dropped from the row: the row is still its file's.
            'each listed, each back as itself': ([n.replace('\u202e', '') for n in every], {}, 'yes',
                                                 list(fixture.AWKWARD.values()), []),
            'one missing from the view': ([n for n in every if n != zero], {}, 'no: a<U+200B>b.nmr not listed',
                                          [v for n, v in fixture.AWKWARD.items() if n != zero], [zero]),
            # the view read again once the folder was read whole shows it
            'one late in the view': ([n for n in every if n != zero], {}, 'yes',
                                     list(fixture.AWKWARD.values()), []),
            'one missing, no sign of the listing\'s end': ([n for n in every if n != zero], {}, AssertionError,
                                                          'cannot tell', None),
            'one back changed': (every, {rtl: 'evil.nmr'}, 'no: <U+202E>evil.nmr came back as evil.nmr',
                                 [fixture.AWKWARD[n] if n != rtl else 'evil.nmr' for n in every], []),
            'two rows alike': (every + ['peak list.nmr'], {}, AssertionError, "2 rows for 'peak list.nmr'", None),
        }
        for name, (view, changed, exact, returned, not_listed) in cases.items():
            with self.subTest(name):
                log, broken, cancelled = [], [], []

                class Picked:
                    current = view  # the view last read

                    def label(self):
                        return 'qt'

                    def pick_rows(self, rows):
                        shown = self.current[rows[0]]
                        picked = next(n for n in every if fixture.visible(n) == fixture.visible(shown))
                        log[:] = [header(2), '/a/' + changed.get(picked, fixture.AWKWARD[picked])]

                    def cancel(self):
                        cancelled.append(1)
                        log[:] = cancel_lines(2)

                    def view_once_listed(self):
                        if name == 'one late in the view':
                            self.current = every
                            return every
                        if exact is AssertionError:
                            raise AssertionError('cannot tell a name missing from the view from one not shown yet')
                        return view
                picks = readings.AwkwardPicks(lambda: (Picked(), view), lambda: list(log),
                                              lambda ok, what: ok or broken.append(what), os.path.basename)
                if exact is AssertionError:
                    with self.assertRaisesRegex(AssertionError, returned):
                        picks.run(lambda *path: None)
                    continue
                self.assertTrue(picks.run(lambda *path: None))
                self.assertEqual(picks.exact(), exact)
                self.assertEqual(picks.returned, returned)
                self.assertEqual([fixture.AWKWARD[n] for n in not_listed],
                                 [n for n, got in picks.logs.items() if got is None])
                self.assertEqual(len(cancelled), len(not_listed))
                self.assertEqual(broken, [])

    def test_no_dialog_picks_nothing(self):
        import readings
        picks = readings.AwkwardPicks(lambda: (None, None), lambda: self.fail('no log to read'),
                                      lambda ok, what: self.fail(what), os.path.basename)
        self.assertFalse(picks.run(lambda *path: None))
        self.assertEqual((picks.returned, picks.logs), ([], {}))

    def test_a_later_opening_of_another_dialog_fails(self):
        '''The openings share one dialog cell: a later one showing another
        dialog, or none, is a failed step, not results credited to the first.'''
        import readings
        from harness import header

        class Shown:
            def __init__(self, label):
                self._label = label

            def label(self):
                return self._label

            def pick_rows(self, rows):
                log[:] = [header(2), '/a/' + fixture.AWKWARD[view[rows[0]]]]
        view = list(fixture.AWKWARD)
        for later, why in (('gtk', 'showed gtk, the first qt'), (None, 'showed none, the first qt')):
            with self.subTest(later=later):
                log = []
                openings = iter([Shown('qt')] + [Shown(later) if later else None] * 3)
                picks = readings.AwkwardPicks(lambda: (lambda d: (d, view if d else None))(next(openings)),
                                              lambda: list(log), lambda ok, what: None, os.path.basename)
                noted = []
                with self.assertRaisesRegex(AssertionError, why):
                    picks.run(lambda *path: noted.append(path))
                self.assertEqual(noted[-1], ('dialog',), 'the failure is the dialog cell\'s')


class AKilledProcess(unittest.TestCase):
    '''After a kill, the portal tests read the dialog only once the process
    is seen ended and its bus names released: a wait that runs out is a
    failure, never "ended".'''

    def test_cases(self):
        from driver import wait_ended
        cases = {
            # name: killed, the names it still holds on each look, the
            # evidence or the failure
            'ended, its name released a moment later': (True, [['org.x'], ['org.x']], 'its bus names released'),
            'never ended': (False, [], 'still running 0.3 s after it was killed'),
            'ended, its name kept': (True, [['org.x']] * 1000, 'still owns org.x on the bus'),
        }
        for name, (kill, held, want) in cases.items():
            with self.subTest(name):
                proc = subprocess.Popen(['sleep', '60'])
                self.addCleanup(proc.wait)
                self.addCleanup(proc.kill)
                looks = []

                def owned():
                    looks.append(1)
                    return held[len(looks) - 1] if len(looks) <= len(held) else []
                if kill:
                    proc.kill()
                if want.startswith('its'):
                    # Not reaped: a zombie has ended.
                    self.assertEqual(wait_ended(proc.pid, owned, 'sleep to end', timeout=5),
                                     'process a zombie, ' + want)
                    self.assertEqual(len(looks), len(held) + 1)
                else:
                    with self.assertRaisesRegex(AssertionError, want):
                        wait_ended(proc.pid, owned, 'sleep to end', timeout=0.3)
        proc = subprocess.Popen(['sleep', '60'])
        proc.kill()
        proc.wait()
        self.assertEqual(wait_ended(proc.pid, lambda: [], 'sleep to end'), 'process gone, its bus names released')


if __name__ == '__main__':
    unittest.main(verbosity=2)
