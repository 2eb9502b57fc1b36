#!/usr/bin/python3
'''A filter the project has never seen, given with --filter, reaches a
real native dialog entry for entry: the names in order, and each entry's
pattern showing exactly its own file. The filter is made anew each run
from a seed (printed; FDT_SEED repeats one).

usage: tst_own_filter.py PROGRAM QT_MAJOR KIND [unittest arguments...]'''
import os
import random
import string
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import account  # noqa: E402

if __name__ == '__main__':
    account.run_as_ordinary()  # first: as a person runs it, never root

import readings  # noqa: E402
from driver import Driver  # noqa: E402
from fixture import entry_label  # noqa: E402
from harness import Harness, cancel_lines  # noqa: E402
from kinds import KINDS  # noqa: E402
from session import Session, require_packages  # noqa: E402

PROGRAM, MAJOR, KIND = os.path.abspath(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
CFG = KINDS[KIND]
# Per kind, the dialog its Test 2 must show for the check to mean anything,
# and how that dialog names an entry: Qt's GTK theme hands GTK the text
# before the entry's first parenthesis (measured: "Abc (raw) (*.x)" shows
# as "Abc").
DIALOG = {'gtk-theme': ('gtk', entry_label)}
SEED = int(os.environ.get('FDT_SEED') or random.SystemRandom().randrange(1 << 30))


def word(rng, n):
    return ''.join(rng.choice(string.ascii_lowercase) for _ in range(n))


def make_filter(seed):
    '''Four entries: random names (one with a parenthesis pair of its own),
    each with one pattern of a random extension; the file each should show.'''
    rng = random.Random(seed)
    exts = set()
    while len(exts) < 4:
        exts.add(word(rng, rng.randint(3, 6)))
    entries = []
    for i, ext in enumerate(sorted(exts)):
        name = '%s %s' % (word(rng, 5).capitalize(), word(rng, 4))
        if i == 1:
            name += ' (%s)' % word(rng, 3)
        entries.append((name, ext, 'f%d.%s' % (i, ext)))
    return entries


class OwnFilter(unittest.TestCase):
    def test_filter_reaches_the_dialog(self):
        print('seed %d (FDT_SEED=%d repeats it)' % (SEED, SEED))
        if KIND not in DIALOG:
            self.fail('no expectation for the kind %r: add it to DIALOG' % KIND)
        entries = make_filter(SEED)
        text = ';;'.join('%s (*.%s)' % (name, ext) for name, ext, _ in entries)
        require_packages(*CFG['packages'].get(MAJOR, []))
        session = Session(desktop=CFG.get('desktop', ''), services=CFG.get('services', True),
                          backend=CFG.get('backend'))
        h = None
        try:
            d = Driver(session)
            folder = os.path.join(session.scratch, 'own')
            os.makedirs(folder)
            for _, _, f in entries:
                open(os.path.join(folder, f), 'w').close()
            open(os.path.join(folder, 'other.1'), 'w').close()  # no entry's: no extension has a digit
            if CFG.get('portal'):
                session.start_portal()
            h = Harness(session, PROGRAM, CFG['theme'], args=['--filter', text], driver=d)
            dialog = h.open(2).dialog
            self.assertIsNotNone(dialog, 'Test2 opened nothing')
            # Observed first, then compared.
            shown = [f.strip() for f in dialog.filters()]
            dialog.goto(folder)
            views = {}
            readings.files_per_entry(dialog, folder, views, lambda *_: None,
                                     entries=[entry_label(name) for name, _, _ in entries])
            dialog.cancel()
            log = h.returned_log(2)

            print('dialog %s, entries %r, views %r' % (dialog.label(), shown, views))
            label, named = DIALOG[KIND]
            self.assertEqual(dialog.label(), label, 'Test2 opened another dialog')
            self.assertEqual(shown, [named(name) for name, _, _ in entries], 'the entries, in order')
            self.assertEqual(views, {entry_label(name): [f] for name, _, f in entries}, 'the files each entry shows')
            self.assertEqual(log, cancel_lines(2))
        finally:
            if h:
                h.stop()
            session.stop()


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
