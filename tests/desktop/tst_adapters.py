#!/usr/bin/python3
'''What the dialog adapters take as the dialog's own answer, with stand-in
dialogs whose widgets change on a script: no display needed. A refusal
only once the dialog has shown that it took the rows; a message box read
as its answer only when it is its own and new; an empty view only once
the dialog's process was seen to read the folder to its end (strace's
lines, read in listing.py). However long a wait runs, it decides none of
these.'''
import functools
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import listing  # noqa: E402
from adapters import Adapter, LxqtAdapter, NamedOther, Refused  # noqa: E402
from adapters.lxqt import field_names  # noqa: E402
from adapters import nautilus  # noqa: E402
from adapters.nautilus import NautilusAdapter  # noqa: E402
from session import wait_until  # noqa: E402

ODD = 'caf\ufffd.nmr'


def script(steps, start):
    '''The value of (seconds from start, value) steps now.'''
    t = time.monotonic() - start
    return [v for at, v in steps if at <= t][-1]


def bounded(seconds):
    '''wait_until looking no longer than seconds (None: its own bound).'''
    return wait_until if seconds is None else functools.partial(wait_until, timeout=seconds)


class Widget:
    '''An accessible that a stand-in driver answers for.'''

    def __init__(self, name, labels=(), button=None):
        self.name, self.labels, self.button = name, labels, button

    def get_name(self):
        return self.name

    def clear_cache(self):
        pass


class StandInLxqt(LxqtAdapter):
    '''libfm-qt's dialog after rows were selected: its name field and Open
    go through (seconds, value) steps.'''

    def __init__(self, field, enabled):
        self.start, self.field, self.enabled, self.pressed = time.monotonic(), field, enabled, False
        self.d = self

    # The driver's part.
    def text(self, widget):
        return script(self.field, self.start)

    def is_enabled(self, widget):
        return script(self.enabled, self.start)

    # The dialog's.
    def name_field(self):
        return Widget('the name field')

    def ok_button(self):
        return Widget('Open')

    def press_and_wait(self, button):
        self.pressed = True


class Refusing(unittest.TestCase):
    '''"Refused" rests on the dialog's own evidence: its name field naming
    the rows selected, and Open read disabled with it (libfm-qt fills the
    field and sets Open in one handler). A field that never names them is
    a failed step, however Open looks.'''
    TWO = ['%s (invalid encoding)' % ODD] * 2
    CASES = {
        # name: field steps, Open steps, row names, how long to look (None: the suite's bound), outcome
        # (True: Open pressed; text: Refused with that text; ('fails', text): another failure)
        'taken and disabled: refused': (
            [(0, ''), (0.2, '"%s" "%s"' % (ODD, ODD))], [(0, False)], TWO, None,
            'Open stayed disabled with rows [0, 1] selected (the name field reads \'"%s" "%s"\')' % (ODD, ODD)),
        # A loaded machine: the handler runs late, field and Open together.
        'taken after 6 s, enabled with it: pressed': (
            [(0, ''), (6, '"a.nmr" "b.nmr"')], [(0, False), (6, True)], ['a.nmr', 'b.nmr'], None, True),
        'never taken, Open disabled: a failed step': (
            [(0, '')], [(0, False)], TWO, 1, ('fails', 'did not take rows [0, 1]')),
        'one row of two named: a failed step': (
            [(0, ODD)], [(0, False)], TWO, 1, ('fails', "name field reads '%s'" % ODD)),
        'one row, named bare': ([(0, 'a b.nmr')], [(0, True)], ['a b.nmr'], None, True),
    }

    def test_cases(self):
        for name, (field, enabled, names, seconds, want) in self.CASES.items():
            with self.subTest(name), mock.patch('adapters.lxqt.wait_until', bounded(seconds)):
                dialog = StandInLxqt(field, enabled)
                rows = list(range(len(names)))
                if want is True:
                    dialog.open_selected(rows, names)
                    self.assertTrue(dialog.pressed)
                elif isinstance(want, str):
                    with self.assertRaises(Refused) as caught:
                        dialog.open_selected(rows, names)
                    self.assertEqual(caught.exception.observed, want)
                    self.assertFalse(dialog.pressed)
                else:
                    with self.assertRaises(AssertionError) as caught:
                        dialog.open_selected(rows, names)
                    self.assertNotIsInstance(caught.exception, Refused)
                    self.assertIn(want[1], str(caught.exception))
                    self.assertFalse(dialog.pressed)

    def test_field_names(self):
        cases = {
            # name: the field's text, several rows, the names it holds
            'one name, spaces and all': ('a b.nmr', False, ['a b.nmr']),
            'two, quoted': ('"a.nmr" "b.nmr"', True, ['a.nmr', 'b.nmr']),
            'a quotation mark inside, escaped': (r'"say \"hi\".nmr" "b.nmr"', True, ['say "hi".nmr', 'b.nmr']),
        }
        for name, (text, several, want) in cases.items():
            with self.subTest(name):
                self.assertEqual(field_names(text, several), want)


