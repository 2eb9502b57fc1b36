#!/usr/bin/python3
'''The comparison page, from what tests/desktop/tst_dialogs.py and
tst_wayland.py recorded: one results folder per Debian release (one JSON
file per run, its exit status beside it, and release.json naming the
release, its packages and the kinds it ran). Each release's expected files
change only by accept, a deliberate step after the page was read.

Every cell shows what that run observed, whatever it was: a failed step
shows as failed, a run that failed is named with its reasons, and a kind
whose set-up failed keeps its column, marked failed. A run has passed only
when it exited 0, or failed in nothing but its comparison with the
expected file, and every cell it declared holds a value.

With FDT_FILTER and FDT_FILES set (scripts/compare.sh --filter), the page
is about that filter and those names.

The runs a page is written from are kept in the repository (docs/runs/):
a folder per release holding the records and exit statuses (no raw logs),
and missing.json, naming each release that was asked for and left no
complete set, and why. The page reads nothing else of the runs, so it can
be written again from them alone.

usage: comparison.py record RESULTS_DIR     writes RESULTS_DIR/release.json
       comparison.py page OUTPUT.md RUNS...
                     RUNS: a kept-runs folder (docs/runs/comparison), or
                     results folders
       comparison.py keep RESULTS PICTURES RUNS PICTURES_KEPT SHORT LOG
                     takes a complete set of runs of release SHORT (12, 13,
                     testing) into RUNS in place of its kept set, and its
                     pictures into PICTURES_KEPT; a set that is not
                     complete changes nothing kept and is named in
                     RUNS/missing.json (LOG: where its output went)
       comparison.py accept [--allow-dropped-cells] [--allow-failed-runs] RESULTS_DIR...
                     writes each release's expected files from its runs,
                     listing every cell that changes'''
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'desktop'))
import expected  # noqa: E402
import fixture  # noqa: E402
from cells import NOT_SEEN, code, dialog_text, marked, table, text  # noqa: E402
from kinds import KINDS, SANDBOXED  # noqa: E402
from record import (CANCEL, CLOSE, DIALOG, DIALOG_AFTER, DIALOG_AGAIN, EXACT, FILTERS,  # noqa: E402
                    KILLED, LISTED, LOG, LOG_AFTER_CANCEL, OPENS, OUTCOME, REFUSED, RETURNED,
                    BESIDE, EXISTS, FORM, HOST_PATH, OWN_PATHS, PORTAL_AGAIN, PORTAL_ENDED, READ, READ_AGAIN,
                    RETURNED_IS, RETURNED_ORDER, RETURNED_PATHS, SELECTED, SHOWN, START_FOLDER, THEN_TEST4,
                    TOLD_APART)
from runs import MAJORS, Release, accept, keep, kept_sets, record, release_order  # noqa: E402
from summary import summary  # noqa: E402


