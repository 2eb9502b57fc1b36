#!/usr/bin/python3
'''The text of the pages' cells and tables, which every page shares: what
any observed value reads as (a failed step as failed, nothing observed as
NOT_SEEN), marked so that no observed name can change how a page reads.'''
import os
import re
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'desktop'))
import expected  # noqa: E402
from record import DIALOG, PROCESS  # noqa: E402

NOT_SEEN = '–'


def marked(s):
    '''Observed text as the page writes it: a character that would reorder,
    hide or break the text around it (format, control, separator) as its
    code point, so that no name can change how the page reads.'''
    return ''.join('<U+%04X>' % ord(c) if unicodedata.category(c) in ('Cf', 'Cc', 'Zl', 'Zp') else c for c in s)


def plainly(message):
    '''A failure as a reader wants it: without the exception class the
    checks raise (AssertionError), and of unittest's "A != B : why" only
    the why.'''
    message = re.sub(r'(^|: )AssertionError: ', r'\1', message)
    return re.sub(r'(^|: )[^:]*? != [^:]*? : ', r'\1', message)


def text(value):
    '''One cell's text for any observed value.'''
    if isinstance(value, str):
        value = marked(value)
    if value is None:
        return NOT_SEEN
    if expected.is_failed(value):
        message = marked(plainly(value['failed'].replace('\n', ' ')))
        return '**failed**: ' + (message[:160] + '…' if len(message) > 160 else message)
    if isinstance(value, list):
        return ' '.join('`%s`' % marked(v) if v else '(empty line)' for v in value) if value else '(none)'
    if isinstance(value, dict):
        return '; '.join('%s: %s' % (k, text(v)) for k, v in value.items())
    if isinstance(value, float):
        return '%.2f s' % value
    return str(value)


def code(value):
    return '`%s`' % marked(value) if isinstance(value, str) else text(value)


def escape(s):
    return s.replace('|', '\\|')


def table(headings, rows):
    out = ['| ' + ' | '.join(headings) + ' |', '|' + '---|' * len(headings)]
    out += ['| ' + ' | '.join(escape(c) for c in row) + ' |' for row in rows]
    return '\n'.join(out) + '\n'


def dialog_text(run, test):
    '''The dialog a test opened, with the program that showed it where that
    was not the harness; for "none", what stands for it (a kept run's
    answer in place of a dialog).'''
    d, p = run.cell(test, DIALOG), run.cell(test, PROCESS)
    if d == 'none' and hasattr(run, 'answered_instead'):
        return '`none` (%s)' % run.answered_instead(test)
    if isinstance(d, str) and isinstance(p, str) and p != 'harness' and not d.startswith('unknown'):
        return '`%s` in `%s`' % (d, os.path.basename(p))
    return code(d)