class StandInTypes(Adapter):
    """A file-type list of entries Lower, All and Star that names, for
    each choice made, what answer(the choice, the entry named before)
    gives, some time after the choice (a loaded machine)."""
    ENTRIES = ['Lower (*.nmr)', 'All (* *.*)', 'Star (*)']

    def __init__(self, named, answer, after=0.2):
        self.named, self.answer, self.after, self.choices, self.pending = named, answer, after, [], None

    def filters(self):
        return list(self.ENTRIES)

    def choose_filter(self, label):
        self.choices.append(label)
        self.pending = (time.monotonic() + self.after, self.answer(label, self.named))
        return label + ' '  # as KDE names its entries: the label, a space, no patterns

    def current_filter(self):
        if self.pending and time.monotonic() >= self.pending[0]:
            self.named, self.pending = self.pending[1], None
        return self.named


class ChoosingAnEntry(unittest.TestCase):
    """An entry that the dialog names another in place of is recorded as
    that one only where the dialog was seen to move to it on the choice;
    one that names what it named before, however long, is a failed step."""
    CASES = {
        # name: named before, answer(label, named before), the outcome (a name: chosen; NamedOther's;
        # ('fails', text)), the labels chosen in order
        'taken': ('All ', lambda label, was: label + ' ', 'Star ', ['Star']),
        'another named, moved to from the one before': (
            'Lower ', lambda label, was: 'All ', NamedOther('Star', 'All '), ['Star']),
        # Told to choose an entry, it names the one it named before, seen from another entry.
        'the one before named again: seen from another entry': (
            'All ', lambda label, was: 'All ' if label == 'Star' else label + ' ', NamedOther('Star', 'All '),
            ['Star', 'Lower', 'Star']),
        'a choice lost once: taken the second time': (
            'All ', lambda label, was: label + ' ' if was == 'Lower ' or label == 'Lower' else was, 'Star ',
            ['Star', 'Lower', 'Star']),
        'no choice ever taken': ('All ', lambda label, was: was, ('fails', "the dialog names 'All ', not 'Lower '"),
                                 ['Star', 'Lower']),
        # Taken after the first look ran out: what it names then decides, never the wait.
        'taken late': ('All ', lambda label, was: label + ' ', 'Star ', ['Star'], 1.3),
        'taken, named in another spelling': (
            'All ', lambda label, was: label + ' (*)', ('fails', "the dialog names it 'Star (*)', not 'Star '"),
            ['Star']),
        'what it named before not readable': (
            None, lambda label, was: 'All ' if label == 'Star' else label + ' ', NamedOther('Star', 'All '),
            ['Star', 'Lower', 'Star']),
        'a name that is none of its entries': (
            'Lower ', lambda label, was: label + ' ' if label == 'Lower' else '',
            ('fails', "coming from 'Lower': the dialog names ''"),
            ['Star', 'Lower', 'Star']),
    }

    def test_cases(self):
        for name, (before, answer, want, choices, *after) in self.CASES.items():
            with self.subTest(name), mock.patch('adapters.base.wait_until', bounded(1)):
                dialog = StandInTypes(before, answer, *after)
                if isinstance(want, str):
                    dialog.set_filter('Star')
                    self.assertEqual(dialog.chosen, want)
                elif isinstance(want, NamedOther):
                    with self.assertRaises(NamedOther) as caught:
                        dialog.set_filter('Star')
                    self.assertEqual((caught.exception.label, caught.exception.named), (want.label, want.named))
                    # What wait_view then reads is the entry it names.
                    self.assertEqual(dialog.chosen, want.named)
                else:
                    with self.assertRaises(AssertionError) as caught:
                        dialog.set_filter('Star')
                    self.assertNotIsInstance(caught.exception, NamedOther)
                    self.assertIn(want[1], str(caught.exception))
                self.assertEqual(dialog.choices, choices)


