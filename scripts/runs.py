#!/usr/bin/python3
'''The runs a page is written from: one results folder per Debian release
(one JSON record per run, its exit status beside it, and release.json
naming the release, its packages and the kinds it ran), what makes a set
of them complete, how a complete set is kept in the repository
(docs/runs/) in place of the one before, and how a release's runs are
accepted into its expected files.'''
import datetime
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'desktop'))
import expected  # noqa: E402
import fixture  # noqa: E402
import kinds as kinds_  # noqa: E402
from cells import plainly  # noqa: E402
from kinds import KINDS, SANDBOXED, kinds, sandboxed  # noqa: E402
from record import EXPECTED_CHECK, NO_DIALOG_ANSWER, unobserved  # noqa: E402

MAJORS = (6, 5)
# Patterns: Debian 13 renamed some libraries (libqt5widgets5t64, libgtk-3-0t64).
PACKAGES = ['libqt6widgets6', 'libqt5widgets5*', 'qt6-gtk-platformtheme', 'qt5-gtk-platformtheme',
            'qt6-xdgdesktopportal-platformtheme', 'qt5-xdgdesktopportal-platformtheme', 'plasma-integration',
            'lxqt-qtplugin', 'libfm-qt*', 'xdg-desktop-portal', 'xdg-desktop-portal-gtk', 'xdg-desktop-portal-kde',
            'xdg-desktop-portal-gnome', 'nautilus', 'xdg-desktop-portal-lxqt', 'libgtk-3-0*', 'libgtk-4-1', 'at-spi2-core',
            'weston']


class Run:
    '''One run's record and exit status; a missing record is a failed run.'''

    def __init__(self, results_dir, name):
        self.name = name
        self.record, self.status = None, None
        self.expected_at = None  # (release, Qt major, section) of its expected file
        path = os.path.join(results_dir, name + '.json')
        if os.path.exists(path):
            with open(path, encoding='utf-8') as f:
                self.record = json.load(f)
        status = os.path.join(results_dir, name + '.status')
        if os.path.exists(status):
            with open(status) as f:
                self.status = int(f.read().strip())

    def errors(self):
        '''What unittest reported, but the comparison with the expected file,
        and a test's closing check that its failed steps and broken
        contract are none (assertEqual's "Lists differ: [...] != []"), when
        the record names each of them already.'''
        r = {} if self.record is None else self.record
        named = r.get('failed steps', []) + r.get('contract broken', [])

        def restates(error):
            # The list's first item, cut short as unittest prints it.
            return (error.startswith('AssertionError: Lists differ: ') and error.endswith('!= []')
                    and any(item[:12] in error for item in named))
        return [e for e in r.get('errors', []) if e['test'] != EXPECTED_CHECK and not restates(e['error'])]

    def failed(self):
        '''Failed in itself: no record, a failed set-up, step, cell or
        contract, an error anywhere in a test, or an exit status that the
        differences from the expected file do not explain. Differing alone
        is no failure: that is what accept is for.'''
        if self.record is None:
            return True
        if self.why(differences=False):
            return True
        if self.status == 0:
            return False
        return not self.differences()

    def differences(self):
        '''What the run found different from its expected file as it ran.'''
        return [] if self.record is None else self.record.get('differences', [])

    def differences_now(self):
        '''The same against the expected file as it is now: once a run is
        accepted, nothing (where it was read, else as it ran).'''
        if self.record is None or self.expected_at is None or 'differences' not in self.record:
            return self.differences()  # never compared: nothing to compare again
        rel, major, section = self.expected_at
        try:
            with open(expected.path(major, rel), encoding='utf-8') as f:
                data = json.load(f)
        except OSError:
            return self.differences()
        if section not in data:
            return self.differences()
        return expected.differences(section, data[section], self.kept())

    def setup_failure(self):
        if self.record is None:
            return 'no record: the run ended before writing one (exit status %s)' % self.status
        if 'set-up' in self.record:
            return self.record['set-up']['failed']
        return None

    def cell(self, test, field):
        if self.setup_failure():
            return {'failed': ('no record' if self.record is None else 'set-up') + ' (see "Runs that failed")'}
        return self.record['observed'].get(test, {}).get(field)

    def observed(self):
        return {} if self.record is None else self.record.get('observed', {})

    def answered_instead(self, test):
        '''What stands for the test's "none": the answer the program was
        seen to have in place of a dialog, as the page says it; a run older
        than that evidence says so.'''
        kept = None if self.record is None else self.record.get(NO_DIALOG_ANSWER)
        if kept is None:
            return 'an older run: no window for 5 s, no answer read'
        answer = kept.get(test)
        if answer is None:
            return 'no answer kept'
        error = re.search(r'answered with [\w.]*?(\w+)(,|$)', answer)
        return 'the bus answered `%s`' % error.group(1) if error else answer

    def ran(self, method):
        '''Whether the run's tests included that test method (it declared
        its cells), so that a cell it lacks is no older run's gap.'''
        return self.record is not None and method in self.record.get('declared', {})

    def kept(self):
        '''The cells as the expected file keeps them: with how each list
        was read.'''
        return expected.as_kept(self.observed(), None if self.record is None else self.record.get('read as'))

    def read_as(self, test):
        '''How the dialog's file list was read in that test: its rows, or
        another way ("copied paths").'''
        return None if self.record is None else self.record.get('read as', {}).get(test)

    def early(self, when):
        '''Which dialog a sandboxed run's Test 2 got, pressed at once or a
        second after the window showed: kept beside the record's cells.'''
        return None if self.record is None else self.record.get('early press', {}).get(when)

    def timing(self, test, key):
        return None if self.record is None else self.record.get('timings', {}).get(test, {}).get(key)

    def why(self, differences=True):
        '''What made the run fail, line by line.'''
        if self.setup_failure():
            return ['set-up failed: ' + self.setup_failure()]
        r = self.record
        lines = ['step failed: ' + s for s in r.get('failed steps', [])]
        lines += ['contract broken: ' + s for s in r.get('contract broken', [])]
        lines += ['%s: %s' % (e['test'], e['error']) for e in self.errors()]
        if 'exit code on close' in r and r['exit code on close'] != 0:
            lines.append('closed by Escape, ' + CLOSED.get(r['exit code on close'], 'the program ended with exit code '
                                                           '%s, not 0' % r['exit code on close']))
        if self.status is None:
            lines.append('no exit status: the run did not end by itself')
        # Also where the run ended before it could say so itself.
        lines += [line for line in ('%s: %s' % cell for cell in unobserved(r)) if line not in lines]
        if not differences:
            return [plainly(line) for line in lines]
        lines += ['differs from the expected file: ' + s for s in self.differences()]
        if not lines:
            lines = ['exit status %s; see its output' % self.status]
        return [plainly(line) for line in lines]


