#!/usr/bin/python3
'''The pages written from runs (docs/comparison.md, docs/desktops.md, and
each filter page, DIR/comparison.md) are what the runs kept in the
repository make, byte for byte: each is written again into a temporary
folder from its kept runs alone. A page whose runs the repository does not
hold fails, naming the command that records them, unless NOT_YET_RECORDED
lists it with why: then it must still lack them, and the command is printed.

Then, with stand-in runs made here: a set of runs replaces the kept one
only when complete, and a release asked for that left none is named on the
page and counted as a failure.'''
import glob
import json
import os
import shlex
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
SCRIPTS = os.path.join(ROOT, 'scripts')
# The project's own filter unless a page's runs say otherwise.
for name in ('FDT_FILTER', 'FDT_FILES'):
    os.environ.pop(name, None)
sys.path.insert(0, HERE)
sys.path.insert(0, SCRIPTS)
import comparison  # noqa: E402
import runs as run_sets  # noqa: E402
import expected  # noqa: E402

WRITER = {'comparison': 'comparison.py', 'filter': 'comparison.py', 'desktops': 'desktop_page.py'}


def pages(root=ROOT):
    '''[(page, its kept runs, which page)] of every page written from runs.'''
    out = [(os.path.join(root, 'docs', 'comparison.md'), os.path.join(root, 'docs', 'runs', 'comparison'),
            'comparison'),
           (os.path.join(root, 'docs', 'desktops.md'), os.path.join(root, 'docs', 'runs', 'desktops'), 'desktops')]
    out += [(p, os.path.join(os.path.dirname(p), 'runs'), 'filter')
            for p in sorted(glob.glob(os.path.join(root, 'docs', '*', 'comparison.md')))]
    return out


def between(text, start, end):
    return text.split(start, 1)[1].split(end, 1)[0] if start in text else None


def command(page, which, root=ROOT):
    '''The command that records a page's runs and writes it.'''
    if which == 'comparison':
        return 'scripts/compare.sh, then scripts/compare.sh --testing'
    if which == 'desktops':
        return 'scripts/compare.sh --desktops'
    # The filter and names the page itself shows.
    with open(page, encoding='utf-8') as f:
        md = f.read()
    flt = between(md, '```\n', '\n```')
    names = between(md, 'The fixture folder holds ', ' (and the hidden')
    names = ' '.join(n.strip('`') for n in names.split(', ')) if names else 'NAMES'
    return 'scripts/compare.sh --filter %s --files %s --out %s' % (
        shlex.quote(flt or 'FILTER'), shlex.quote(names), os.path.relpath(os.path.dirname(page), root))


def kept_releases(runs):
    if not os.path.isdir(runs):
        return []
    return sorted(n for n in os.listdir(runs) if os.path.exists(os.path.join(runs, n, 'release.json')))