class ReadingNautilusRows(unittest.TestCase):
    """A Nautilus row's label read as the name it shows, with or without
    the kind Nautilus 51 puts after it; a label that shows no name in the
    folder, or could show two, fails the read, never becomes a name."""
    NAMES = (b'a.nmr', b'x. y', b'caf\xe9.nmr', b'\xe2\x82.nmr', 'a\u200bb.nmr'.encode(), b'p. q', b'p')
    CASES = {
        # name: the row's label, the name read (or the failure)
        'a bare name (Nautilus 48)': ('a.nmr', 'a.nmr'),
        'a name and its kind (Nautilus 51)': ('a.nmr. File', 'a.nmr'),
        'a name that holds ". " itself': ('x. y', 'x. y'),
        'that name and its kind': ('x. y. File', 'x. y'),
        'not UTF-8, and its kind': ('caf\ufffd.nmr (invalid encoding). File', 'caf\ufffd.nmr (invalid encoding)'),
        # as GLib shows it: a replacement character for each byte that is not UTF-8
        'two bytes not UTF-8': ('\ufffd\ufffd.nmr (invalid encoding). File', '\ufffd\ufffd.nmr (invalid encoding)'),
        'a format character the label dropped': ('ab.nmr. File', 'ab.nmr'),
        'a kind after a name not there': ('b.nmr. File', ('fails', "a row labelled 'b.nmr. File' shows no name")),
        'the kind alone': ('File', ('fails', 'shows no name')),
        'two names it could show': ('p. q', ('fails', "shows any of ['p. q', 'p']")),
    }

    def test_cases(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        for name in self.NAMES:
            open(os.path.join(os.fsencode(folder), name), 'w').close()
        shown = nautilus.shown_names(folder)
        for name, (label, want) in self.CASES.items():
            with self.subTest(name):
                if isinstance(want, str):
                    self.assertEqual(NautilusAdapter.file_named(label, shown, folder), want)
                else:
                    with self.assertRaises(AssertionError) as caught:
                        NautilusAdapter.file_named(label, shown, folder)
                    self.assertIn(want[1], str(caught.exception))


class StandInDesktop(Adapter):
    '''A dialog of process 7 with its accept button: once pressed, after
    (seconds, [(key, window)]) steps of new top-level windows, and closed
    from the time given (None: stays open).'''
    caption = 'Test2'

    def __init__(self, there, after, closes=None):
        self.there, self.after, self.closes = there, after, closes
        self.start, self.pressed, self.dismissed = None, [], []
        self.d, self.R, self._pid = self, mock.Mock(), 7

    def showing_now(self):
        return self.closes is None or time.monotonic() - self.start < self.closes

    # The driver's part.
    def press(self, widget):
        self.pressed.append(widget.get_name())
        if self.start is None:
            self.start = time.monotonic()
        else:
            self.dismissed.append(widget)

    def top_windows(self):
        new = script(self.after, self.start) if self.start is not None else []
        return [(key, None, w) for key, w in self.there + new if w.button not in self.dismissed]

    def has(self, window, role):
        return window.button is not None

    def find(self, window, role):
        return window.button

    def find_all(self, window, role):
        return [Widget(t) for t in window.labels]

    def text(self, acc):
        return None


def message(name, *labels):
    return Widget(name, labels, Widget('OK'))


class Answering(unittest.TestCase):
    '''After the accept button: the dialog closes, or a message box of its
    own, new since the press, is its answer (read, dismissed, Refused).
    Any other window is no answer: the step fails at the deadline.'''
    OURS = ((7, 'Qt', '/box'), message('Cannot open file', '', 'The file "/odd/%s" could not be found' % ODD))
    CASES = {
        # name: windows before the press, (seconds, windows) after it, closes at, outcome
        # (None: closed; text: Refused saying it; ('fails', text): another failure)
        'closes': ([], [(0, [])], 0.3, None),
        'its own message': ([], [(0, []), (0.2, [OURS])], None,
                            'Cannot open file: The file "/odd/%s" could not be found' % ODD),
        'a message of another process': ([], [(0, [((8, 'Qt', '/box'), OURS[1])])], None,
                                         ('fails', 'or a message of its own')),
        'its window from before the press': ([OURS], [(0, [])], None, ('fails', 'or a message of its own')),
        'a new window of its own without a button': (
            [], [(0, [((7, 'Qt', '/tip'), Widget('tooltip'))])], None, ('fails', 'or a message of its own')),
    }

    def test_cases(self):
        for name, (there, after, closes, want) in self.CASES.items():
            with self.subTest(name), mock.patch('adapters.base.wait_until', bounded(1)):
                dialog = StandInDesktop(there, after, closes)
                if want is None:
                    dialog.press_and_wait(Widget('Open'))
                    self.assertEqual(dialog.pressed, ['Open'])
                elif isinstance(want, str):
                    with self.assertRaises(Refused) as caught:
                        dialog.press_and_wait(Widget('Open'))
                    self.assertEqual(caught.exception.said, want)
                    self.assertEqual(dialog.pressed, ['Open', 'OK'], 'the message dismissed')
                else:
                    with self.assertRaises(AssertionError) as caught:
                        dialog.press_and_wait(Widget('Open'))
                    self.assertNotIsInstance(caught.exception, Refused)
                    self.assertIn(want[1], str(caught.exception))
                    self.assertEqual(dialog.pressed, ['Open'], 'nothing else pressed')


class StandInListing:
    '''The trace of the dialog's process: (seconds, read to the end)
    steps for the one pid it traced.'''

    def __init__(self, pid, steps):
        self.pid, self.steps = pid, steps

    def read_to_end(self, pid, folder):
        if pid != self.pid:
            return None, 'process %d was not traced' % pid
        if not script(self.steps, self.start):
            return None, 'it was not seen to open %s' % folder
        return self.start + [at for at, v in self.steps if v][0], ''


class ScriptedView(Adapter):
    '''A loaded view of process 7 whose rows go through (seconds, rows)
    steps, its process traced by listing (None: not traced).'''
    dialog = 'a dialog'
    view_timeout = 5
    chosen = None

    def __init__(self, rows, listing=None, loaded_at=0):
        self.rows, self.listing, self._pid, self.loaded_at = rows, listing, 7, loaded_at

    def loaded(self, folder):
        if time.monotonic() - self.start < self.loaded_at:
            return False, 'the dialog does not say it shows %s yet' % folder
        return True, ''

    def shown_files(self):
        return script(self.rows, self.start)


class ReadingAnEmptyView(unittest.TestCase):
    '''An empty view with nothing before it counts only once the dialog's
    process was seen to read the folder to its end, and the view held
    still for a second after that; rows that come meanwhile are read.
    However long it stayed empty before, that decides nothing.'''
    CASES = {
        # name: rows steps, the listing's steps (None: not traced; (pid, steps): another process traced),
        # trust_empty, the rows or the failure, no sooner than (s)
        'not traced, empty however long': ([(0, [])], None, True, 'was not traced while it listed /odd', 0),
        'read to its end, empty a second later': ([(0, [])], [(0, False), (0.5, True)], True, [], 1.5),
        'rows after the end, within the second': (
            [(0, []), (1.2, ['a.nmr'])], [(0, False), (0.5, True)], True, ['a.nmr'], 1.2),
        'never read to its end': ([(0, [])], [(0, False)], True, 'not seen to open /odd', 0),
        'another process traced': ([(0, [])], (8, [(0, True)]), True, 'process 7 was not traced', 0),
        'read, but the empty view not to be trusted': ([(0, [])], [(0, True)], False, 'not seen to change', 0),
    }

    def test_cases(self):
        for name, (rows, steps, trust, want, soonest) in self.CASES.items():
            with self.subTest(name):
                pid, steps = steps if isinstance(steps, tuple) else (7, steps)
                traced = None if steps is None else StandInListing(pid, steps)
                view = ScriptedView(rows, traced)
                view.start = time.monotonic()
                if traced:
                    traced.start = view.start
                if isinstance(want, list):
                    self.assertEqual(view.wait_view('/odd', None, trust_empty=trust), want)
                    self.assertGreaterEqual(time.monotonic() - view.start, soonest)
                else:
                    with self.assertRaises(AssertionError) as caught:
                        view.wait_view('/odd', None, trust_empty=trust)
                    self.assertIn(want, str(caught.exception))


class ReadingAViewAgain(unittest.TestCase):
    '''A name missing from a view that held still a moment: the view read
    again until it held for a second after the folder was read to its
    end, or no answer at all without that sign.'''
    CASES = {
        # name: rows steps, the listing's steps (None: not traced), the rows or the failure, no sooner than (s)
        'a row after the end, within the second': (
            [(0, ['a.nmr']), (1.2, ['a.nmr', 'b.nmr'])], [(0, False), (0.5, True)], ['a.nmr', 'b.nmr'], 1.2),
        'read to its end, nothing more': ([(0, ['a.nmr'])], [(0, True)], ['a.nmr'], 1.0),
        'not traced': ([(0, ['a.nmr'])], None, 'cannot tell a name missing from the view of /odd', 0),
        'never read to its end': ([(0, ['a.nmr'])], [(0, False)], 'not seen to open /odd', 0),
        # rows count only from the dialog's own word that it shows the folder
        'loaded only after the end': ([(0, ['a.nmr'])], [(0, True)], ['a.nmr'], 1.8, 0.8),
    }

    def test_cases(self):
        for name, (rows, steps, want, soonest, *loaded_at) in self.CASES.items():
            with self.subTest(name):
                traced = None if steps is None else StandInListing(7, steps)
                view = ScriptedView(rows, traced, *loaded_at)
                view.viewed = '/odd'
                view.start = time.monotonic()
                if traced:
                    traced.start = view.start
                if isinstance(want, list):
                    self.assertEqual(view.view_once_listed(), want)
                    self.assertGreaterEqual(time.monotonic() - view.start, soonest)
                else:
                    with self.assertRaises(AssertionError) as caught:
                        view.view_once_listed()
                    self.assertIn(want, str(caught.exception))

def evidence(trace, folder):
    '''Whether a trace of process 100 (its one thread at the attach)
    shows folder read to its end.'''
    calls = listing.calls(trace)
    return listing.read_to_end(calls, listing.threads_of(calls, {100}), folder)[0]


# strace -f's lines, as strace 6 writes them: (thread, path, fd) and so on.
OPEN = '%d  openat(AT_FDCWD, "%s", O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_DIRECTORY) = %d\n'
FLAGS = ('CLONE_VM|CLONE_FS|CLONE_FILES|CLONE_SIGHAND|CLONE_THREAD|CLONE_SYSVSEM|CLONE_SETTLS|CLONE_PARENT_SETTID'
         '|CLONE_CHILD_CLEARTID')
THREAD = ('%d  clone3({flags=' + FLAGS + ', child_tid=0x7f0, parent_tid=0x7f0, exit_signal=0, stack=0x7e0, '
          'stack_size=0x7fff80, tls=0x7f06c0} => {parent_tid=[%d]}, 88) = %d\n')
THREAD_BEGUN = '%d  clone3({flags=' + FLAGS + ', child_tid=0x7f0, parent_tid=0x7f0, exit_signal=0} <unfinished ...>\n'
THREAD_RETURNED = '%d  <... clone3 resumed> => {parent_tid=[%d]}, 88) = %d\n'
SPAWN = '%d  clone3({flags=CLONE_VM|CLONE_VFORK, exit_signal=SIGCHLD, stack=0x7f0, stack_size=0x9000}, 88) = %d\n'
MORE = '%d  getdents64(%d, 0x7f0 /* 5 entries */, 32768) = 136\n'
END = '%d  getdents64(%d, 0x7f0 /* 0 entries */, 32768) = 0\n'
BEGUN = '%d  getdents64(%d,  <unfinished ...>\n'
ENDED = '%d  <... getdents64 resumed>0x7f0 /* 0 entries */, 32768) = 0\n'
NOT_ENDED = '%d  <... getdents64 resumed>0x7f0 /* 5 entries */, 32768) = 136\n'
CLOSE = '%d  close(%d)                          = 0\n'


class TracedListing(unittest.TestCase):
    '''strace's lines read as the dialog's process reading a folder: an
    openat of exactly it, getdents64 on that fd returning 0 before its
    close, by a thread of the process traced.'''
    WHOLE = OPEN % (100, '/odd', 5) + MORE % (100, 5) + END % (100, 5) + CLOSE % (100, 5)
    CASES = {
        # name: the trace, the folder asked about, whether it shows the folder read to its end
        'read to its end': (WHOLE, '/odd', True),
        'asked with a trailing slash': (WHOLE, '/odd/', True),
        'another folder': (WHOLE, '/odd/sub', False),
        'a folder whose name starts alike': (WHOLE.replace('"/odd"', '"/odd2"'), '/odd', False),
        'no getdents64 = 0': (OPEN % (100, '/odd', 5) + MORE % (100, 5) + CLOSE % (100, 5), '/odd', False),
        'cut before the end': (OPEN % (100, '/odd', 5) + MORE % (100, 5), '/odd', False),
        'the end on another fd': (OPEN % (100, '/odd', 5) + END % (100, 6), '/odd', False),
        'the end after the close, its number taken again': (
            OPEN % (100, '/odd', 5) + CLOSE % (100, 5) + OPEN % (100, '/other', 5) + END % (100, 5), '/odd', False),
        'an openat that failed': (
            '100  openat(AT_FDCWD, "/odd", O_RDONLY|O_DIRECTORY) = -1 EACCES (Permission denied)\n'
            + END % (100, -1), '/odd', False),
        'a thread made after the attach': (
            THREAD % (100, 101, 101) + OPEN % (101, '/odd', 5) + END % (101, 5), '/odd', True),
        # Its lines may come before its maker's clone3 returns.
        'a thread, its clone3 returned after its lines': (
            THREAD_BEGUN % 100 + OPEN % (101, '/odd', 5) + END % (101, 5) + THREAD_RETURNED % (100, 101, 101),
            '/odd', True),
        'a child process (posix_spawn) reads it': (
            SPAWN % (100, 300) + OPEN % (300, '/odd', 3) + END % (300, 3), '/odd', False),
        'a thread of a child process': (
            SPAWN % (100, 300) + THREAD % (300, 301, 301) + OPEN % (301, '/odd', 3) + END % (301, 3), '/odd', False),
        'a thread of another process, never made here': (OPEN % (500, '/odd', 3) + END % (500, 3), '/odd', False),
        'a name strace escapes': (
            OPEN % (100, r'/odd/caf\351 \"q\"', 7) + END % (100, 7), os.fsdecode(b'/odd/caf\xe9 "q"'), True),
        'resumed: the end': (
            OPEN % (100, '/odd', 5) + BEGUN % (100, 5) + CLOSE % (101, 9) + ENDED % 100, '/odd', True),
        # Each half is paired by its own thread: taken in turn, fd 7's end
        # would go to fd 5's call.
        'unfinished and resumed across threads': (
            THREAD % (100, 101, 101) + OPEN % (100, '/odd', 5) + OPEN % (101, '/other', 7)
            + BEGUN % (100, 5) + BEGUN % (101, 7) + ENDED % 101 + NOT_ENDED % 100, '/odd', False),
        'a close begun before the end returned': (
            THREAD % (100, 101, 101) + OPEN % (100, '/odd', 5) + BEGUN % (100, 5)
            + '101  close(5 <unfinished ...>\n' + ENDED % 100 + '101  <... close resumed>)              = 0\n',
            '/odd', False),
    }

    def test_cases(self):
        for name, (trace, folder, want) in self.CASES.items():
            with self.subTest(name):
                self.assertIs(evidence(trace, folder), want)


class Tracing(unittest.TestCase):
    '''The tracer itself: a trace read as strace writes it (a line may be
    cut where the file ends for now), and strace attached to a real
    process, whose forked child's reading is not its own.'''

    def test_lines_as_written(self):
        folder = tempfile.mkdtemp()
        path = os.path.join(folder, '100.trace')
        trace = listing.Trace([100])
        trace.readers, trace.first = {100: listing.Reader()}, {100: {100}}
        trace.procs = {100: mock.Mock(**{'poll.return_value': None})}
        text = OPEN % (100, '/odd', 5) + END % (100, 5)
        cut = len(text) - 4  # before the result
        with open(path, 'w') as f:
            f.write(text[:cut])
        trace.files = {100: open(path, 'rb')}
        try:
            self.assertEqual(trace.read_to_end(100, '/odd'), (None, 'process 100: it opened /odd but was not seen '
                                                                    'to read it to its end'))
            with open(path, 'a') as f:
                f.write(text[cut:])
            seen = trace.read_to_end(100, '/odd')[0]
            self.assertIsNotNone(seen)
            self.assertEqual(trace.read_to_end(100, '/odd')[0], seen, 'when it was first seen')
            self.assertIn('process 200 was not traced', trace.read_to_end(200, '/odd')[1])
            trace.procs[100].poll.return_value, trace.procs[100].returncode = 1, 1
            self.assertIn('ended (exit status 1)', trace.read_to_end(100, '/other')[1], 'strace gone: no word')
        finally:
            trace.files[100].close()
            shutil.rmtree(folder)

    def test_real_process(self):
        folder = tempfile.mkdtemp()
        mine, childs = os.path.join(folder, 'mine'), os.path.join(folder, 'childs')
        os.makedirs(mine)
        os.makedirs(childs)
        # On a line on stdin: a forked child lists one folder, then a
        # thread the other; then it says so.
        program = ('import os, sys, threading\n'
                   'sys.stdin.readline()\n'
                   'pid = os.fork()\n'
                   'if pid == 0:\n    os.listdir(%r); os._exit(0)\n'
                   'os.waitpid(pid, 0)\n'
                   't = threading.Thread(target=os.listdir, args=(%r,)); t.start(); t.join()\n'
                   'print("done", flush=True); sys.stdin.readline()\n' % (childs, mine))
        proc = subprocess.Popen([sys.executable, '-c', program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                text=True)
        try:
            with listing.Trace([proc.pid]) as trace:
                self.assertEqual(listing.tracer_of(proc.pid), trace.procs[proc.pid].pid)
                proc.stdin.write('go\n')
                proc.stdin.flush()
                self.assertEqual(proc.stdout.readline(), 'done\n')
                wait_until(lambda: trace.read_to_end(proc.pid, mine)[0], 'the thread\'s listing in the trace')
                # Listed before the thread's: in the trace by now.
                self.assertIn('not seen to open', trace.read_to_end(proc.pid, childs)[1])
            self.assertEqual(listing.tracer_of(proc.pid), 0, 'strace stopped, the process no longer traced')
            self.assertIn('no longer traced', trace.read_to_end(proc.pid, mine)[1])
        finally:
            proc.kill()
            proc.communicate()
            shutil.rmtree(folder)

    def test_attach_refused(self):
        proc = subprocess.Popen(['sleep', '60'])
        try:
            with listing.Trace([proc.pid]):
                # A process has one tracer: a second strace is refused.
                with self.assertRaisesRegex(AssertionError, r'strace could not trace process %d .*not permitted'
                                            % proc.pid):
                    listing.Trace([proc.pid]).start()
        finally:
            proc.kill()
            proc.wait()


if __name__ == '__main__':
    unittest.main()
