'''What the dialog tests read and pick the same way, sandboxed or not: the
files each file-type entry shows, and the awkward names picked one by one.

One rule for a name the view does not list: a view read whole (held
still after the dialog's process was seen to read the folder to its end)
that lacks it is an observation, recorded as "not listed"; the dialog is
then cancelled and the next name tried. Without that sign the step fails.'''
import os

import fixture
from adapters import NamedOther
from harness import cancel_lines, header
from session import wait_until
from record import ASKED_FOLDER, CANCEL, DIALOG, NAMED_INSTEAD, PROCESS, RETURNED, SHOWN, START_FOLDER


def folder_label(shown, known, scratch):
    '''A folder as the dialog showed it (a path, or only its last name), by
    what it is: the label of its (label, path) in known, with "(its name
    only)" where the dialog shows just that; else as shown, the run's own
    scratch folder written <scratch>.'''
    for label, path in known:
        if shown == path or shown == path + '/':
            return label
    for label, path in known:
        if shown == os.path.basename(path):
            return '%s (its name only)' % label
    if shown is None:
        return '(none shown)'
    return shown.replace(scratch, '<scratch>')


def start_in(rec, h, number, test, requests, name, contract, declare, cell, note):
    '''TestN of a harness started with a folder given: its dialog (kept
    under test by rec, a Recorder), where it starts, and for a dialog of
    another process the folder Qt's request named, read off the bus
    (requests, the session's monitor) as it passed ("none sent": it named
    none); then cancelled. name(path) says a folder as the page does;
    declare(fields) declares the cells this dialog has; contract(ok, what)
    checks the log. "none" is a value (kept with its answer); a dialog no
    adapter drives fails the step.'''
    title = 'Test%d' % number
    note(DIALOG)
    asked_before = requests.count()
    opened = h.open(number)
    cell[DIALOG] = rec.opened(test, opened)
    dialog = opened.dialog
    if dialog is None:
        log = h.returned_log(number)
        contract(log == cancel_lines(number), '%s opened nothing; log %r' % (title, log))
        return
    cell[PROCESS] = dialog.process
    if dialog.dialog.startswith('unknown'):
        h.close_dialogs(title)
        raise AssertionError('%s opened a dialog no adapter drives: %s' % (title, dialog.dialog))
    portal = dialog.process != 'harness'
    declare([START_FOLDER] + ([ASKED_FOLDER] if portal else []))
    if portal:
        # First: it does not rest on the dialog's view. Its dialog is up,
        # so the call that asked for it has passed the bus.
        note(ASKED_FOLDER)
        call = wait_until(lambda: requests.calls(title, since=asked_before),
                          "Qt's request for %s on the bus" % title)[0]
        folder = call['current folder']
        cell[ASKED_FOLDER] = 'none sent' if folder is None else name(folder)
    note(START_FOLDER)
    cell[START_FOLDER] = name(h.d.whole(dialog.start_folder, 'the start folder'))
    note(CANCEL)
    dialog.cancel()
    log = h.returned_log(number)
    contract(log == cancel_lines(number), '%s given a folder, cancelled: log %r' % (title, log))


def catch_all_view(dialog, folder, read_as):
    '''The dialog gone to folder, under the catch-all entry: the files it
    shows. Nothing comes before it here, so an empty view counts only where
    the dialog's process was traced reading the folder to its end (see
    Adapter.listed_whole; opened_in traces it). read_as(how) is told how
    the dialog's list is read, for the record (cells read off lists are
    compared only where read alike).'''
    read_as(dialog.read_as)
    dialog.goto(folder)
    dialog.set_filter(fixture.ALL)
    return dialog.wait_view(folder, None, trust_empty=True)


