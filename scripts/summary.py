'''The comparison page's first table: for each desktop a reader knows, the
dialog its session gives a Qt program (docs/desktops.md's accepted runs)
and what that dialog did in the page's own runs: the column of the kind
whose platform theme plugin is the one the program loaded there. Nothing is
typed: a desktop whose dialog no column measured says so.'''
import glob
import os
import re

import expected
import fixture
from cells import NOT_SEEN, code, dialog_text, marked, table, text
from desktop_page import DESKTOPS, ReleaseExpected
from kinds import KINDS, SANDBOXED
from record import (DIALOG, DIALOG_AGAIN, EXACT, FILTERS, LISTED, NAMED_INSTEAD, OPENS, PROCESS, REFUSED, RETURNED,
                    RETURNED_ORDER, SHOWN, START_FOLDER, TOLD_APART, folder_given)

# A cell whose step failed: never shown as not measured.
FAILED = '**failed**'

# The platform theme plugin a program loaded, by its file's name, and the
# kind that runs under that theme; no plugin at all: Qt's own themes.
PLUGIN_KINDS = [('libqgtk3.so', 'gtk-theme'), ('KDEPlasmaPlatformTheme', 'kde-theme'), ('libqtlxqt.so', 'lxqt-theme')]

LEGEND = [
    '- **starts in**: the folder Test 2\'s dialog opens in, right after Test 1 picked files in the fixture '
    'folder; "(its name only)": the dialog shows the folder\'s last name, not its path.',
    '- **starts in, when the program names a folder**: the folder Test 2\'s dialog opens in, in a fresh '
    'program given a folder that is neither HOME nor the fixture (`--directory`, as a program names the folder '
    'it used last): `the folder given`, `HOME`, or what the dialog shows.',
    '- **entries**: how Test 2\'s file-type list shows them: "in full" (name and patterns, as the program gives '
    'them), "in full, spaced its own way" (name and patterns, with other spaces), with "other patterns" than '
    'the program gave, or by name only, the first one given as shown, a space as ␣.',
    '- **files per entry**: ✓ where every entry read shows the same files as Qt\'s own dialog does; ✗ with the '
    'files the dialog hides (−) or adds (+) for each entry that differs, or "not kept" where, the entry chosen, '
    'the dialog named another.',
    '- **case**: whether "Spectrum" (`*.nmr`) lists `B.NMR` as Qt\'s own dialog does (it ignores case and lists '
    'it): ✓ the same, ✗ hides or lists it where Qt\'s own does not.',
    '- **exact names**: whether "Bruker Spectrum", whose patterns are names without a wildcard, lists `2rr` as Qt\'s '
    'own dialog does (it lists it): ✓ the same, ✗ hides or lists it where Qt\'s own does not.',
    '- **order returned**: the order of the paths Test 2 gave back for three files chosen one by one: "picked" '
    '(the order chosen) or "view" (the dialog\'s own order).',
    '- **awkward names**: four names, with a space, an accent, a right-to-left override and a zero width space, '
    'each picked alone: ✓ each came back as itself, ✗ with those that did not (as the log shows them).',
    '- **not UTF-8**: two names whose bytes are not UTF-8: "not listed", "refused" (the dialog said so, or kept '
    'Open disabled), or '
    '"returned, open nothing" (the paths given back name no file); anything else as observed.',
    '- **time**: from the press to the dialog\'s own window, the first opening of the run (Test 1).',
    '- Each cell is read from the opening that measured it: Test 2\'s first (starts in, entries), its first in '
    'the program given a folder (starts in, when the program names a folder), its second '
    '(files, case, exact names, order returned), one of their own (awkward names, not UTF-8), Test 1 (time). '
    '"other dialog there": that opening showed another dialog than the row\'s, named; "Qt\'s own run showed": '
    'the run compared with showed another dialog than Qt\'s own. Neither is this dialog\'s value.',
    '- `–`: not measured here: no column runs that dialog for this Qt version and release; or Qt\'s own dialog '
    'outside its own column, whose lists are read there (its row above); or a run made without the test that '
    'measures the cell. `none`: no dialog opened: the '
    'program\'s call to the portal was refused on the bus (no portal, or none with a chooser; the answer beside '
    'it), and its open returned as if cancelled; "an older run": recorded before that answer was read, from '
    'no window for 5 s.',
    '- %s: the step that measures the cell failed, in this run or in Qt\'s own run it is compared with (the run '
    'is listed with why under "Runs that failed" at the end); with a reason after it, the run holds no value '
    'for the cell.' % FAILED,
]
SANDBOXED_LEGEND = (
    '- **sandboxed**: the program as a Flatpak, whose Qt asks the portal, one row per portal backend measured '
    '(which backend a desktop\'s portal uses is its own configuration\'s choice, not measured here); its runs '
    'measure the entries, the files and the awkward names, and what the program can read '
    '([What a sandboxed program gets](#what-a-sandboxed-program-gets)), not the rest.')

