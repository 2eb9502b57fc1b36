#!/usr/bin/python3
'''The page "What each desktop gives" (docs/desktops.md): which dialog each
test of the harness opens on each desktop, release and Qt version, and what
the desktop installed and set that decided it. From the runs that
scripts/desktops.sh made in each release's root (tst_desktop.py's records),
kept in the repository (docs/runs/desktops/RELEASE/, with missing.json
naming a release measured again that left no complete set, and why), or,
without runs, from the expected files they were accepted into
(tests/desktop/expected/desktops-RELEASE.json); nothing is typed here, and
nothing else is read.

usage: desktop_page.py page OUTPUT.md [RUNS]
                     RUNS: the kept runs (docs/runs/desktops), the other
                     releases as accepted
       desktop_page.py keep RESULTS RUNS SHORT LOG
                     takes a complete set of runs of release SHORT into RUNS
                     in place of its kept set; one not complete changes
                     nothing kept and is named in RUNS/missing.json
       desktop_page.py changes RESULTS_DIR...   what accepting them would change
       desktop_page.py accept [--allow-dropped-cells] [--allow-failed-runs] RESULTS_DIR...'''
import glob
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'desktop'))
import expected  # noqa: E402
from cells import NOT_SEEN, code, dialog_text, marked, table, text  # noqa: E402
from runs import MAJORS, Run, accepted, is_testing, keep, kept_sets, release_label, release_short  # noqa: E402
from desktops import DESKTOPS  # noqa: E402

TESTS = ['Test%d' % n for n in range(1, 6)]
DECIDED = 'decided by'  # the expected file's pseudo-test: what the desktop installed and set


def file_of(release):
    return os.path.join(expected.FOLDER, 'desktops-%s.json' % release)


def section(desktop, major):
    return '%s-qt%d' % (desktop, major)


def run_names(info):
    '''Every desktop's runs, each of which leaves an exit status, made or not.'''
    return ['desktop-%s-qt%d' % (d, m) for d in DESKTOPS for m in MAJORS]


class Observed:
    '''One desktop's cells in one release and Qt version: from a run, or
    from the expected file. failed: the run's reasons, else [].'''

    def __init__(self, cells, failed=()):
        self.cells, self.failed = cells, list(failed)

    def cell(self, test, field):
        return self.cells.get(test, {}).get(field)


def decided_by(record):
    '''What the run's desktop installed and set, as the expected file keeps it.'''
    plan = record.get('desktop') or {}
    because = plan.get('present because', {})
    return {'theme loaded': record.get('platform theme loaded'),
            'installed': ['%s %s' % (p, v) for p, v in sorted(plan.get('versions', {}).items())],
            'there before': ['%s %s%s' % (p, v, ' (recommended by %s)' % ', '.join(because[p]) if because.get(p) else '')
                             for p, v in sorted(plan.get('present', {}).items())],
            'portal files': ['%s (%s)' % (os.path.basename(path), what['package'])
                             for path, what in sorted(plan.get('place', {}).items())],
            'variables': plan.get('variables', {}),
            'backends running': record.get('portal backends', []),
            'task packages': plan.get('task packages')}


class ReleaseRuns:
    '''A release's desktop runs: a results folder of scripts/desktops.sh.'''

    def __init__(self, folder):
        with open(os.path.join(folder, 'release.json'), encoding='utf-8') as f:
            info = json.load(f)
        self.name, self.commit, self.date = info['release'], info.get('commit', 'unknown'), info.get('date', 'unknown')
        self.folder = folder
        # Every desktop and Qt version: one that left nothing is a failed run.
        self.runs = {(d, m): Run(folder, 'desktop-%s-qt%d' % (d, m)) for d in DESKTOPS for m in MAJORS}

    def sections(self):
        '''{section: cells}, {section: why it failed}.'''
        cells, failed = {}, {}
        for (desktop, m), run in self.runs.items():
            observed = dict(run.observed())
            if run.record is not None:
                observed[DECIDED] = decided_by(run.record)
            cells[section(desktop, m)] = observed
            if run.failed():
                failed[section(desktop, m)] = self.why(run)[0]
        return cells, failed

    def observed(self):
        cells, _ = self.sections()
        return {key: Observed(cells[section(*key)], self.why(run) if run.failed() else ())
                for key, run in self.runs.items()}

    def why(self, run):
        # A desktop whose runs were never started says why in its log.
        log = os.path.join(self.folder, run.name + '.log')
        if run.record is None and os.path.exists(log):
            with open(log, encoding='utf-8', errors='replace') as f:
                first = f.readline().strip()
            if first.startswith('not run:'):
                return [first]
        return run.why()