class Page:
    def __init__(self, releases, output, missing=None):
        self.releases, self.output = releases, output
        # {short release name: why}: asked for, and no complete set recorded.
        self.missing = missing or {}
        # Per Qt version, a column per kind and release, the releases of a
        # kind side by side.
        self.cols = {m: [(r, k) for k in KINDS for r in releases if k in r.kinds.get(m, [])] for m in MAJORS}
        self.md = []

    def heading(self, rel, k, m):
        return '%s, %s%s' % (KINDS[k]['heading'], rel.short, ' (failed)' if rel.runs[k, m].failed() else '')

    def tables(self, rows, cols=None):
        '''rows(m, cols) → table rows: one table per Qt version.'''
        for m in MAJORS:
            c = (cols or self.cols)[m]
            if not c:
                continue
            body = rows(m, c)
            if body:
                self.md += ['Qt %d:' % m, '', table([''] + [self.heading(r, k, m) for r, k in c], body)]

    def row(self, label, test, field, show=text):
        return lambda m, cols: [label] + [show(r.runs[k, m].cell(test, field)) for r, k in cols]

    def read_as_row(self, test, field):
        '''How the list was read, where one was (field: the list's cell).'''
        def how(run):
            return run.read_as(test) if run.cell(test, field) is not None else None
        return lambda m, cols: ['read as'] + [text(how(r.runs[k, m])) for r, k in cols]

    def rows(self, *makers):
        return lambda m, cols: [make(m, cols) for make in makers]

    def write(self):
        md = self.md
        labels = [r.label for r in self.releases]
        rels = ', '.join(labels[:-1]) + ' and ' + labels[-1] if len(labels) > 1 else labels[0]
        key = ', '.join('%s: %s' % (r.short, r.label) for r in self.releases)
        own = fixture.OWN_FILTER is not None
        if own:
            md += ['# One filter in the Linux file dialogs', '', 'The filter, given with `--filter`:', '',
                   '```', fixture.OWN_FILTER, '```', '',
                   'The fixture folder holds %s (and the hidden `%s`, which every run\'s folder has); the first '
                   'three are picked.' % (', '.join('`%s`' % n for n in fixture.FILES), fixture.HIDDEN), '']
        else:
            md += ['# The Linux file dialogs, side by side', '']
        md += [
               'Generated by `scripts/compare.sh%s` (which runs `tests/desktop/tst_dialogs.py` for every dialog kind '
               'and Qt version%s, on %s, then `scripts/comparison.py`); nothing here is '
               'typed by hand. Every cell is what that run observed, whatever it was; `%s`: not measured there (the '
               'test or the cell does not apply to that column); a step that failed shows as **failed**, with '
               'why. A column is one dialog kind on one '
               'release (%s).%s'
               % (' --filter' if own else '', '' if own else ', and `tst_wayland.py`', rels, NOT_SEEN, key,
                  ' Every run was made on one machine%s, where a release\'s runs may have run beside '
                  'another\'s: its times include any such load.' % (
                      ' (%d cores)' % self.releases[0].cores if self.releases[0].cores else '')
                  if len(self.releases) > 1 else ''),
               '']
        if not own:
            md += ['Which dialog each desktop gives a Qt program, and what decided it: '
                   '[desktops.md](desktops.md).', '']
        for r in self.releases:
            md += ['%s: run on %s from commit `%s`, as %s; packages: %s.'
                   % (r.label, r.date, r.commit[:12] + r.commit[40:], ' and '.join(r.accounts()),
                      ', '.join(r.versions)), '']
        md += self.missing_lines()
        missing = self.missing_kinds()
        if missing:
            md += ['Dialog kinds a release does not have, so no column: %s.' % '; '.join(missing), '']
        md += [] if own else ['Each column is one run of the harness in a private session (Xvfb, its own bus, HOME and runtime '
               'directory; the harness\'s working folder is HOME, as a desktop launcher starts it), driven '
               'through the accessibility interface. The fixture folder holds %s (`%s` is hidden); a second '
               'folder beside it, `%s`, holds %s: a symbolic link to `%s`, and two names that are not UTF-8 '
               '(their invalid byte written `\\xNN`); a third, `%s`, holds %s.'
               % (', '.join('`%s`' % n for n in fixture.FILES + [fixture.HIDDEN]), fixture.HIDDEN, fixture.ODD,
                  ', '.join('`%s`' % n for n in fixture.odd_names()), fixture.TARGET, fixture.AWKWARD_FOLDER,
                  ', '.join(code(n) for n in fixture.AWKWARD)), '']
        self.status()
        if not own:
            self.md += summary(self.releases)
        self.pictures()
        self.dialogs()
        self.start()
        self.filters()
        self.shown()
        self.returned()
        if not own:
            self.link()
            self.undecodable()
            self.awkward()
        self.cancel()
        self.portal()
        self.timings()
        if not own:
            self.wayland()
            self.sandboxed()
        # What changed between the releases, then what went wrong, last.
        self.changes()
        self.failures()
        with open(self.output, 'w', encoding='utf-8') as f:
            f.write('\n'.join(md))

    def missing_kinds(self):
        '''Each kind, Qt version and release without a run, and why, so
        that no column goes missing unsaid.'''
        out = []
        for r in self.releases:
            for m in MAJORS:
                for k in KINDS:
                    if k not in r.kinds.get(m, []):
                        out.append('%s, Qt %d, on %s: %s' % (KINDS[k]['heading'], m, r.short,
                                                           r.absent.get((k, m), 'not run')))
            if fixture.OWN_FILTER is None:
                out += ['%s, Qt 6, on %s: %s' % (SANDBOXED[k]['heading'], r.short, r.absent.get((k, 6), 'not run'))
                        for k in SANDBOXED if k not in r.sandboxed]
        return out

    def outcomes(self):
        '''(every run named, the failed ones, the ones that passed and
        differ from their expected files).'''
        runs = []
        for r in self.releases:
            runs += [('%s, Qt %d, %s' % (KINDS[k]['heading'], m, r.label), run) for (k, m), run in r.runs.items()]
            if fixture.OWN_FILTER is None:  # --filter runs no Wayland
                runs += [('Wayland, Qt %d, %s' % (m, r.label), run) for m, run in r.wayland.items()]
            runs += [('%s, Qt 6, %s' % (SANDBOXED[k]['heading'], r.label), run) for k, run in r.sandboxed.items()]
        return (runs, [(name, run) for name, run in runs if run.failed()],
                [(name, run) for name, run in runs if not run.failed() and run.differences_now()])

    def missing_lines(self):
        '''Each release asked for that left no complete set, and why: with
        the set kept from before, or with no column.'''
        shown = {r.short: r for r in self.releases}
        out = []
        for short, why in sorted(self.missing.items()):
            if short in shown:
                out += ['**%s: recorded again, and that recording was not kept**: %s. Its columns are its runs of %s.'
                        % (shown[short].label, marked(why), shown[short].date), '']
            else:
                out += ['**Debian %s: no column**: it was asked for, and %s.' % (short, marked(why)), '']
        return out

    def status(self):
        '''One line at the top: whether every run passed, and every release
        asked for was recorded; the failed runs themselves are listed last.'''
        runs, failed, differed = self.outcomes()
        line = ('**%d of the %d runs failed**: they are listed with their reasons at the end of the page.'
                % (len(failed), len(runs)) if failed else 'All %d runs passed.' % len(runs))
        if self.missing:
            line = '**%s not recorded** (said above, with why). %s' % (
                ' and '.join('Debian %s' % s for s in sorted(self.missing)),
                line if failed else 'The %d runs shown passed.' % len(runs))
        if fixture.OWN_FILTER is None:
            line += (' %d passed and differ from their expected files (listed at the end).' % len(differed)
                     if differed else ' Every run that passed did what its expected file says.')
        self.md += [line, '']

    def failures(self):
        _, failed, differed = self.outcomes()
        self.md += ['## Runs that failed', '']
        if not failed:
            self.md += ['None: every run passed.', '']
        for name, run in failed:
            why = run.why()
            self.md.append('- **%s** (`%s`): %s' % (name, run.name, marked(why[0])))
            self.md += ['  - %s' % marked(w) for w in why[1:12]]
            if len(why) > 12:
                self.md.append('  - … and %d more' % (len(why) - 12))
        if failed:
            self.md.append('')
        if fixture.OWN_FILTER is not None:
            return
        self.md += ['## Runs that differ from the expected files', '']
        if not differed:
            self.md += ['None: every run that passed did what its expected file says.', '']
            return
        self.md += ['These runs passed, and observed something other than their expected files '
                    '(`tests/desktop/expected/`) say. The expected files are unchanged; once the page is read, '
                    '`scripts/compare.sh --accept` takes these observations into them and lists every cell '
                    'it changes.', '']
        for name, run in differed:
            diffs = run.differences_now()
            self.md.append('- **%s** (`%s`), %d cells:' % (name, run.name, len(diffs)))
            self.md += ['  - %s' % marked(d) for d in diffs[:12]]
            if len(diffs) > 12:
                self.md.append('  - … and %d more' % (len(diffs) - 12))
        self.md.append('')

    def changes(self):
        '''What changed between each stable release and the next, then what
        will change: the last stable release against testing.'''
        stable = [r for r in self.releases if not r.testing]
        for old, new in zip(stable, stable[1:]):
            self.md += ['## What changed from %s to %s' % (old.label, new.label), '',
                        'Every observed cell that differs between the two releases, for the kinds both have, with '
                        'both values (times left out: they vary from run to run). A failed cell on either side is '
                        'listed too.', '']
            self.md += (self.change_lines(old, new) or ['Nothing.']) + [''] + self.desktop_changes(old, new)
        for new in (r for r in self.releases if r.testing):
            if not stable:
                continue
            old = stable[-1]
            self.md += ['## What will change in the next release', '',
                        'Every observed cell that differs between %s and Debian testing, the next release taking '
                        'shape, as it was on %s (it changes every day), for the kinds both have, with both values '
                        '(times left out). A failed cell on either side is listed too.' % (old.label, new.date), '']
            self.md += (self.change_lines(old, new) or ['Nothing.']) + [''] + self.desktop_changes(old, new)

    def change_lines(self, old, new):
        lines = []
        for m in MAJORS:
            for k in KINDS:
                a, b = old.runs.get((k, m)), new.runs.get((k, m))
                if a is None and b is None:
                    continue
                name = '%s, Qt %d' % (KINDS[k]['heading'], m)
                if a is None or b is None:
                    lines.append('- **%s**: only on %s' % (name, (new if a is None else old).label))
                    continue
                lines += self.differing(name, a, b, old, new)
            if fixture.OWN_FILTER is None:  # --filter runs no Wayland
                lines += self.differing('Wayland, Qt %d' % m, old.wayland[m], new.wayland[m], old, new)
        for k in SANDBOXED:
            a, b = old.sandboxed.get(k), new.sandboxed.get(k)
            if a is not None and b is not None:
                lines += self.differing('%s, Qt 6' % SANDBOXED[k]['heading'], a, b, old, new)
            elif a is not None or b is not None:
                lines.append('- **%s, Qt 6**: only on %s' % (SANDBOXED[k]['heading'], (new if a is None else old).label))
        return lines

    def differing(self, name, a, b, old, new):
        '''The cells that differ between runs a and b, how each list was
        read included, compared like with like: a cell read off a list read
        one way on one release and another way (or a way not recorded) on
        the other is not compared, and says so; nor is a run whose set-up
        failed. A failed cell is listed as it is.'''
        broken = [(rel, run) for rel, run in ((old, a), (new, b)) if run.setup_failure()]
        if broken:
            return ['- **%s**: not compared: %s' % (name, '; '.join(
                'the run on %s failed: %s' % (rel.label, run.setup_failure()) for rel, run in broken))]
        want, got = expected.cells(a.kept()), expected.cells(b.kept())
        out = []
        for test, field in sorted(set(want) | set(got)):
            w, g = want.get((test, field)), got.get((test, field))
            if w == g:
                continue
            if (expected.read_off_list(test, field) and w is not None and g is not None and not expected.is_failed(w)
                    and not expected.is_failed(g) and a.read_as(test) != b.read_as(test)):
                out.append('- **%s** / %s / %s: not compared, read as %s on %s and as %s on %s' % (
                    name, test, field, a.read_as(test) or '(not recorded)', old.short,
                    b.read_as(test) or '(not recorded)', new.short))
                continue
            out.append('- **%s** / %s / %s: %s %s; %s %s' % (name, test, field, old.short, text(w), new.short, text(g)))
        return out

    def desktop_changes(self, old, new):
        '''The same for docs/desktops.md\'s cells, as accepted
        (tests/desktop/expected/desktops-RELEASE.json): each desktop's
        dialogs, and of what decided them, all but the packages' versions.'''
        if fixture.OWN_FILTER is not None:
            return []
        from desktops import DESKTOPS
        files = [os.path.join(expected.FOLDER, 'desktops-%s.json' % r.name) for r in (old, new)]
        if not any(os.path.exists(f) for f in files):
            return []
        md = ['On the desktops ([desktops.md](desktops.md), as accepted):', '']
        absent = [r.label for r, f in zip((old, new), files) if not os.path.exists(f)]
        if absent:
            return md + ['- not compared: no desktops of %s accepted (`scripts/compare.sh --desktops`)'
                         % ' nor '.join(absent), '']
        sections = []
        for f in files:
            with open(f, encoding='utf-8') as g:
                data = json.load(g)
            data.pop('about', None)
            sections.append(data)
        lines = []
        for key in sorted(set(sections[0]) | set(sections[1])):
            desktop, major = key.rsplit('-qt', 1)
            name = 'desktops, %s, Qt %s' % (DESKTOPS[desktop][0] if desktop in DESKTOPS else desktop, major)
            want, got = (expected.cells(s.get(key, {})) for s in sections)
            for test, field in sorted(set(want) | set(got)):
                if test == 'decided by' and field in ('installed', 'there before', 'task packages'):
                    continue  # versions, new every day
                w, g = want.get((test, field)), got.get((test, field))
                if w != g:
                    lines.append('- **%s** / %s / %s: %s %s; %s %s' % (name, test, field, old.short, text(w),
                                                                     new.short, text(g)))
        return md + (lines or ['Nothing.']) + ['']

    def dialogs(self):
        self.md += ['## Which dialog each test opens', '',
                    'Known by the process that shows it: `qt` is the toolkit\'s own dialog, `gtk` GTK 3\'s file '
                    'chooser, `gtk4` GTK 4\'s, `nautilus` Nautilus\'s chooser, `kde` KDE\'s file widget, `lxqt` libfm-qt\'s dialog, in the '
                    'harness\'s own process unless another program is '
                    'named (read from `/proc/PID/exe`); `unknown:` a window of a process no adapter knows, with '
                    'its application and program; `none`: no new window of any application within 5 s. After a '
                    '`none`, Test 4 is opened to show the harness still answers (row "then Test4").', '']

        def rows(m, cols):
            out = [['Test%d' % n] + [dialog_text(r.runs[k, m], 'Test%d' % n) for r, k in cols] for n in range(1, 6)]
            for n in range(1, 6):
                if any(isinstance(r.runs[k, m].cell('Test%d' % n, THEN_TEST4), str) for r, k in cols):
                    out.append(self.row('then Test4, after Test%d' % n, 'Test%d' % n, THEN_TEST4)(m, cols))
            return out
        self.tables(rows)

    def start(self):
        self.md += ['## Where each dialog starts', '',
                    'The folder each test\'s dialog shows on its first opening, before anything is done in it '
                    '(the harness gives no start folder): `HOME`, `the fixture` (where the test before it picked '
                    'files), or what the dialog shows, such as a place of its sidebar. "(its name only)": the '
                    'dialog shows the folder\'s last name, not its path.', '']
        self.tables(self.rows(*[self.row('Test%d' % n, 'Test%d' % n, START_FOLDER) for n in range(1, 6)]))

    def filters(self):
        self.md += ['## What the file-type list shows', '',
                    'Test 2, the entries in order and the one selected; Test 3 (no filter given) below.', '']

        def rows(m, cols):
            lists = [r.runs[k, m].cell('Test2', FILTERS) for r, k in cols]
            lists = [['`%s`' % e for e in v] or ['(none)'] if isinstance(v, list) else [text(v)] for v in lists]
            out = [['entry %d' % (i + 1)] + [lst[i] if i < len(lst) else NOT_SEEN for lst in lists]
                   for i in range(max(len(lst) for lst in lists))]
            out.append(self.row('selected', 'Test2', SELECTED, code)(m, cols))
            out.append(self.row('Test 3', 'Test3', FILTERS)(m, cols))
            return out
        self.tables(rows)

    def pictures(self):
        '''A grid: a row per dialog kind, a column per release and Qt
        version; each picture links to itself at full size.'''
        cols = [(r, m) for m in MAJORS for r in self.releases]
        rows = []
        for kind in KINDS:
            cells = []
            for r, m in cols:
                name = 'images/comparison/dialog-%s-%s-qt%d.png' % (r.name, kind, m)
                shown = os.path.exists(os.path.join(os.path.dirname(self.output), name))
                cells.append('[<img src="%s" width="240" alt="%s, Qt %d, %s">](%s)'
                             % (name, KINDS[kind]['heading'], m, r.label, name) if shown else NOT_SEEN)
            if any(c != NOT_SEEN for c in cells):
                rows.append([KINDS[kind]['heading']] + cells)
        if not rows:
            return
        self.md += ['## What each dialog looks like', '',
                    'Test 2\'s dialog in the fixture folder with "%s" chosen, showing the files it lets through, '
                    'and beside it the dialog\'s list of file types dropped down. A click shows a picture at full '
                    'size.' % fixture.ENTRIES[0], '',
                    table(['dialog'] + ['Qt %d, %s' % (m, r.label) for r, m in cols], rows), '']

    def shown(self):
        if fixture.OWN_FILTER is not None:
            what = ('every entry, each chosen coming from "%s"' % fixture.ALL if fixture.ALL else
                    'every entry, each chosen coming from the one before (no entry lists everything)')
        else:
            what = ('the first entry, the Bruker entry (exact names), "NNR Pipe Spectrum" (`y.ft4` matches only '
                    'its last pattern, before the space) and "All Formats", each chosen coming from "All Formats"')
        self.md += ['## Which files each entry shows', '',
                    'Test 2\'s dialog in the fixture folder, in the order of its view, for %s; a view is read '
                    'once the dialog shows the folder and says it is loaded, and an empty one only once it was '
                    'seen to empty (see docs/testing.md). The toolkit\'s own dialog is read in its own column. The '
                    'row "read as" says how: the rows the dialog shows, or, for GTK 4.8\'s list, which has no '
                    'accessible rows, the paths its "Copy Location" gives for every row selected.%s'
                    % (what, '' if fixture.OWN_FILTER is not None else
                       ' The last row says whether the hidden `%s` is listed under "All Formats".' % fixture.HIDDEN),
                    '']

        def shown(run, entry):
            s = run.cell('Test2', SHOWN)
            if isinstance(s, dict) and not expected.is_failed(s):
                return text(s.get(entry))
            return text(s)

        def hidden(run):
            s = run.cell('Test2', SHOWN)
            if not isinstance(s, dict) or not isinstance(s.get(fixture.ALL), list):
                return NOT_SEEN
            return 'listed' if fixture.HIDDEN in s[fixture.ALL] else 'not listed'

        def rows(m, cols):
            out = [[e] + [shown(r.runs[k, m], e) for r, k in cols] for e in fixture.ENTRIES]
            out.append(self.read_as_row('Test2', SHOWN)(m, cols))
            if fixture.OWN_FILTER is None:
                out.append(['hidden `%s`' % fixture.HIDDEN] + [hidden(r.runs[k, m]) for r, k in cols])
            return out
        self.tables(rows)

    def returned(self):
        self.md += ['## What comes back', '',
                    'Files chosen in this order: %s (typed in quotes in the Qt, KDE and LXQt dialogs, rows '
                    'selected in GTK 3\'s and Nautilus\'s, by keys in GTK 4\'s); Test 5 chooses `%s`. The log\'s '
                    'paths, whose order they are in (the order picked, '
                    'the view\'s, or both when they agree), and whether the paths the log shows exist. GTK 4\'s chooser and Nautilus are picked from '
                    'in the view\'s order, not this one, so there "view" cannot be told from the order picked.'
                    % (' '.join('`%s`' % p for p in fixture.PICK), fixture.PICK[0]), '']
        self.tables(self.rows(*[self.row('Test%d' % n, 'Test%d' % n, RETURNED) for n in range(1, 6)],
                              *[self.row('Test%d order' % n, 'Test%d' % n, RETURNED_ORDER) for n in (1, 2, 3, 4)],
                              *[self.row('Test%d paths' % n, 'Test%d' % n, RETURNED_PATHS) for n in range(1, 6)]))

    def link(self):
        self.md += ['## A symbolic link', '',
                    '`%s`, a link to `%s`, chosen in Test 2\'s dialog under "All Formats" in the folder `%s`: '
                    'what that folder lists, the path the log shows, whether it is the link or its target, and '
                    'whether it exists.' % (fixture.LINK, fixture.TARGET, fixture.ODD), '']
        self.tables(self.rows(self.row('dialog', 'link', DIALOG, code), self.row('listed', 'link', SHOWN),
                              self.read_as_row('link', SHOWN),
                              self.row('returned', 'link', RETURNED),
                              self.row('is', 'link', RETURNED_IS), self.row('exists', 'link', RETURNED_PATHS)))

    def undecodable(self):
        self.md += ['## Names that are not UTF-8', '',
                    'Linux names are bytes. The fixture holds %s, which differ only in an invalid byte. Test 2\'s '
                    'dialog under "All Formats": the rows it lists for them, as it shows them; both rows chosen '
                    'together; what the log shows, whether the two come back told apart, and which file each '
                    'returned path opens (the log\'s text written as UTF-8). A dialog that will not take them '
                    'shows what it said.' % ' and '.join('`%s`' % fixture.readable(n) for n in fixture.UNDECODABLE),
                    '']
        self.tables(self.rows(self.row('dialog', 'not UTF-8', DIALOG, code),
                              self.row('listed as', 'not UTF-8', LISTED),
                              self.read_as_row('not UTF-8', LISTED),
                              self.row('refused', 'not UTF-8', REFUSED),
                              self.row('returned', 'not UTF-8', RETURNED),
                              self.row('told apart', 'not UTF-8', TOLD_APART),
                              self.row('opens', 'not UTF-8', OPENS)))

    def awkward(self):
        self.md += ['## Names with spaces, accents, direction and invisible characters', '',
                    'The fixture holds %s in a third folder: a space, a letter outside ASCII, a right-to-left '
                    'override and a zero width space (on this page a character that would reorder or hide text is '
                    'written as its code point). Test 2\'s dialog under "All Formats": how it lists them; then '
                    'each name picked alone by its row, in an opening of its own; what the log shows for the '
                    'four picks (its marks for the last two), and whether each came back as itself, and alone.'
                    % ', '.join(code(n) for n in fixture.AWKWARD), '']
        self.tables(self.rows(self.row('dialog', 'awkward names', DIALOG, code),
                              self.row('listed as', 'awkward names', SHOWN),
                              self.read_as_row('awkward names', SHOWN),
                              self.row('returned', 'awkward names', RETURNED),
                              self.row('each as itself', 'awkward names', EXACT)))

    def cancel(self):
        self.md += ['## Cancel', '', 'The lines after the header once the dialog is cancelled (for `none`: after '
                    'the press).', '']
        self.tables(self.rows(*[self.row('Test%d' % n, 'Test%d' % n, CANCEL) for n in range(1, 6)]))

    def portal(self):
        self.md += ['## When a portal process ends', '',
                    'Test 2\'s dialog open, then the process that shows it (the portal\'s backend, or the '
                    'program the backend hands the chooser to: "killed" names it), or in a second run the portal '
                    'itself (`xdg-desktop-portal`), killed, and read once the killed process is seen gone. The '
                    'dialog goes with its process: then the log, and what pressing Test 2 again opens. The portal '
                    'itself: whether its backend\'s dialog is still on the screen, the log, what pressing the '
                    'dialog\'s Cancel does. Then what Escape on the harness\'s window does, as the program itself '
                    'tells it: up to three `_NET_WM_PING` round trips after the key, then whether its window is still '
                    'shown; a window that stays is killed, with the test that holds it named.', '']
        labels = {KILLED: 'killed', DIALOG_AFTER: 'dialog after', LOG: 'log', DIALOG_AGAIN: 'Test 2 again',
                  LOG_AFTER_CANCEL: 'log after its Cancel', CLOSE: 'Escape on the window'}
        # Each test's rows whatever its runs did, so that runs which all
        # failed show as failed; the log after Cancel only where a dialog
        # stayed to be cancelled.
        fields = {'backend ended': (KILLED, LOG, DIALOG_AGAIN, CLOSE),
                  'frontend ended': (KILLED, DIALOG_AFTER, LOG, LOG_AFTER_CANCEL, CLOSE)}

        def show(field):
            return lambda v: '`%s`' % os.path.basename(v) if field == KILLED and isinstance(v, str) else text(v)

        def rows(m, cols):
            out = []
            for test, observed in fields.items():
                for field in observed:
                    if field == LOG_AFTER_CANCEL and all(r.runs[k, m].observed().get(test, {}).get(field) is None
                                                         for r, k in cols):
                        continue
                    out.append(self.row('%s: %s' % (test, labels[field]), test, field, show(field))(m, cols))
            return out
        self.tables(rows, {m: [(r, k) for r, k in self.cols[m] if KINDS[k].get('portal')] for m in MAJORS})

    def timings(self):
        self.md += ['## Time from the press to the dialog', '',
                    'From the button\'s press action until the dialog\'s own window is known through the '
                    'accessibility interface, in seconds, for the first dialog of the run (Test 1) and a later '
                    'one (Test 2\'s second opening); beside it, the first new window of any application (Qt\'s '
                    'empty stand-in behind a native dialog may come long before the dialog), and the program '
                    'the harness waited for when one was seen starting (a cold start). Observations for this '
                    'page, not expectations: they vary from run to run.', '']

        def slow(run, test, key, window):
            s = run.timing(test, key)
            if isinstance(s, dict):
                return '`%s`, its window at %s' % (s['program'], text(s['dialog window s']))
            # "no" only where the dialog's window was timed
            return 'no' if isinstance(run.timing(test, window), float) else NOT_SEEN
        self.tables(lambda m, cols: [
            ['first (Test 1): the dialog'] + [text(r.runs[k, m].timing('Test1', 'dialog window s'))
                                              for r, k in cols],
            ['first (Test 1): any window'] + [text(r.runs[k, m].timing('Test1', 'first window s'))
                                              for r, k in cols],
            ['first (Test 1): waited for a program to start'] + [
                slow(r.runs[k, m], 'Test1', 'slow start', 'dialog window s') for r, k in cols],
            ['later (Test 2): the dialog'] + [text(r.runs[k, m].timing('Test2', 'later dialog window s'))
                                              for r, k in cols],
            ['later (Test 2): waited for a program to start'] + [
                slow(r.runs[k, m], 'Test2', 'later slow start', 'later dialog window s') for r, k in cols]])

    def wayland(self):
        self.md += ['## On Wayland', '',
                    'The same program under a headless `weston` (no X server, no Xwayland), with '
                    '`QT_IM_MODULE=compose` (see docs/dialogs.md), driven through accessible actions only: the '
                    'compositor has no input devices, so the file-type list cannot be dropped down and GTK\'s '
                    'location entry cannot be opened there. The toolkit\'s own dialog (no platform theme) '
                    'cancelled, then given typed paths (Test 5: one); the portal with its GTK backend, a Wayland '
                    'client of the same compositor, for Tests 2 and 4; and what Test 4 does without the '
                    'input-method setting.', '']
        cols = [(r, m) for m in MAJORS for r in self.releases]
        heads = [''] + ['Qt %d, %s%s' % (m, r.short, ' (failed)' if r.wayland[m].failed() else '') for r, m in cols]

        def row(label, test, field):
            return [label] + [text(r.wayland[m].cell(test, field)) for r, m in cols]
        rows = []
        for n in range(1, 6):
            rows.append(row('own dialog, Test%d, cancel' % n, 'own dialog, Test%d' % n, CANCEL))
            rows.append(row('own dialog, Test%d, returned' % n, 'own dialog, Test%d' % n, RETURNED))
        rows += [row('portal theme, Test%d' % n, 'portal theme, Test%d' % n, DIALOG) for n in (2, 4)]
        rows.append(row('Test 4 without `QT_IM_MODULE`', 'Test4 without QT_IM_MODULE', OUTCOME))
        self.md.append(table(heads, rows))
        for r, m in cols:
            name = 'images/comparison/window-wayland-%s-qt%d.png' % (r.name, m)
            if os.path.exists(os.path.join(os.path.dirname(self.output), name)):
                self.md += ['![The window under Wayland, Qt %d, %s, after Test 5](%s)' % (m, r.label, name), '']

    def sandboxed(self):
        '''The harness as a Flatpak, through each portal backend.'''
        cols = [(r, k) for k in SANDBOXED for r in self.releases if k in r.sandboxed]
        if not cols:
            return
        self.md += ['## What a sandboxed program gets', '',
                    'The same harness (Qt 6) as a Flatpak (`scripts/flatpak.sh`: a runtime made from the '
                    'release\'s own packages), run by `flatpak run` with no access to the files: a sandboxed '
                    'Qt asks the desktop portal whatever the desktop, so there is one column per '
                    'portal backend (`tests/desktop/tst_sandbox.py`). The files live under HOME, which the '
                    'sandbox does not see. A small dataset holds `spectrum/pdata/1/1r`, `procs` beside it, and '
                    '`spectrum/acqus` two folders up; `1r` is picked in Test 2. "read inside": `cat` run in a '
                    'new sandbox of the same app with the same permissions (`flatpak run --command=cat`), '
                    'by the path given. `acqus` is looked for from the returned path only where that path keeps '
                    'the dataset\'s folders above `1r`: "–" beside a document of `1r` alone. '
                    '"read-only" and "read-write": the dataset\'s folder given to the app with '
                    '`flatpak override --filesystem=DIR:ro` or `--filesystem=DIR`, as a person (or the app\'s own '
                    'manifest) gives it, and as the document portal asks flatpak about it.', '']
        heads = [''] + ['%s, %s%s' % (SANDBOXED[k]['heading'], r.short, ' (failed)' if r.sandboxed[k].failed() else '')
                        for r, k in cols]

        def row(label, test, field, key=None, show=text):
            def value(run):
                v = run.cell(test, field)
                if key is not None and isinstance(v, dict) and not expected.is_failed(v):
                    v = v.get(key)
                return show(v)
            return [label] + [value(r.sandboxed[k]) for r, k in cols]
        rows = [row('Test 2\'s dialog', 'Test2', DIALOG), row('its file types', 'Test2', FILTERS)]
        rows += [row('files under "%s"' % e, 'Test2', SHOWN, e) for e in fixture.ENTRIES]
        for test, what in (('dataset', 'no access'), ('read-only access', 'read-only'),
                           ('read-write access', 'read-write')):
            rows += [row('%s: the path returned for `1r`' % what, test, FORM),
                     row('%s: it exists' % what, test, EXISTS),
                     row('%s: the file\'s own path told (`user.document-portal.host-path`)' % what, test, HOST_PATH),
                     row('%s: `1r` read inside' % what, test, READ)]
            rows.append(row('%s: `procs`, in `1r`\'s folder, by the path beside it' % what, test, BESIDE, 'procs'))
            # Looked for only where the returned path keeps the dataset's
            # layout above 1r: "–" beside a document of 1r alone.
            rows.append(row('%s: `acqus`, at the dataset\'s root, from the returned path' % what, test, BESIDE,
                            'acqus'))
            rows += [row('%s: `%s` by its own path' % (what, n), test, OWN_PATHS, n) for n in ('procs', 'acqus')]
        rows += [row('the returned path, once the document portal ended', 'dataset', PORTAL_ENDED),
                 row('once it started again', 'dataset', PORTAL_AGAIN),
                 row('`1r` read inside then', 'dataset', READ_AGAIN),
                 row('awkward names, each picked alone, returned exact', 'awkward names', EXACT),
                 # Where the runs recorded it (older records did not).
                 ['awkward names: their list read as'] + [text(r.sandboxed[k].read_as('awkward names'))
                                                          for r, k in cols],
                 row('awkward names read inside by their own names', 'awkward names', READ),
                 ['Test 2 pressed the moment the window shows (a race; not in the expected file)']
                 + [text(r.sandboxed[k].early('at once')) for r, k in cols],
                 ['Test 2 pressed a second after the window shows'] + [text(r.sandboxed[k].early('a second later'))
                                                                       for r, k in cols]]
        self.md.append(table(heads, rows))
        self.md += ['A program that opens `1r` and then its neighbours reads them only where a row above says '
                    '"read": with no access the sandbox gets the picked file alone. The other way a program could be '
                    'given a folder, a folder dialog, is not measured yet. Rows for folder access and '
                    'the early press are measured through GTK\'s backend only (`%s`: not measured).' % NOT_SEEN, '']