def is_testing(name):
    '''Testing has a codename and no number yet ("debian-forky").'''
    return not name[-1:].isdigit()


def release_label(name, date):
    '''"Debian 13"; testing by its suite, codename and the day it was run,
    as it changes every day.'''
    if is_testing(name):
        return 'Debian testing (%s, %s)' % (name.replace('debian-', ''), date[:10])
    return name.replace('debian-', 'Debian ')


def release_short(name):
    return 'testing' if is_testing(name) else name.replace('debian-', '')


class Release:
    '''One release's results folder.'''

    def __init__(self, results_dir):
        with open(os.path.join(results_dir, 'release.json'), encoding='utf-8') as f:
            info = json.load(f)
        self.name, self.versions = info['release'], info['versions']
        self.commit, self.date = info.get('commit', 'unknown'), info.get('date', 'unknown')
        self.kinds = {int(m): ks for m, ks in info['kinds'].items()}
        # Why a kind did not run here: {(kind, Qt major): reason}.
        self.absent = {(k, int(m)): why for m, ks in info.get('absent', {}).items() for k, why in ks.items()}
        self.testing = info.get('testing', is_testing(self.name))
        self.label, self.short = release_label(self.name, self.date), release_short(self.name)
        self.cores = info.get('cores')
        # The --filter page's filter and names (None: the project's own).
        self.filter, self.files = info.get('filter'), info.get('files')
        self.filter_recorded = 'filter' in info
        self.runs = {(k, m): Run(results_dir, '%s-qt%d' % (k, m)) for m in MAJORS for k in self.kinds.get(m, [])}
        self.wayland = {m: Run(results_dir, 'wayland-qt%d' % m) for m in MAJORS}
        # The sandboxed kinds run Qt 6 only.
        self.sandboxed = {k: Run(results_dir, '%s-qt6' % k) for k in info.get('sandboxed', [])}
        for (k, m), run in self.runs.items():
            run.expected_at = (self.name, m, k)
        for k, run in self.sandboxed.items():
            run.expected_at = (self.name, 6, k)
        for m, run in self.wayland.items():
            run.expected_at = (self.name, m, 'wayland')

    def accounts(self):
        '''The accounts its runs ran as, as their own records name them.'''
        seen = set()
        for run in [*self.runs.values(), *self.wayland.values(), *self.sandboxed.values()]:
            if run.record is None:
                continue
            who = run.record.get('account')
            if who is None:
                seen.add('an account its records do not name')
            elif who['kind'] == 'root':
                seen.add('root')
            else:
                seen.add('an ordinary account (`%s`)' % who['name'])
        return sorted(seen) or ['no recorded run']


