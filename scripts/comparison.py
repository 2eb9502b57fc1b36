#!/usr/bin/python3
'''Writes the comparison page from what tests/desktop/tst_dialogs.py and
tst_wayland.py recorded (one JSON file per run, with the run's exit status
beside it), and rewrites this release's expected files from the same
observations.

Every cell shows what that run observed, whatever it was: a failed step
shows as failed, a run that failed is named, and a kind whose set-up failed
keeps its column, marked failed.

usage: comparison.py RESULTS_DIR OUTPUT.md'''
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'desktop'))
import expected  # noqa: E402
import fixture  # noqa: E402
from kinds import KINDS, kinds  # noqa: E402

MAJORS = (6, 5)
# Patterns: Debian 13 renamed some libraries (libqt5widgets5t64, libgtk-3-0t64).
PACKAGES = ['libqt6widgets6', 'libqt5widgets5*', 'qt6-gtk-platformtheme', 'qt5-gtk-platformtheme',
            'qt6-xdgdesktopportal-platformtheme', 'qt5-xdgdesktopportal-platformtheme', 'plasma-integration',
            'xdg-desktop-portal', 'xdg-desktop-portal-gtk', 'xdg-desktop-portal-kde', 'xdg-desktop-portal-gnome',
            'libgtk-3-0*', 'at-spi2-core', 'weston']
NOT_SEEN = '–'


def text(value):
    '''One cell's text for any observed value.'''
    if value is None:
        return NOT_SEEN
    if expected.is_failed(value):
        message = value['failed'].replace('\n', ' ')
        return '**failed**: ' + (message[:160] + '…' if len(message) > 160 else message)
    if isinstance(value, list):
        return ' '.join('`%s`' % v if v else '(empty line)' for v in value) if value else '(none)'
    if isinstance(value, float):
        return '%.2f s' % value
    return str(value)


def escape(s):
    return s.replace('|', '\\|')


def table(headings, rows):
    out = ['| ' + ' | '.join(headings) + ' |', '|' + '---|' * len(headings)]
    out += ['| ' + ' | '.join(escape(c) for c in row) + ' |' for row in rows]
    return '\n'.join(out) + '\n'


class Run:
    '''One run's record and exit status; a missing record is a failed run.'''

    def __init__(self, results_dir, name):
        self.name = name
        self.record, self.status = None, None
        path = os.path.join(results_dir, name + '.json')
        if os.path.exists(path):
            with open(path, encoding='utf-8') as f:
                self.record = json.load(f)
        status = os.path.join(results_dir, name + '.status')
        if os.path.exists(status):
            with open(status) as f:
                self.status = int(f.read().strip())

    def failed(self):
        return self.record is None or self.status != 0

    def setup_failure(self):
        if self.record is None:
            return 'no record: the run ended before writing one (exit status %s)' % self.status
        if 'set-up' in self.record:
            return self.record['set-up']['failed']
        return None

    def cell(self, test, field):
        if self.setup_failure():
            return {'failed': 'set-up (see above)'}
        return self.record['observed'].get(test, {}).get(field)

    def observed(self):
        return {} if self.record is None else self.record.get('observed', {})

    def why(self):
        '''What made the run fail, line by line.'''
        if self.setup_failure():
            return ['set-up failed: ' + self.setup_failure()]
        r = self.record
        lines = ['step failed: ' + s for s in r.get('failed steps', [])]
        lines += ['contract broken: ' + s for s in r.get('contract broken', [])]
        lines += ['differs from the expected file: ' + s for s in r.get('differences', [])]
        if 'exit code on close' in r and r['exit code on close'] != 0:
            lines.append('closing by Escape gave %s, not exit code 0' % r['exit code on close'])
        if not lines:
            lines = ['exit status %s; see its output' % self.status]
        return lines