class ReleaseExpected:
    '''A release's accepted rows, from its expected file.'''

    def __init__(self, path):
        with open(path, encoding='utf-8') as f:
            self.data = json.load(f)
        self.name = os.path.basename(path)[len('desktops-'):-len('.json')]
        about = self.data.get('about', {}).get('run', {})
        self.commit, self.date = about.get('commit', 'unknown'), about.get('date', 'unknown')

    def observed(self):
        out = {}
        for key, cells in self.data.items():
            if key == 'about':
                continue
            desktop, major = key.rsplit('-qt', 1)
            out[desktop, int(major)] = Observed(cells)
        return out


def summary(obs):
    '''The five tests' dialogs in one cell: one name when they agree.'''
    if obs is None:
        return NOT_SEEN
    shown = [(t, dialog_text(obs, t)) for t in TESTS]
    kinds = []
    for t, d in shown:
        for k in kinds:
            if k[1] == d:
                k[0].append(t)
                break
        else:
            kinds.append(([t], d))
    cell = kinds[0][1] if len(kinds) == 1 else '; '.join('%s: %s' % (', '.join(ts), d) for ts, d in kinds)
    return cell + (' (**run failed**)' if obs.failed else '')


def page(output, releases, failed_releases=None):
    '''releases: [(name, commit, date, {(desktop, major): Observed})];
    failed_releases: {short name: why} of the releases measured again that
    left no complete set.'''
    releases = sorted(releases, key=lambda r: (is_testing(r[0]), r[0]))
    cols = [(r, m) for r in releases for m in MAJORS]
    label = {r[0]: release_label(r[0], r[2]) for r in releases}
    md = ['# What each desktop gives a Qt program', '',
          'Which file dialog each of the harness\'s five buttons opens when the program is started as each '
          'desktop\'s session starts programs: with that desktop\'s session variables, no platform theme '
          'forced, and the desktop portal, where the desktop has one, activated with the backend its own '
          'files choose, in an X11 session; the session variables are the ones each desktop\'s session files '
          'and programs set, as `tests/desktop/desktops.py` lists them with their sources. Each row was '
          'measured in a root of that release holding only what the '
          'desktop\'s Debian task package installs that decides the dialog (its Qt platform themes, the '
          'portal, its file-chooser backends and its portal configuration files, read from apt\'s simulated '
          'install of the task and the archive\'s Contents index) over what building and driving the harness '
          'needs. Generated by `scripts/compare.sh --desktops`; nothing here is typed by hand.', '',
          '`qt` is the toolkit\'s own dialog, `gtk` GTK 3\'s file chooser, `gtk4` GTK 4\'s, `nautilus` '
          'Nautilus\'s chooser, `kde` KDE\'s file widget, `lxqt` libfm-qt\'s dialog; in the program\'s own '
          'process unless another program is named (a portal backend); `none`: no new window, and the program told on the bus that no chooser is there.', '']
    for name, commit, date, _ in releases:
        md.append('- %s: measured on %s from commit `%s`.' % (label[name], date, commit[:12] + commit[40:]))
    shown = {release_short(r[0]): r for r in releases}
    for short, why in sorted((failed_releases or {}).items()):
        if short in shown:
            md.append('- **%s: measured again, and that run was not kept**: %s. Its rows are its runs of %s.'
                      % (label[shown[short][0]], marked(why), shown[short][2]))
        else:
            md.append('- **Debian %s: measured again, and %s**; its accepted rows are not shown.'
                      % (short, marked(why)))
    md += ['', '## The dialog on each desktop', '']
    rows = []
    for desktop, (row, _, _) in DESKTOPS.items():
        rows.append([row] + [summary(r[3].get((desktop, m))) for r, m in cols])
    md += [table([''] + ['%s, Qt %d' % (label[r[0]], m) for r, m in cols], rows)]
    failed = [(label[r[0]], desktop, m, obs) for r in releases for (desktop, m), obs in sorted(r[3].items())
              if obs.failed]
    md += ['## Runs that failed', '']
    md += ['- **%s, %s, Qt %d**: %s' % (rel, DESKTOPS.get(desktop, (desktop,))[0], m, '; '.join(obs.failed[:5]))
           for rel, desktop, m, obs in failed] or ['None: every run passed.']
    md += ['', '## What decided it', '',
           'The Qt platform theme plugin the program loaded (read from its memory map; none: Qt\'s built-in '
           'themes); what the desktop\'s task installs that a Qt program\'s dialog depends on, with its '
           'version; what of that kind was there before the desktop, with the Qt libraries and the tools the '
           'harness is built and driven with, installed as apt installs them (with their recommends, and '
           'what recommended it); the '
           'portal\'s configuration files the task ships (placed alone, without the session packages that '
           'ship them); the variables its session sets; and the portal backends that were running on the '
           'session\'s bus after the five tests.', '']
    for name, _, _, observed in releases:
        body = []
        for desktop, (row, task, _) in DESKTOPS.items():
            both = [observed.get((desktop, m)) for m in MAJORS]
            d = next((o.cells[DECIDED] for o in both if o and DECIDED in o.cells), {})
            loaded = '; '.join('Qt %d: %s' % (m, text(o.cell(DECIDED, 'theme loaded')) if o else NOT_SEEN)
                               for m, o in zip(MAJORS, both))
            body.append([row, '`%s` (%s packages)' % (task, d.get('task packages', '?')) if d else code(task), loaded,
                         text(d.get('installed')), text(d.get('there before')), text(d.get('portal files')),
                         ' '.join('`%s=%s`' % kv for kv in sorted(d.get('variables', {}).items())) or NOT_SEEN,
                         text(d.get('backends running'))])
        md += ['%s:' % label[name], '',
               table(['', 'task', 'theme loaded', 'installed from it', 'there with Qt', 'portal files',
                      'session variables', 'backends running'], body)]
    with open(output, 'w', encoding='utf-8') as f:
        f.write('\n'.join(md))