def run_names(info):
    '''The runs a release.json announces, each of which leaves an exit
    status once it ended (a --filter run has no Wayland runs).'''
    names = ['%s-qt%s' % (k, m) for m, ks in sorted(info['kinds'].items()) for k in ks]
    if info.get('filter') is None:
        names += ['wayland-qt%d' % m for m in MAJORS]
    return names + ['%s-qt6' % k for k in info.get('sandboxed', [])]


MISSING = 'missing.json'


def read_missing(runs):
    '''{short release name: why it has no new runs} of a kept-runs folder.'''
    path = os.path.join(runs, MISSING)
    if not os.path.exists(path):
        return {}
    with open(path, encoding='utf-8') as f:
        return json.load(f)


def write_missing(runs, missing):
    path = os.path.join(runs, MISSING)
    if not missing:
        if os.path.exists(path):
            os.remove(path)
        return
    os.makedirs(runs, exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        json.dump(missing, f, indent=1, sort_keys=True, ensure_ascii=False)
        f.write('\n')


def incomplete(results, names=run_names):
    '''Why a results folder is not a complete set of runs, or None: every
    run its release.json announces has ended, with an exit status.'''
    path = os.path.join(results, 'release.json')
    if not os.path.exists(path):
        return 'it recorded nothing (no release.json)'
    with open(path, encoding='utf-8') as f:
        info = json.load(f)
    unended = [n for n in names(info) if not os.path.exists(os.path.join(results, n + '.status'))]
    if unended:
        return 'it did not finish: no exit status of %s' % ', '.join(unended)
    return None


def kept_file(folder, name):
    '''Whether a results file is kept: records and exit statuses, and the
    one line that says why a run was never started, not a run's output.'''
    if name.endswith(('.json', '.status')):
        return True
    if not name.endswith('.log'):
        return False
    with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
        lines = f.read().splitlines()
    return len(lines) == 1 and lines[0].startswith('not run:')


def keep(results, pictures, runs, pictures_kept, short, log, names=run_names):
    '''Takes the runs in results into runs/SHORT in place of the kept
    set, only when they are complete; else the kept set stays as it was
    and missing.json says why it was not renewed. Whether they were kept.'''
    why = incomplete(results, names)
    if why is None:
        with open(os.path.join(results, 'release.json'), encoding='utf-8') as f:
            name = json.load(f)['release']
        if release_short(name) != short:
            why = 'it recorded %s, not Debian %s' % (name, short)
    missing = read_missing(runs)
    if why is not None:
        missing[short] = '%s; its output: %s' % (why, log)
        write_missing(runs, missing)
        return False
    target, new, old = (os.path.join(runs, p + short) for p in ('', '.new-', '.old-'))
    for folder in (new, old):
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(new)
    for n in sorted(os.listdir(results)):
        if os.path.isfile(os.path.join(results, n)) and kept_file(results, n):
            shutil.copyfile(os.path.join(results, n), os.path.join(new, n))
    # Renamed in, whole: an interrupted keep leaves the old set or the new.
    if os.path.exists(target):
        os.rename(target, old)
    os.rename(new, target)
    shutil.rmtree(old, ignore_errors=True)
    if pictures is not None:
        # The release's pictures are the new set's, and only those.
        os.makedirs(pictures_kept, exist_ok=True)
        for n in os.listdir(pictures_kept):
            if n.endswith('.png') and '-%s-' % name in n:
                os.remove(os.path.join(pictures_kept, n))
        if os.path.isdir(pictures):
            for n in sorted(os.listdir(pictures)):
                if n.endswith('.png'):
                    shutil.copyfile(os.path.join(pictures, n), os.path.join(pictures_kept, n))
    missing.pop(short, None)
    write_missing(runs, missing)
    return True


def kept_sets(args):
    '''The results folders and the missing releases that folders name:
    each a results folder, or a kept-runs folder of them.'''
    folders, missing = [], {}
    for d in args:
        if os.path.exists(os.path.join(d, 'release.json')):
            folders.append(d)
            continue
        if not os.path.isdir(d):
            sys.exit('comparison.py: no runs in %s' % d)
        folders += sorted(os.path.join(d, n) for n in os.listdir(d)
                          if not n.startswith('.') and os.path.exists(os.path.join(d, n, 'release.json')))
        missing.update(read_missing(d))
    return folders, missing


# What a run's "exit code on close" other than 0 says (see Harness.close).
CLOSED = {'stays': 'the window stayed up',
          None: 'the program was still running when the suite stopped waiting for it'}


def commit():
    '''The commit the runs were made from: FDT_COMMIT in a release root
    (which has the files, not the history), else the work tree's, marked
    when it has uncommitted changes.'''
    if os.environ.get('FDT_COMMIT'):
        return os.environ['FDT_COMMIT']
    top = os.path.join(HERE, '..')
    head = subprocess.run(['git', '-C', top, 'rev-parse', 'HEAD'], capture_output=True, text=True)
    if head.returncode != 0:
        return 'unknown'
    # The pages being written are no change to what made them.
    dirty = subprocess.run(['git', '-C', top, 'status', '--porcelain', '--untracked-files=no', '--', '.', ':!docs'],
                           capture_output=True, text=True).stdout.strip()
    return head.stdout.strip() + (' with uncommitted changes' if dirty else '')


def absent_kinds():
    '''{Qt major: {kind: why}} for the kinds this release does not have.'''
    out = {m: {k: kinds_.absent(k, m) for k in KINDS} for m in MAJORS}
    if fixture.OWN_FILTER is None:
        out[6].update({k: kinds_.absent(k) for k in SANDBOXED})
    return {m: {k: why for k, why in ks.items() if why} for m, ks in out.items()}


def release_order(rel):
    '''Stable releases by number, testing after them.'''
    return (rel.testing, rel.name)


def record(results_dir):
    '''What the page needs to know of this machine's release.'''
    versions = []
    for p in PACKAGES:
        out = subprocess.run(['dpkg-query', '-W', '-f=${db:Status-Abbrev} ${Package} ${Version}\n', p],
                             capture_output=True, text=True).stdout.split('\n')
        found = [line.split()[1:] for line in out if line.startswith('ii')]
        versions += ['`%s` %s' % (name, v) for name, v in found] or ['`%s` not installed' % p]
    with open(os.path.join(results_dir, 'release.json'), 'w', encoding='utf-8') as f:
        json.dump({'release': expected.release(), 'testing': expected.testing(), 'versions': versions,
                   'kinds': {m: kinds(m) for m in MAJORS}, 'absent': absent_kinds(), 'commit': commit(),
                   'cores': os.cpu_count(), 'filter': fixture.OWN_FILTER,
                   'files': os.environ.get('FDT_FILES') if fixture.OWN_FILTER is not None else None,
                   'sandboxed': [] if fixture.OWN_FILTER is not None else sandboxed(),
                   'date': datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d %H:%M UTC')}, f, indent=1)



def accept(rel, allow_dropped, allow_failed):
    '''The release's expected files from its own observations; False when
    one was refused.'''
    ok = True
    for m in MAJORS:
        if not rel.kinds.get(m) and not (m == 6 and rel.sandboxed):
            continue
        runs = {k: rel.runs[k, m] for k in rel.kinds.get(m, [])}
        runs['wayland'] = rel.wayland[m]
        if m == 6:
            runs.update(rel.sandboxed)
        sections = {k: run.kept() for k, run in runs.items()}
        failed_runs = {k: run.why()[0] for k, run in runs.items() if run.failed()}
        p = expected.path(m, rel.name)
        print('%s: the runs of %s, from commit %s' % (os.path.relpath(p, os.path.join(HERE, '..')), rel.date,
                                                       rel.commit))
        ok = accepted(p, lambda: expected.accept(m, sections, failed_runs, rel.name, allow_dropped,
                                                 allow_failed)) and ok
    return ok


def accepted(path, accept):
    '''Runs accept(), which writes path, and says what it changed, or why
    it wrote nothing; whether it wrote.'''
    shown = os.path.relpath(path, os.path.join(HERE, '..'))
    try:
        changes = accept()
    except expected.NotAccepted as e:
        print('%s: refused, nothing written. %s' % (shown, e), file=sys.stderr)
        return False
    print('%s: %s' % (shown, '%d cells changed' % len(changes) if changes else 'unchanged'))
    for line in changes:
        print('  ' + line)
    return True