HEADINGS = ['desktop', 'dialog', 'starts in', 'starts in, when the program names a folder', 'entries', 'files per entry', 'case', 'exact names', 'order returned',
            'awkward names', 'not UTF-8', 'time']


# What the default filter's entries tell apart (the fixture's names): an
# entry whose pattern is a lower-case extension, and one whose pattern is a
# name without a wildcard, each with the file that shows whether it held.
CASE = ('Spectrum', 'B.NMR')
EXACT_NAME = ('Bruker Spectrum', '2rr')


def kind_of(loaded):
    '''The kind whose theme plugin is among those loaded; "qt" for none;
    None where it was not read or no kind runs under it.'''
    if not isinstance(loaded, list):
        return None
    if not loaded:
        return 'qt'
    for plugin, kind in PLUGIN_KINDS:
        if any(name.startswith(plugin) for name in loaded):
            return kind
    return None


def squeezed(entry):
    '''An entry with its spaces as one, and none inside the parentheses' ends.'''
    return re.sub(r'\s+', ' ', entry).replace('( ', '(').replace(' )', ')').strip()


def missing(*values):
    '''The mark of a cell whose values are not all there: failed where one
    of them (or an entry of one) failed, else not measured.'''
    return FAILED if any(expected.has_failure(v) for v in values) else NOT_SEEN


def plain(value):
    '''An observed value as a summary cell.'''
    return missing(value) if value is None or expected.is_failed(value) else code(value)


def shown_as(entries, own):
    if not isinstance(entries, list) or not isinstance(own, list) or not own:
        return missing(entries, own)
    if not entries:
        return '(no entries)'
    if entries == own:
        return 'in full'
    first = entries[0].replace(' ', '␣')
    # libfm-qt through LXQt's portal: the patterns all there, the spaces its own.
    if [squeezed(e) for e in entries] == [squeezed(o) for o in own]:
        return 'in full, spaced its own way: `%s`' % first
    if all('(' in e for e in entries):
        return 'other patterns: `%s`' % first
    return 'names only: `%s`' % first


def instead(files):
    '''For an entry's files that are the dialog naming another entry in its
    place, once chosen, what to say; else None.'''
    if isinstance(files, dict) and isinstance(files.get(NAMED_INSTEAD), str):
        return 'not kept: the dialog names `%s` instead' % files[NAMED_INSTEAD]
    return None


def files_per_entry(shown, own):
    if not isinstance(shown, dict) or not isinstance(own, dict) or expected.is_failed(shown) or expected.is_failed(own):
        return missing(shown, own)
    diffs = []
    for entry in fixture.ENTRIES:
        a, b = shown.get(entry), own.get(entry)
        if instead(a) or instead(b):
            diffs.append('%s %s' % (entry, instead(a) or 'in Qt\'s own dialog ' + instead(b)))
            continue
        if not isinstance(a, list) or not isinstance(b, list):
            return missing(a, b)
        if sorted(a) != sorted(b):
            change = (['−`%s`' % n for n in b if n not in a] + ['+`%s`' % n for n in a if n not in b]
                      or ['listed %d times, %d by Qt\'s own' % (a.count(n), b.count(n)) for n in sorted(set(a))
                          if a.count(n) != b.count(n)])
            diffs.append('%s %s' % (entry, ' '.join(change)))
    return '✓' if not diffs else '✗ ' + '; '.join(diffs)


def lists(shown, own, entry_file):
    '''✓ where the entry lists the file as Qt's own dialog does, ✗ where it
    does not.'''
    entry, name = entry_file
    if not isinstance(shown, dict) or not isinstance(own, dict) or expected.is_failed(shown) or expected.is_failed(own):
        return missing(shown, own)
    a, b = shown.get(entry), own.get(entry)
    if instead(a) or instead(b):
        return '✗ ' + (instead(a) or 'in Qt\'s own dialog ' + instead(b))
    if not isinstance(a, list) or not isinstance(b, list):
        return missing(a, b)
    if (name in a) == (name in b):
        return '✓'
    return '✗ %s `%s`' % ('hides' if name in b else 'lists', name)