def rebuilt(page, runs, which, root=ROOT):
    '''What is wrong with a page against its kept runs: [] when it is
    what they make, byte for byte.'''
    shown = os.path.relpath(page, root)
    releases = kept_releases(runs)
    if not releases:
        return ['%s: the repository holds no runs of it (%s/); record them with %s'
                % (shown, os.path.relpath(runs, root), command(page, which, root))]
    problems = []
    env = {k: v for k, v in os.environ.items() if k not in ('FDT_FILTER', 'FDT_FILES')}
    env['PYTHONDONTWRITEBYTECODE'] = '1'
    if which == 'filter':
        with open(os.path.join(runs, releases[0], 'release.json'), encoding='utf-8') as f:
            info = json.load(f)
        if info.get('filter') is None:
            return ['%s: its runs name no filter; record them again with %s' % (shown, command(page, which, root))]
        env.update(FDT_FILTER=info['filter'], FDT_FILES=info['files'])
    if which == 'desktops':
        # A release shown from its accepted file alone has no runs kept.
        for p in sorted(glob.glob(os.path.join(expected.FOLDER, 'desktops-*.json'))):
            short = run_sets.release_short(os.path.basename(p)[len('desktops-'):-len('.json')])
            if short not in releases:
                problems.append('%s: Debian %s is shown from its accepted file, with no runs kept; record them '
                                'with scripts/compare.sh --desktops --release %s' % (shown, short, short))
    with tempfile.TemporaryDirectory() as tmp:
        # The pictures are the repository's, beside the page.
        if os.path.isdir(os.path.join(os.path.dirname(page), 'images')):
            os.symlink(os.path.join(os.path.dirname(page), 'images'), os.path.join(tmp, 'images'))
        out = os.path.join(tmp, os.path.basename(page))
        proc = subprocess.run([sys.executable, os.path.join(SCRIPTS, WRITER[which]), 'page', out, runs],
                              env=env, capture_output=True, text=True, timeout=300)
        if proc.returncode != 0:
            return problems + ['%s: its runs make no page: %s' % (shown, proc.stderr.strip()[-600:])]
        with open(out, 'rb') as f, open(page, 'rb') as g:
            made, committed = f.read(), g.read()
    if made != committed:
        lines = [(a, b) for a, b in zip(made.decode().split('\n'), committed.decode().split('\n')) if a != b]
        first = ('; the first line that differs, written: %r, committed: %r' % lines[0]) if lines else ''
        # Written again from the same runs (a change to the page's code),
        # or the runs recorded again.
        given = ''.join('%s=%s ' % (k, shlex.quote(env[k])) for k in ('FDT_FILTER', 'FDT_FILES') if k in env)
        problems.append('%s differs from the page its kept runs (%s/) make%s; write it again from them with %s'
                        'scripts/%s page %s %s, or record them again with %s'
                        % (shown, os.path.relpath(runs, root), first, given, WRITER[which], shown,
                           os.path.relpath(runs, root), command(page, which, root)))
    return problems


# Pages written before their runs were kept in the repository, each with
# why it has not been recorded again yet. Each must still lack its runs: once
# recorded, it leaves this list and is checked as every other page.
NOT_YET_RECORDED = {}


class Repository(unittest.TestCase):
    def test_every_page_is_its_kept_runs(self):
        for page, runs, which in pages():
            shown = os.path.relpath(page, ROOT)
            with self.subTest(shown):
                if shown in NOT_YET_RECORDED:
                    self.assertEqual(kept_releases(runs), [], '%s now has kept runs: take it out of '
                                     'NOT_YET_RECORDED, so that it is checked' % shown)
                    print('%s: not rebuilt from the repository (%s); record it with %s'
                          % (shown, NOT_YET_RECORDED[shown], command(page, which)), file=sys.stderr)
                    continue
                problems = rebuilt(page, runs, which)
                if problems:
                    self.fail('\n'.join(problems))

    def test_pages_not_yet_recorded_exist(self):
        # A page gone or renamed must not stay excused here.
        listed = {os.path.relpath(page, ROOT) for page, _, _ in pages()}
        self.assertEqual(sorted(set(NOT_YET_RECORDED) - listed), [])


def write_run(folder, name, status, observed=None):
    with open(os.path.join(folder, name + '.json'), 'w') as f:
        json.dump({'observed': observed or {}, 'failed steps': [], 'contract broken': [], 'errors': [],
                   'declared': {}}, f)
    if status is not None:
        with open(os.path.join(folder, name + '.status'), 'w') as f:
            f.write('%d\n' % status)


def results(folder, release='debian-12', dialog='qt', ended=('qt-qt6', 'wayland-qt6', 'wayland-qt5'), info=True):
    '''A stand-in results folder of one release: a run of Qt's own dialog,
    and the Wayland runs; with an exit status for the runs named ended.'''
    os.makedirs(folder)
    if info:
        with open(os.path.join(folder, 'release.json'), 'w') as f:
            json.dump({'release': release, 'versions': [], 'kinds': {'6': ['qt'], '5': []}, 'sandboxed': [],
                       'commit': 'c' * 40, 'date': '2026-12-17 10:00 UTC', 'cores': 2, 'filter': None,
                       'files': None}, f)
    for name in ('qt-qt6', 'wayland-qt6', 'wayland-qt5'):
        write_run(folder, name, 0 if name in ended else None,
                  {'Test1': {'dialog': dialog}} if name == 'qt-qt6' else None)
        with open(os.path.join(folder, name + '.log'), 'w') as f:
            f.write('a run\'s output\nover lines\n')
    return folder