def main():
    args = sys.argv[1:]
    if args[:1] == ['record'] and len(args) == 2:
        record(args[1])
    elif args[:1] == ['page'] and len(args) >= 3:
        folders, missing = kept_sets(args[2:])
        if not folders:
            sys.exit('comparison.py: no release has runs in %s%s' % (' '.join(args[2:]), ''.join(
                '; Debian %s: %s' % kv for kv in sorted(missing.items()))))
        releases = sorted((Release(d) for d in folders), key=release_order)
        names = [r.name for r in releases]
        if len(set(names)) < len(names):
            sys.exit('comparison.py: two results folders of one release: %s' % ' '.join(folders))
        for r in releases:
            # A page of one filter, written with another, would be wrong throughout.
            if r.filter_recorded and (r.filter, r.files) != (
                    fixture.OWN_FILTER, os.environ.get('FDT_FILES') if fixture.OWN_FILTER is not None else None):
                sys.exit('comparison.py: the runs of %s were made with FDT_FILTER=%r FDT_FILES=%r: set them so'
                         % (r.name, r.filter, r.files))
        Page(releases, args[1], missing).write()
    elif args[:1] == ['keep'] and len(args) == 7:
        sys.exit(0 if keep(*args[1:]) else 1)
    elif args[:1] == ['accept']:
        flags = {'--allow-dropped-cells', '--allow-failed-runs'}
        folders = [a for a in args[1:] if a not in flags]
        if not folders or any(a.startswith('--') for a in folders):
            sys.exit(__doc__)
        ok = all([accept(Release(d), '--allow-dropped-cells' in args, '--allow-failed-runs' in args)
                  for d in folders])
        sys.exit(0 if ok else 1)
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