def elsewhere(run, test, dialog, process):
    '''None where test's opening showed the row's dialog, dialog in process
    (an opening that keeps no process is matched on its dialog); else the
    cell to show instead: which dialog it showed, or failed.'''
    d, p = run.cell(test, DIALOG), run.cell(test, PROCESS)
    if expected.is_failed(d):
        return FAILED
    if d is None:
        return FAILED + ': its dialog not recorded'
    if d != dialog or (p is not None and p != process):
        return 'other dialog there: %s' % dialog_text(run, test)
    return None


def again_elsewhere(run, test):
    '''The same for the test's second opening (Test 2's, where the files
    are read and picked), given its first is the row's: it recorded its
    dialog only where that was another.'''
    again = run.cell(test, DIALOG_AGAIN)
    if again is None:
        return None
    return FAILED if expected.is_failed(again) else 'other dialog there: %s' % code(again)


def own_elsewhere(own):
    '''None where Qt's own run showed Qt's own dialog in both of Test 2's
    openings, so its lists are Qt's own; else the cell to show instead.'''
    if own is None:
        return NOT_SEEN
    other = elsewhere(own, 'Test2', 'qt', 'harness') or again_elsewhere(own, 'Test2')
    return other.replace('other dialog there', 'Qt\'s own run showed') if other else None


def awkward(run, dialog, process):
    other = elsewhere(run, 'awkward names', dialog, process)
    if other:
        return other
    exact = run.cell('awkward names', EXACT)
    if not isinstance(exact, str):
        return missing(exact) if exact is not None else FAILED + ': nothing recorded'
    if exact == 'yes':
        return '✓'
    if exact.startswith('no: '):
        return '✗ ' + '; '.join('`%s`' % marked(part) for part in exact[len('no: '):].split('; '))
    return 'as observed: %s' % code(exact)


# The not-UTF-8 opening's cells, as the page names them.
UNDECODABLE = [(LISTED, 'listed as'), (REFUSED, 'refused'), (RETURNED, 'returned'), (TOLD_APART, 'told apart'),
               (OPENS, 'opens')]


def undecodable(run, dialog, process):
    other = elsewhere(run, 'not UTF-8', dialog, process)
    if other:
        return other
    cells = {field: run.cell('not UTF-8', field) for field, _ in UNDECODABLE}
    if any(expected.has_failure(v) for v in cells.values()):
        return FAILED
    listed, refused, opens = cells[LISTED], cells[REFUSED], cells[OPENS]
    if listed == []:
        return 'not listed'
    if isinstance(refused, str):
        return 'refused'
    if isinstance(opens, list) and opens and all(str(o).startswith('no') for o in opens):
        return 'returned, open nothing'
    seen = ['%s %s' % (label, text(cells[field])) for field, label in UNDECODABLE if cells[field] is not None]
    return 'as observed: ' + '; '.join(seen) if seen else FAILED + ': nothing recorded'


def starts_given(run, dialog, process, method='test_c_start_folder'):
    '''Where Test 2's dialog starts in the program given a folder, where
    that opening is the row's; not measured in a run made without the test
    (method, the test that measures it).'''
    test = folder_given(2)
    if run.cell(test, DIALOG) is None and not run.ran(method):
        return NOT_SEEN
    return elsewhere(run, test, dialog, process) or plain(run.cell(test, START_FOLDER))


def first_time(run, dialog, process):
    '''The time to Test 1's dialog, where it is the row's.'''
    other = elsewhere(run, 'Test1', dialog, process)
    if other:
        return other
    timing = run.timing('Test1', 'dialog window s')
    return '%.2f s' % timing if isinstance(timing, (int, float)) else FAILED + ': not timed'


def compared(run, own, again_other, own_other):
    '''The cells compared with Qt's own dialog: entries, files per entry,
    case, exact names. The entries come from Test 2's first opening, the
    files from its second (again_other: the mark where that showed another
    dialog).'''
    if own_other:
        return [own_other] * 4
    own_shown = own.cell('Test2', SHOWN)
    entries = shown_as(run.cell('Test2', FILTERS), own.cell('Test2', FILTERS))
    if again_other:
        return [entries] + [again_other] * 3
    shown = run.cell('Test2', SHOWN)
    return [entries, files_per_entry(shown, own_shown), lists(shown, own_shown, CASE),
            lists(shown, own_shown, EXACT_NAME)]