def files_per_entry(dialog, folder, shown, note, entries=None, catch_all=None):
    '''The files each file-type entry shows in folder, the dialog already
    there, filled into shown ({entry: names}) as they are read, so that a
    failed entry leaves the others standing. Every entry is read coming
    from the catch-all, so that an empty view is one seen to become empty
    (a filter with no catch-all: from the entry before). Returns the view
    read last, the one the dialog shows now (the catch-all's, where there
    is one). entries and catch_all: the fixture's unless given (another
    filter's, with no catch-all: catch_all None). An entry the dialog
    names another in place of, once chosen, is recorded as
    {NAMED_INSTEAD: that one}.'''
    if entries is None:
        entries, catch_all = fixture.ENTRIES, fixture.ALL
    view = None
    if catch_all:
        dialog.set_filter(catch_all)
        view = dialog.wait_view(folder, None)
    for entry in entries:
        note(SHOWN, entry)
        if entry == catch_all:
            shown[entry] = view
            continue
        try:
            dialog.set_filter(entry)
        except NamedOther as e:
            # What it lists then is the other entry's, read under that one.
            shown[entry] = {NAMED_INSTEAD: e.named}
            if catch_all:
                dialog.set_filter(catch_all)
                view = dialog.wait_view(folder, None)
            else:
                # What the next entry changes from: the one named now.
                view = dialog.wait_view(folder, view)
            continue
        shown[entry] = dialog.wait_view(folder, view, trust_empty=not view)
        if catch_all:
            dialog.set_filter(catch_all)
            view = dialog.wait_view(folder, shown[entry])
        else:
            view = shown[entry]
    return view


def rows_of(view, name):
    '''The view's rows showing name, whatever the dialog did to its format
    characters in showing it (what comes back is the observation). More
    than one cannot be told apart: a failure.'''
    rows = [i for i, shown in enumerate(view) if fixture.visible(shown) == fixture.visible(name)]
    if len(rows) > 1:
        raise AssertionError('%d rows for %r in the view %r' % (len(rows), name, view))
    return rows


class AwkwardPicks:
    '''Each awkward name picked alone, by its row, in a fresh Test 2
    dialog (one row a time: what comes back is the name's doing, not a
    selection of several).

    open_in(): Test 2 opened and shown the awkward folder: (dialog, view),
    or (None, None) where nothing came up (the names after it are then left
    out). returned_log(): the harness's log once it is back from Test 2.
    contract(ok, what): a break of the harness's contract, kept.
    named(path): a returned path as the record names it.'''

    def __init__(self, open_in, returned_log, contract, named):
        self.open_in, self.returned_log, self.contract, self.named = open_in, returned_log, contract, named
        self.returned = []  # every name that came back, in turn
        self.wrong = []     # how a name did not come back as itself
        self.logs = {}      # each name's log lines after the header, as logged; None: not listed

    def exact(self):
        return 'yes' if not self.wrong else 'no: ' + '; '.join(self.wrong)

    def run(self, note):
        '''Every name in turn; False where no dialog came up at the first
        opening. The openings share the test's one dialog cell: a later one
        that shows another dialog, or none, fails the step, so that no
        name's result is credited to a dialog that did not show it.'''
        first = None
        for name, as_logged in fixture.AWKWARD.items():
            dialog, view = self.open_in()
            label = dialog.label() if dialog is not None else 'none'
            if first is None:
                first = label
                if dialog is None:
                    return False
            elif label != first:
                note(DIALOG)  # the failure is the dialog cell's: its value would name only one of them
                raise AssertionError('the opening for %r showed %s, the first %s' % (as_logged, label, first))
            note(RETURNED)
            rows = rows_of(view, name)
            if not rows:
                # Missing from a view that held still a moment: not listed
                # only once the folder was seen read to its end.
                rows = rows_of(dialog.view_once_listed(), name)
            if not rows:
                self.wrong.append('%s not listed' % as_logged)
                self.logs[as_logged] = None
                dialog.cancel()
                log = self.returned_log()
                self.contract(log == cancel_lines(2), 'Test2 cancelled, %r not listed: log %r' % (name, log))
                continue
            dialog.pick_rows(rows)
            log = self.returned_log()
            got = [self.named(p) for p in log[1:]]
            self.returned += got
            self.logs[as_logged] = log[1:]
            if got != [as_logged]:
                self.wrong.append('%s came back as %s' % (as_logged, ' '.join(got) or 'nothing'))
            self.contract(log[0] == header(2), 'an awkward name picked in Test2: header %r' % log[0])
        return True