def tree(folder):
    '''{path: bytes} of a folder, to see that it did not change.'''
    out = {}
    for top, _, files in os.walk(folder):
        for n in files:
            with open(os.path.join(top, n), 'rb') as f:
                out[os.path.relpath(os.path.join(top, n), folder)] = f.read()
    return out


class Keeping(unittest.TestCase):
    '''A set of runs replaces the kept one only when complete.'''

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='fdt-pages-')
        self.addCleanup(subprocess.run, ['rm', '-rf', self.tmp])
        self.runs = os.path.join(self.tmp, 'runs')
        self.pictures = os.path.join(self.tmp, 'images')
        os.makedirs(self.pictures)
        for n in ('dialog-debian-12-qt-qt6.png', 'dialog-debian-13-qt-qt6.png'):
            with open(os.path.join(self.pictures, n), 'w') as f:
                f.write('old')
        self.assertTrue(run_sets.keep(results(os.path.join(self.tmp, 'first')), None, self.runs, self.pictures,
                                        '12', 'build-compare/12/*.log'))
        self.kept = tree(self.runs)

    def test_cases(self):
        # name: (the new set's results, kept, what missing.json says of 12)
        cases = {
            'recorded nothing': (dict(info=False, ended=()), False, 'it recorded nothing (no release.json)'),
            'ended half way': (dict(ended=('qt-qt6',)), False,
                               'it did not finish: no exit status of wayland-qt6, wayland-qt5'),
            'another release': (dict(release='debian-13'), False, 'it recorded debian-13, not Debian 12'),
            'complete': (dict(dialog='gtk'), True, None),
        }
        for name, (made, kept, why) in cases.items():
            with self.subTest(name):
                new = results(os.path.join(self.tmp, name), **made)
                shots = os.path.join(self.tmp, name + '-pictures')
                os.makedirs(shots)
                with open(os.path.join(shots, 'dialog-debian-12-gtk-theme-qt6.png'), 'w') as f:
                    f.write('new')
                self.assertEqual(run_sets.keep(new, shots, self.runs, self.pictures, '12', 'LOG'), kept)
                self.assertEqual(run_sets.read_missing(self.runs).get('12'),
                                 None if why is None else why + '; its output: LOG')
                now = tree(self.runs)
                if not kept:
                    now.pop(run_sets.MISSING)
                    self.assertEqual(now, self.kept, 'the kept set changed')
                    self.assertEqual(sorted(os.listdir(self.pictures)),
                                     ['dialog-debian-12-qt-qt6.png', 'dialog-debian-13-qt-qt6.png'])
                    continue
                with open(os.path.join(self.runs, '12', 'qt-qt6.json')) as f:
                    self.assertEqual(json.load(f)['observed'], {'Test1': {'dialog': 'gtk'}})
                # Records and exit statuses, not the runs' output; no
                # folder left from the renaming.
                self.assertEqual(sorted(now), sorted('12/%s' % n for n in os.listdir(new)
                                                     if not n.endswith('.log')))
                # This release's pictures are the new set's; another's stay.
                self.assertEqual(sorted(os.listdir(self.pictures)),
                                 ['dialog-debian-12-gtk-theme-qt6.png', 'dialog-debian-13-qt-qt6.png'])

    def test_the_one_line_why_a_run_never_started_is_kept(self):
        new = results(os.path.join(self.tmp, 'new'))
        for name, text, kept in (('wayland-qt6', 'not run: scripts/flatpak.sh failed\n', True),
                                 ('wayland-qt5', 'not run: but then\nits output\n', False)):
            with open(os.path.join(new, name + '.log'), 'w') as f:
                f.write(text)
        self.assertTrue(run_sets.keep(new, None, self.runs, self.pictures, '12', 'LOG'))
        self.assertEqual(sorted(n for n in os.listdir(os.path.join(self.runs, '12')) if n.endswith('.log')),
                         ['wayland-qt6.log'])


