#!/usr/bin/python3
'''The comparison page's sections of observations, one method each: which
dialog each test opens, where it starts, its entries and files, what comes
back, the names it is given, the portal ending, times, Wayland and the
sandbox.'''
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'desktop'))
import expected  # noqa: E402
import fixture  # noqa: E402
from cells import NOT_SEEN, code, dialog_text, table, text  # noqa: E402
from kinds import KINDS, SANDBOXED  # noqa: E402
from record import (CANCEL, CLOSE, DIALOG, DIALOG_AFTER, DIALOG_AGAIN, EXACT, FILTERS, KILLED, LISTED, LOG,  # noqa: E402
                    LOG_AFTER_CANCEL, OPENS, OUTCOME, REFUSED, RETURNED, BESIDE, EXISTS, FORM, HOST_PATH,
                    OWN_PATHS, PORTAL_AGAIN, PORTAL_ENDED, READ, READ_AGAIN, RETURNED_IS, RETURNED_ORDER,
                    RETURNED_PATHS, SELECTED, SHOWN, START_FOLDER, THEN_TEST4, TOLD_APART,
                    ASKED_FOLDER, PROCESS, folder_given)
from runs import MAJORS  # noqa: E402
from summary import elsewhere  # noqa: E402


class Sections:
    '''Page sections of observed cells (mixed into comparison.Page).'''

    def dialogs(self):
        self.md += ['## Which dialog each test opens', '',
                    'Known by the process that shows it: `qt` is the toolkit\'s own dialog, `gtk` GTK 3\'s file '
                    'chooser, `gtk4` GTK 4\'s, `nautilus` Nautilus\'s chooser, `kde` KDE\'s file widget, `lxqt` libfm-qt\'s dialog, in the '
                    'harness\'s own process unless another program is '
                    'named (read from `/proc/PID/exe`); `unknown:` a window of a process no adapter knows, with '
                    'its application and program; `none`: no new window of any application, and the program seen on the '
                    'bus to be told that no chooser is there (its call to the portal refused: no portal, or none '
                    'with a chooser), that answer beside it; silence, or any other answer, fails the step. After a '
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

    def start_given(self):
        self.md += ['## Where each dialog starts when the program names a folder', '',
                    'A fresh harness started with `--directory` set to a folder that is neither HOME nor the '
                    'fixture, as a program names the folder it used last: the folder each test\'s dialog shows '
                    'first (`the folder given`, `HOME`, or what it shows), and below, for a dialog of another '
                    'process, the folder Qt\'s request named, read off the bus as it passed to the portal '
                    '("none sent": it named none).', '']
        tests = [folder_given(n) for n in range(1, 6)]
        if not any(r.runs[k, m].ran('test_c_start_folder') for m in MAJORS for r, k in self.cols[m]):
            self.md += ['No run on this page was given a folder: they were made without that test.', '']
            return

        def start(n, test):
            # The opening's own dialog beside its folder, where it is not
            # the one the column's TestN showed (matched as the summary
            # matches an opening to its row); a failed opening alone.
            def cell(run):
                if run.cell(test, DIALOG) is None and not run.ran('test_c_start_folder'):
                    return NOT_SEEN
                if run.cell(test, DIALOG) == 'none':
                    return dialog_text(run, test)
                other = elsewhere(run, test, run.cell('Test%d' % n, DIALOG), run.cell('Test%d' % n, PROCESS))
                if other and not other.startswith('other dialog there'):
                    return other
                shown = text(run.cell(test, START_FOLDER))
                return '%s, in %s' % (shown, dialog_text(run, test)) if other else shown
            return lambda m, cols: ['Test%d' % n] + [cell(r.runs[k, m]) for r, k in cols]
        self.tables(self.rows(*[start(n, t) for n, t in enumerate(tests, 1)],
                              *[self.row('Test%d, asked of the portal' % n, t, ASKED_FOLDER)
                                for n, t in enumerate(tests, 1)]))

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
        # The kinds whose portal has a backend to end.
        self.tables(rows, {m: [(r, k) for r, k in self.cols[m] if KINDS[k].get('portal')
                               and KINDS[k].get('backend') != 'none'] for m in MAJORS})

    def timings(self):
        self.md += ['## Time from the press to the dialog', '',
                    'From the button\'s press action until the dialog\'s own window is known through the '
                    'accessibility interface, in seconds, for the first dialog of the run (Test 1) and a later '
                    'one (Test 2\'s second opening); beside it, the first new window of any application (Qt\'s '
                    'empty stand-in behind a native dialog may come long before the dialog), and, for a dialog that '
                    'came after 5 s, the program of a cold start (one known to start slowly, begun after the press; '
                    '"no": none, or the dialog came sooner). Observations for this '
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
            ['first (Test 1): a late dialog\'s cold start'] + [
                slow(r.runs[k, m], 'Test1', 'slow start', 'dialog window s') for r, k in cols],
            ['later (Test 2): the dialog'] + [text(r.runs[k, m].timing('Test2', 'later dialog window s'))
                                              for r, k in cols],
            ['later (Test 2): a late dialog\'s cold start'] + [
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
        def given(label, test, field):
            # An opening given a folder: a failed one (its dialog, or what
            # came before it) shown alone, never as not measured.
            def value(run):
                if run.cell(test, DIALOG) is None and not run.ran('test_f_start_folder'):
                    return NOT_SEEN
                failed = next((v for v in run.observed().get(test, {}).values() if expected.is_failed(v)), None)
                other = elsewhere(run, test, run.cell('Test2', DIALOG), run.cell('Test2', PROCESS))
                if failed is not None or (other and not other.startswith('other dialog there')):
                    return text(failed) if failed is not None else other
                shown = text(run.cell(test, field))
                return '%s, in %s' % (shown, dialog_text(run, test)) if other else shown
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
                 given('a folder given (read-only), named with `--directory`: Test 2 starts in',
                       'Test2, folder given', START_FOLDER),
                 given('… the folder Qt asked of the portal', 'Test2, folder given', ASKED_FOLDER),
                 given('the folder of its last pick (its document\'s), named: Test 2 starts in',
                       'Test2, the folder of its last pick', START_FOLDER),
                 given('… the folder Qt asked of the portal', 'Test2, the folder of its last pick', ASKED_FOLDER),
                 ['Test 2 pressed the moment the window shows (a race; not in the expected file)']
                 + [text(r.sandboxed[k].early('at once')) for r, k in cols],
                 ['Test 2 pressed a second after the window shows'] + [text(r.sandboxed[k].early('a second later'))
                                                                       for r, k in cols]]
        self.md.append(table(heads, rows))
        self.md += ['A program that opens `1r` and then its neighbours reads them only where a row above says '
                    '"read": with no access the sandbox gets the picked file alone. The other way a program could be '
                    'given a folder, a folder dialog, is not measured yet. Rows for folder access and '
                    'the early press are measured through GTK\'s backend only (`%s`: not measured).' % NOT_SEEN, '']
