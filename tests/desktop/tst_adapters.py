#!/usr/bin/python3
'''What the dialog adapters take as the dialog's own answer, with stand-in
dialogs whose widgets change on a script: no display needed. A refusal
only once the dialog has shown that it took the rows; a message box read
as its answer only when it is its own and new; an empty view only on the
dialog's word that it has listed the folder. However long a wait runs, it
decides none of these.'''
import functools
import os
import sys
import time
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from adapters import Adapter, LxqtAdapter, QtAdapter, Refused  # noqa: E402
from adapters.lxqt import field_names  # noqa: E402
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


class EmptyView:
    '''A loaded view that shows nothing; whether the dialog says it has
    listed the folder goes through (seconds, yes) steps.'''
    view_timeout = 1.5
    chosen = None

    def __init__(self, listed=None):
        self.start, self.listed = time.monotonic(), listed

    def loaded(self, folder):
        return True, ''

    def shown_files(self):
        return []


class SaysWhenListed(EmptyView, Adapter):
    dialog = 'a dialog that says so'

    def listed_whole(self, folder):
        return (True, '') if script(self.listed, self.start) else (False, 'still listing')


class QtEmpty(EmptyView, QtAdapter):
    pass


class ReadingAnEmptyView(unittest.TestCase):
    '''An empty view with nothing before it counts only on the dialog's
    word; QFileDialog gives none, so its empty view fails, saying so.'''
    CASES = {
        # name: the view, trust_empty, the rows or the failure, no sooner than (s)
        'QFileDialog, empty however long': (QtEmpty(), True, 'QFileDialog gives no sign', 0),
        'the dialog says it has listed the folder': (SaysWhenListed([(0, False), (0.5, True)]), True, [], 0.5),
        'said, but its word not asked for': (SaysWhenListed([(0, True)]), False, 'was not seen to change', 0),
        'never said': (SaysWhenListed([(0, False)]), True, 'still listing', 0),
    }

    def test_cases(self):
        for name, (view, trust, want, soonest) in self.CASES.items():
            with self.subTest(name):
                view.start = time.monotonic()
                if isinstance(want, list):
                    self.assertEqual(view.wait_view('/odd', None, trust_empty=trust), want)
                    self.assertGreaterEqual(time.monotonic() - view.start, soonest)
                else:
                    with self.assertRaises(AssertionError) as caught:
                        view.wait_view('/odd', None, trust_empty=trust)
                    self.assertIn(want, str(caught.exception))


if __name__ == '__main__':
    unittest.main()