def write_page(out, runs, env=None):
    return subprocess.run([sys.executable, os.path.join(SCRIPTS, 'comparison.py'), 'page', out, runs],
                          capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, PYTHONDONTWRITEBYTECODE='1', **(env or {})))


class Pages(unittest.TestCase):
    '''The comparison page from kept runs: every release asked for named,
    and the page what its runs make.'''

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='fdt-pages-')
        self.addCleanup(subprocess.run, ['rm', '-rf', self.tmp])
        self.docs = os.path.join(self.tmp, 'docs')
        self.runs = os.path.join(self.docs, 'runs', 'comparison')
        self.page = os.path.join(self.docs, 'comparison.md')
        self.assertTrue(run_sets.keep(results(os.path.join(self.tmp, '12')), None, self.runs, None, '12', 'LOG'))

    def md(self):
        proc = write_page(self.page, self.runs)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(self.page, encoding='utf-8') as f:
            return f.read()

    def test_a_release_not_recorded_is_named_and_counted(self):
        # name: (the set made for the release asked for, what the page says, at its top)
        cases = {
            'recorded nothing, none kept': (
                '13', dict(info=False, ended=()),
                '**Debian 13: no column**: it was asked for, and it recorded nothing (no release.json); its output: '
                'build-compare/13.log.', '**Debian 13 not recorded** (said above, with why). The 3 runs shown passed.'),
            'ended half way, the set before kept': (
                '12', dict(ended=('qt-qt6',)),
                '**Debian 12: recorded again, and that recording was not kept**: it did not finish: no exit status '
                'of wayland-qt6, wayland-qt5; its output: build-compare/13.log. Its columns are its runs of '
                '2026-12-17 10:00 UTC.', '**Debian 12 not recorded** (said above, with why).'),
        }
        for name, (short, made, said, top) in cases.items():
            with self.subTest(name):
                self.assertFalse(run_sets.keep(results(os.path.join(self.tmp, name), **made), None, self.runs,
                                                 None, short, 'build-compare/13.log'))
                md = self.md()
                head = md.split('\n## ')[0]
                self.assertIn(said, head)
                self.assertIn(top, head)
                self.assertNotIn('All 3 runs passed', head)
                self.assertIn('Debian 12', head)  # the kept release still shown
                run_sets.write_missing(self.runs, {})
        self.assertIn('All 3 runs passed.', self.md().split('\n## ')[0])

    def test_the_page_is_what_its_runs_make(self):
        self.md()
        self.assertEqual(rebuilt(self.page, self.runs, 'comparison', self.tmp), [])
        # A record changed after the page was written: the page is stale.
        with open(os.path.join(self.runs, '12', 'qt-qt6.json'), 'w') as f:
            json.dump({'observed': {'Test1': {'dialog': 'gtk'}}}, f)
        problems = rebuilt(self.page, self.runs, 'comparison', self.tmp)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn('docs/comparison.md differs from the page its kept runs (docs/runs/comparison/) make', problems[0])
        self.assertIn('write it again from them with scripts/comparison.py page docs/comparison.md '
                      'docs/runs/comparison, or record them again with scripts/compare.sh, then scripts/compare.sh '
                      '--testing', problems[0])

    def test_where_a_dialog_starts_when_given_a_folder(self):
        """The section says when no run was given a folder, and shows each
        test's start folder and what was asked of the portal when one was."""
        def section():
            return between(self.md(), '## Where each dialog starts when the program names a folder',
                           '## What the file-type list shows')
        self.assertIn('No run on this page was given a folder', section())
        path = os.path.join(self.runs, '12', 'qt-qt6.json')
        with open(path) as f:
            record = json.load(f)
        record['declared'] = {'test_c_start_folder': [['Test%d, folder given' % n, 'dialog'] for n in range(1, 6)]}
        record['observed'].update({'Test%d' % n: {'dialog': 'qt', 'process': 'harness'} for n in range(1, 6)})
        record['observed'].update({'Test%d, folder given' % n: {'dialog': 'qt', 'process': 'harness',
                                                                'start folder': 'the folder given'}
                                   for n in range(1, 6)})
        # What each row shows: another dialog named beside its folder, a
        # failed opening alone, "none" with its answer.
        record['observed']['Test2, folder given'] = {'dialog': 'gtk', 'process': 'harness', 'start folder': 'HOME'}
        record['observed']['Test3, folder given'] = {'dialog': {'failed': 'no window'}}
        record['observed']['Test4, folder given'] = {'dialog': 'none'}
        record['observed']['Test5, folder given']['start folder'] = {'failed': 'timed out'}
        with open(path, 'w') as f:
            json.dump(record, f)
        md = section()
        self.assertNotIn('No run on this page was given a folder', md)
        self.assertIn('| Test1 | the folder given |', md)
        self.assertIn('| Test2 | HOME, in `gtk` |', md)
        self.assertIn('| Test3 | **failed** |', md)
        self.assertIn('| Test4 | `none` (an older run', md)
        self.assertIn('| Test5 | **failed**: timed out |', md)
        self.assertIn('| Test1, asked of the portal | – |', md)

    def test_a_page_without_runs_names_its_command(self):
        with open(os.path.join(self.docs, 'comparison.md'), 'w') as f:
            f.write('# One filter\n\n```\nLower (*.nmr);;All (*)\n```\n\nThe fixture folder holds `a.nmr`, `b c`'
                    ' (and the hidden `.x.nmr`)\n')
        filter_page = os.path.join(self.docs, 'spellings', 'comparison.md')
        os.makedirs(os.path.dirname(filter_page))
        os.rename(os.path.join(self.docs, 'comparison.md'), filter_page)
        self.assertEqual(rebuilt(filter_page, os.path.join(self.docs, 'spellings', 'runs'), 'filter', self.tmp), [
            "docs/spellings/comparison.md: the repository holds no runs of it (docs/spellings/runs/); record them "
            "with scripts/compare.sh --filter 'Lower (*.nmr);;All (*)' --files 'a.nmr b c' --out docs/spellings"])

    def test_what_will_change_covers_the_desktops(self):
        '''The desktops' accepted cells are compared like the kinds', but
        for the packages' versions, which change every day.'''
        def desktops(dialog, theme, version):
            return {'about': {'run': {'commit': 'c', 'date': 'd'}}, 'plasma-qt5': {
                'Test1': {'dialog': dialog, 'process': 'harness'},
                'decided by': {'theme loaded': theme, 'installed': ['xdg-desktop-portal ' + version]}}}
        folder = os.path.join(self.tmp, 'expected')
        os.makedirs(folder)
        for name, accepted in (('debian-13', desktops('kde', ['KDEPlasmaPlatformTheme5.so'], '1.20')),
                               ('debian-forky', desktops('qt', [], '1.22'))):
            with open(os.path.join(folder, 'desktops-%s.json' % name), 'w') as f:
                json.dump(accepted, f)
        self.assertTrue(run_sets.keep(results(os.path.join(self.tmp, '13'), release='debian-13'), None, self.runs,
                                        None, '13', 'LOG'))
        testing = results(os.path.join(self.tmp, 'testing'), release='debian-forky')
        with open(os.path.join(testing, 'release.json')) as f:
            info = json.load(f)
        with open(os.path.join(testing, 'release.json'), 'w') as f:
            json.dump(dict(info, testing=True), f)
        self.assertTrue(run_sets.keep(testing, None, self.runs, None, 'testing', 'LOG'))
        with mock.patch.object(expected, 'FOLDER', folder):
            folders, missing = run_sets.kept_sets([self.runs])
            comparison.Page(sorted((run_sets.Release(d) for d in folders), key=run_sets.release_order),
                            self.page, missing).write()
        with open(self.page, encoding='utf-8') as f:
            md = f.read()
        coming = md.split('## What will change in the next release')[1].split('\n## ')[0]
        self.assertIn('- **desktops, KDE Plasma, Qt 5** / Test1 / dialog: 13 kde; testing qt', coming)
        self.assertIn('- **desktops, KDE Plasma, Qt 5** / decided by / theme loaded: 13 '
                      '`KDEPlasmaPlatformTheme5.so`; testing (none)', coming)
        self.assertNotIn('installed', coming)
        # Between the stable releases, one side not accepted is said.
        changed = md.split('## What changed from Debian 12 to Debian 13')[1].split('\n## ')[0]
        self.assertIn('- not compared: no desktops of Debian 12 accepted', changed)

    def test_refused(self):
        # name: (FDT_FILTER given, the runs' missing.json only, what it says)
        cases = {
            'runs of another filter': ({'FDT_FILTER': 'All (*)', 'FDT_FILES': 'a'}, False,
                                       'the runs of debian-12 were made with FDT_FILTER=None'),
            'no release with runs': ({}, True, 'no release has runs in'),
        }
        for name, (env, empty, said) in cases.items():
            with self.subTest(name):
                runs = self.runs
                if empty:
                    runs = os.path.join(self.tmp, 'empty')
                    run_sets.write_missing(runs, {'13': 'it recorded nothing'})
                proc = write_page(self.page, runs, env)
                self.assertNotEqual(proc.returncode, 0)
                self.assertIn(said, proc.stderr)