def row_cells(release, kind, major, dialog, process):
    '''What the kind's run on that release and Qt did, as the summary's
    cells; None when the page has no such run. A run that failed, or whose
    Test 2 showed another dialog than the row's, says so in every cell.
    Each cell is read from the opening that measured it, and only where
    that showed the row's dialog.'''
    run = release.runs.get((kind, major))
    if run is None:
        return None
    if expected.is_failed(dialog):  # no dialog to match a cell to
        return [dialog_text(run, 'Test2')] + [FAILED] * (len(HEADINGS) - 2)
    # The run failed, or showed another dialog than the row's: said so in
    # every cell, never left to read as not measured.
    other = elsewhere(run, 'Test2', dialog, process)
    if other:
        return [dialog_text(run, 'Test2')] + [other] * (len(HEADINGS) - 2)
    if dialog == 'none':
        return [dialog_text(run, 'Test2')] + [NOT_SEEN] * (len(HEADINGS) - 2)
    again = again_elsewhere(run, 'Test2')
    return ([dialog_text(run, 'Test2'), plain(run.cell('Test2', START_FOLDER)), starts_given(run, dialog, process)]
            + compared(run, release.runs.get(('qt', major)), again, own_elsewhere(release.runs.get(('qt', major))))
            + [again or plain(run.cell('Test2', RETURNED_ORDER)), awkward(run, dialog, process),
               undecodable(run, dialog, process), first_time(run, dialog, process)])


def sandboxed_cells(run, own):
    '''A sandboxed run's cells: what tst_sandbox.py measures of them.'''
    dialog, process = run.cell('Test2', DIALOG), run.cell('Test2', PROCESS)
    if expected.is_failed(dialog):  # no dialog to match a cell to
        return [dialog_text(run, 'Test2')] + [FAILED] * (len(HEADINGS) - 2)
    return ([dialog_text(run, 'Test2'), NOT_SEEN, starts_given(run, dialog, process, 'test_f_start_folder')]
            + compared(run, own, again_elsewhere(run, 'Test2'), own_elsewhere(own))
            + [NOT_SEEN, awkward(run, dialog, process), NOT_SEEN, NOT_SEEN])


def summary(releases):
    '''The section's lines, from the page's releases and the desktops'
    expected files of the same releases.'''
    accepted = {r.name: r for r in (ReleaseExpected(p) for p in
                                    sorted(glob.glob(os.path.join(expected.FOLDER, 'desktops-*.json'))))}
    md = ['## The answer by desktop', '',
          'Which dialog a Qt program gets on each desktop (measured as that desktop\'s session starts it: '
          '[desktops.md](desktops.md)), and what that dialog did with the program\'s filter and files in this '
          'page\'s runs of the same release and Qt version. Desktops whose answers are the same share a row.', '']
    md += LEGEND + ([SANDBOXED_LEGEND] if any(r.sandboxed for r in releases) else []) + ['']
    for release in releases:
        desktops = accepted.get(release.name)
        if desktops is None:
            md += ['%s: no desktops measured (`scripts/compare.sh --desktops`).' % release.label, '']
            continue
        observed = desktops.observed()
        rows = []
        for major in (6, 5):
            for name, (label, _, _) in DESKTOPS.items():
                obs = observed.get((name, major))
                if obs is None:
                    continue
                dialog, process = obs.cell('Test2', DIALOG), obs.cell('Test2', PROCESS)
                loaded = obs.cell('decided by', 'theme loaded')
                kind = kind_of(loaded)
                cells = row_cells(release, kind, major, dialog, process) if kind else None
                if cells is not None:
                    cells[0] = dialog_text(obs, 'Test2')  # the row's: what the desktop gave
                else:
                    # No column runs it; or which theme the desktop loads is not known.
                    cells = [dialog_text(obs, 'Test2')] + [
                        NOT_SEEN if isinstance(loaded, list) else FAILED + ': its theme not recorded'
                    ] * (len(HEADINGS) - 2)
                same = next((r for r in rows if r[1:] == cells and r[0][1] == major), None)
                if same:
                    same[0][0].append(label)
                else:
                    rows.append([([label], major)] + cells)
            # Kinds that are no desktop's default but a reader meets: a
            # program set to use the portal where none runs, or where a
            # desktop's own backend answers it.
            for kind, cfg in KINDS.items():
                run = release.runs.get((kind, major))
                if cfg.get('summary') and run is not None:
                    rows.append([([cfg['summary']], major)] + row_cells(
                        release, kind, major, run.cell('Test2', DIALOG), run.cell('Test2', PROCESS)))
            if major == 6:
                for kind, run in release.sandboxed.items():
                    rows.append([([SANDBOXED[kind]['summary']], major)]
                                + sandboxed_cells(run, release.runs.get(('qt', major))))
        md += ['%s:' % release.label, '',
               table(HEADINGS, [['%s, Qt %d' % (', '.join(labels), major)] + cells
                                for (labels, major), *cells in rows])]
    return md