def main():
    args = sys.argv[1:]
    if args[:1] == ['page'] and len(args) in (2, 3):
        # The runs kept, and each release without runs as accepted, unless
        # it was measured again and failed.
        folders, failed = kept_sets(args[2:])
        runs = [ReleaseRuns(d) for d in folders]
        ran = {release_short(r.name) for r in runs}
        files = sorted(glob.glob(os.path.join(expected.FOLDER, 'desktops-*.json')))
        kept = [k for k in (ReleaseExpected(p) for p in files)
                if release_short(k.name) not in ran and release_short(k.name) not in failed]
        page(args[1], [(r.name, r.commit, r.date, r.observed()) for r in runs + kept], failed)
    elif args[:1] == ['keep'] and len(args) == 5:
        sys.exit(0 if keep(args[1], None, args[2], None, args[3], args[4], run_names) else 1)
    elif args[:1] == ['changes'] and len(args) >= 2:
        for folder in args[1:]:
            runs = ReleaseRuns(folder)
            cells, failed = runs.sections()
            old = {}
            if os.path.exists(file_of(runs.name)):
                with open(file_of(runs.name), encoding='utf-8') as f:
                    old = json.load(f)
            old.pop('about', None)
            _, changes, refusals = expected.merge(old, cells, failed)
            print('%s: %s' % (runs.name, '%d cells would change on --accept' % len(changes) if changes
                                          else 'the same as its expected file'))
            for line in changes + [line for _, line in refusals]:
                print('  ' + line)
    elif args[:1] == ['accept']:
        flags = {'--allow-dropped-cells', '--allow-failed-runs'}
        folders = [a for a in args[1:] if a not in flags]
        if not folders or any(a.startswith('--') for a in folders):
            sys.exit(__doc__)
        ok = True
        for folder in folders:
            runs = ReleaseRuns(folder)
            cells, failed = runs.sections()
            cells['about'] = {'run': {'commit': runs.commit, 'date': runs.date}}
            p = file_of(runs.name)
            ok = accepted(p, lambda: expected.accept(None, cells, failed, runs.name, '--allow-dropped-cells' in args,
                                                     '--allow-failed-runs' in args, file=p)) and ok
        sys.exit(0 if ok else 1)
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