class Imports(unittest.TestCase):
    def test_no_module_imports_itself_through_others(self):
        '''The instrument's modules and the page writers stand in layers:
        following imports from any of them never leads back to it.'''
        import ast
        # The adapters package by its modules' dotted names, its __init__ as "adapters".
        modules = {}
        for d, package in ((HERE, ''), (os.path.join(HERE, 'adapters'), 'adapters'), (SCRIPTS, '')):
            for p in glob.glob(os.path.join(d, '*.py')):
                base = os.path.splitext(os.path.basename(p))[0]
                if not base.startswith('tst_'):
                    modules[package if base == '__init__' else '.'.join(filter(None, (package, base)))] = p
        imports = {}
        for name, path in modules.items():
            with open(path, encoding='utf-8') as f:
                tree = ast.parse(f.read())
            package = 'adapters' if name.startswith('adapters') else ''
            found = set()
            for node in ast.walk(tree):
                if isinstance(node, ast.Import):
                    found.update(a.name for a in node.names)
                elif isinstance(node, ast.ImportFrom) and node.level:  # from .base import ...; from . import x
                    found.update('%s.%s' % (package, m) for m in ([node.module] if node.module else
                                                                  [a.name for a in node.names]))
                elif isinstance(node, ast.ImportFrom):
                    found.add(node.module)
                    found.update('%s.%s' % (node.module, a.name) for a in node.names)
            imports[name] = found & set(modules)
        self.assertIn('adapters.base', imports['adapters.qt'])
        # scripts/comparison.py -> summary -> ... must never come back.
        self.assertIn('cells', imports['summary'])
        for start in sorted(modules):
            seen, todo, path = set(), [(start, [start])], None
            while todo and path is None:
                name, trail = todo.pop()
                for nxt in sorted(imports[name]):
                    if nxt == start:
                        path = trail + [nxt]
                        break
                    if nxt not in seen:
                        seen.add(nxt)
                        todo.append((nxt, trail + [nxt]))
            self.assertIsNone(path, 'an import circle: %s' % ' -> '.join(path or []))

if __name__ == '__main__':
    unittest.main(verbosity=2)