def main():
    results_dir, output = sys.argv[1], sys.argv[2]
    release = expected.release()
    cols = [(k, m) for m in MAJORS for k in kinds(m)]
    runs = {(k, m): Run(results_dir, '%s-qt%d' % (k, m)) for k, m in cols}
    wayland = {m: Run(results_dir, 'wayland-qt%d' % m) for m in MAJORS}

    def heading(k, m):
        return '%s, Qt %d%s' % (KINDS[k]['heading'], m, ' (failed)' if runs[k, m].failed() else '')
    heads = [''] + [heading(k, m) for k, m in cols]

    def row(label, test, field, show=text):
        return [label] + [show(runs[c].cell(test, field)) for c in cols]

    versions = []
    for p in PACKAGES:
        out = subprocess.run(['dpkg-query', '-W', '-f=${db:Status-Abbrev} ${Package} ${Version}\n', p],
                             capture_output=True, text=True).stdout.split('\n')
        found = [line.split()[1:] for line in out if line.startswith('ii')]
        versions += ['`%s` %s' % (name, v) for name, v in found] or ['`%s` not installed' % p]

    md = ['# The Linux file dialogs, side by side', '',
          'Generated by `scripts/compare.sh` (which runs `tests/desktop/tst_dialogs.py` for every dialog kind '
          'and Qt version, and `tst_wayland.py`, then `scripts/comparison.py`); nothing here is typed by hand. '
          'Every cell is what that run observed, whatever it was; `%s`: not observed (an earlier step of that '
          'test failed, or it does not apply). %s packages: %s.' % (NOT_SEEN, release, ', '.join(versions)), '',
          'Each column is one run of the harness in a private session (Xvfb, its own bus, HOME and runtime '
          'directory), driven through the accessibility interface. The fixture folder holds %s.'
          % ', '.join('`%s`' % n for n in fixture.FILES), '']

    failed = [(name, run) for name, run in [('%s, Qt %d' % (KINDS[k]['heading'], m), runs[k, m]) for k, m in cols]
              + [('Wayland, Qt %d' % m, wayland[m]) for m in MAJORS] if run.failed()]
    md += ['## Runs that failed', '']
    if failed:
        for name, run in failed:
            why = run.why()
            md.append('- **%s** (`%s`): %s' % (name, run.name, why[0]))
            md += ['  - %s' % w for w in why[1:12]]
            if len(why) > 12:
                md.append('  - … and %d more' % (len(why) - 12))
        md.append('')
    else:
        md += ['None: every run passed, and every observation matched `tests/desktop/expected/%s-qt*.json`.'
               % release, '']

    md += ['## Which dialog each test opens', '',
           'Known by the process that shows it: `qt` is the toolkit\'s own dialog, `gtk` GTK\'s file chooser, '
           '`kde` KDE\'s file widget, in the harness\'s own process unless another program is named (read '
           'from `/proc/PID/exe`); `unknown:` a window of a process no adapter knows, with its application '
           'and program; `none`: no new window of any application within 5 s. After a `none`, Test 4 is '
           'opened to show the harness still answers (row "then Test4").', '']

    def dialog_text(run, number):
        d, p = run.cell('Test%d' % number, 'dialog'), run.cell('Test%d' % number, 'process')
        if isinstance(d, str) and isinstance(p, str) and p != 'harness' and not d.startswith('unknown'):
            return '`%s` in `%s`' % (d, os.path.basename(p))
        return '`%s`' % d if isinstance(d, str) else text(d)
    md.append(table(heads, [['Test%d' % n] + [dialog_text(runs[c], n) for c in cols] for n in range(1, 6)]
                    + [row('then Test4, after Test%d' % n, 'Test%d' % n, 'then Test4')
                       for n in range(1, 6) if any(isinstance(runs[c].cell('Test%d' % n, 'then Test4'), str)
                                                   for c in cols)]))

    md += ['## What the file-type list shows', '',
           'Test 2, the entries in order and the one selected; Test 3 (no filter given) below.', '']

    def entries(value):
        if not isinstance(value, list):
            return [text(value)]
        return ['`%s`' % e for e in value] or ['(none)']
    lists = [entries(runs[c].cell('Test2', 'filters')) for c in cols]
    rows = [['entry %d' % (i + 1)] + [lst[i] if i < len(lst) else NOT_SEEN for lst in lists]
            for i in range(max(len(lst) for lst in lists))]
    rows.append(row('selected', 'Test2', 'selected', lambda v: '`%s`' % v if isinstance(v, str) else text(v)))
    rows.append(row('Test 3', 'Test3', 'filters'))
    md.append(table(heads, rows))
    md += ['Pictures of the list dropped down, Test 2:', '']
    for k, m in cols:
        name = 'images/comparison/filter-list-%s-qt%d.png' % (k, m)
        if os.path.exists(os.path.join(os.path.dirname(output), name)):
            md += ['![%s](%s)' % (heading(k, m), name), '']

    md += ['## Which files each entry shows', '',
           'Test 2\'s dialog in the fixture folder, in the order of its view, for the first entry, the Bruker '
           'entry (exact names), "NNR Pipe Spectrum" (`y.ft4` matches only its last pattern, before the space) '
           'and "All Formats", each chosen coming from "All Formats"; a view is read once the dialog shows the '
           'folder and says it is loaded, and an empty one only once it was seen to empty (see the README). '
           'The toolkit\'s own dialog is read in its own column.', '']

    def shown(run, entry):
        s = run.cell('Test2', 'shown')
        if isinstance(s, dict) and not expected.is_failed(s):
            return text(s.get(entry, run.cell('Test2', 'shown ' + entry)))
        return text(run.cell('Test2', 'shown ' + entry) or s)
    md.append(table(heads, [[e] + [shown(runs[c], e) for c in cols] for e in fixture.ENTRIES]))

    md += ['## What comes back', '',
           'Files chosen in this order: %s (typed in quotes in the Qt and KDE dialogs, rows selected in '
           'GTK\'s); Test 5 chooses `%s`. The log\'s paths, and whose order they are in: the order picked, '
           'the view\'s, or both when they agree.' % (' '.join('`%s`' % p for p in fixture.PICK), fixture.PICK[0]),
           '']
    md.append(table(heads, [row('Test%d' % n, 'Test%d' % n, 'returned') for n in range(1, 6)]
                    + [row('Test%d order' % n, 'Test%d' % n, 'returned order') for n in (1, 2, 3, 4)]))

    md += ['## Cancel', '', 'The lines after the header once the dialog is cancelled (for `none`: after the '
           'press).', '']
    md.append(table(heads, [row('Test%d' % n, 'Test%d' % n, 'cancel') for n in range(1, 6)]))

    portal_cols = [c for c in cols if KINDS[c[0]].get('portal')]
    md += ['## When a portal process ends', '',
           'Test 2\'s dialog open, then the portal\'s backend (`xdg-desktop-portal-gtk` or `-kde`), or in a '
           'second run the portal itself (`xdg-desktop-portal`), killed: whether the dialog is still on the '
           'screen %d s later, the log then, what pressing the dialog\'s Cancel does, and what Escape on the '
           'harness\'s window does (a harness still running 5 s later is killed).' % 3, '']
    fields = [('killed', 'killed'), ('dialog after', 'dialog after'), ('log', 'log'),
              ('dialog after Cancel', 'dialog after Cancel'), ('log after Cancel', 'log after Cancel'),
              ('close', 'Escape on the window')]
    rows = []
    for test in ('backend ended', 'frontend ended'):
        for field, label in fields:
            values = [runs[c].cell(test, field) for c in portal_cols]
            if any(v is not None for v in values):
                rows.append(['%s: %s' % (test, label)] + [
                    '`%s`' % os.path.basename(v) if field == 'killed' and isinstance(v, str) else text(v)
                    for v in values])
    md.append(table([''] + [heading(k, m) for k, m in portal_cols], rows))

    md += ['## Time from the press to the first new window', '',
           'From the button\'s press action until the first new top-level window of any application shows '
           'through the accessibility interface (the dialog, or Qt\'s empty stand-in behind a native one), '
           'in seconds: the first dialog of the run (Test 1) and a later one (Test 2\'s second opening). '
           'Observations for this page, not expectations: they vary from run to run.', '']

    def timing(run, test, key):
        if run.record is None:
            return NOT_SEEN
        return text(run.record.get('timings', {}).get(test, {}).get(key))
    md.append(table(heads, [['first (Test 1)'] + [timing(runs[c], 'Test1', 'first window s') for c in cols],
                            ['later (Test 2)'] + [timing(runs[c], 'Test2', 'later first window s') for c in cols]]))

    md += ['## On Wayland', '',
           'The same program under a headless `weston` (no X server, no Xwayland), with `QT_IM_MODULE=compose` '
           '(see the README), driven through accessible actions only: the compositor has no input devices, '
           'so the file-type list cannot be dropped down and GTK\'s location entry cannot be opened there. '
           'The toolkit\'s own dialog (no platform theme) cancelled, then given typed paths (Test 5: one); the '
           'portal with its GTK backend, a Wayland client of the same compositor, for Tests 2 and 4; and what '
           'Test 4 does without the input-method setting.', '']
    wheads = [''] + ['Wayland, Qt %d%s' % (m, ' (failed)' if wayland[m].failed() else '') for m in MAJORS]
    wrows = []
    for n in range(1, 6):
        wrows.append(['own dialog, Test%d, cancel' % n] + [text(wayland[m].cell('own dialog, Test%d' % n, 'cancel'))
                                                          for m in MAJORS])
        wrows.append(['own dialog, Test%d, returned' % n] + [
            text(wayland[m].cell('own dialog, Test%d' % n, 'returned')) for m in MAJORS])
    wrows += [['portal theme, Test%d' % n] + [text(wayland[m].cell('portal theme, Test%d' % n, 'dialog'))
                                              for m in MAJORS] for n in (2, 4)]
    wrows.append(['Test 4 without `QT_IM_MODULE`'] + [text(wayland[m].cell('Test4 without QT_IM_MODULE', 'outcome'))
                                                     for m in MAJORS])
    md.append(table(wheads, wrows))
    for m in MAJORS:
        name = 'images/comparison/window-wayland-qt%d.png' % m
        if os.path.exists(os.path.join(os.path.dirname(output), name)):
            md += ['![The window under Wayland, Qt %d, after Test 5](%s)' % (m, name), '']

    with open(output, 'w', encoding='utf-8') as f:
        f.write('\n'.join(md))

    # The expected files of this release, from the same observations.
    for m in MAJORS:
        sections = {k: runs[k, m].observed() for k in kinds(m)}
        sections['wayland'] = wayland[m].observed()
        kept = expected.rewrite(m, {k: v for k, v in sections.items() if v})
        print('wrote %s%s' % (expected.shown_path(m),
                              '; kept from before, as this run failed there: ' + ', '.join(kept) if kept else ''))


if __name__ == '__main__':
    main()
