#!/usr/bin/python3
'''The built harness under a real X server, driven as a person would.

Starts a private session (tests/desktop/session.py), starts the
file-dialog-test executable as its own process, clicks its buttons and types
into its dialogs with xdotool, and reads the log back through the clipboard
(select all, copy) with xclip. Every helper process is stopped by its own
process id, and every wait is bounded.

usage: tst_x11.py PATH_TO_FILE_DIALOG_TEST [unittest arguments...]
'''
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'desktop'))
import account  # noqa: E402

if __name__ == '__main__':
    account.run_as_ordinary()  # first: as a person runs it, never root

from harness import Harness, exit_code  # noqa: E402
from session import Session, require_packages  # noqa: E402

HARNESS = None


class X11Tests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_packages('xdotool', 'xclip', 'x11-utils')
        cls.session = Session(size='1280x800', accessibility=False)
        cls.files = tempfile.mkdtemp(prefix='x11-files-')
        cls.paths = []
        for name in ('c 1.nmr', 'a.ucsf', 'b  two.param'):
            path = os.path.join(cls.files, name)
            open(path, 'w').close()
            cls.paths.append(path)

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()
        shutil.rmtree(cls.files, ignore_errors=True)

    def start(self, *args, theme=''):
        harness = Harness(self.session, HARNESS, theme, args)
        self.addCleanup(harness.stop)
        return harness

    def test_each_button_opens_its_own_dialog(self):
        h = self.start()
        for n in range(1, 6):
            with self.subTest(button=n):
                dialog = h.x_open_test(n)
                h.x_key(dialog, 'Escape')
                h.x_wait_closed('Test%d' % n)
                expected = '********* Test%d:' % n + ('\n' if n == 5 else '')
                self.assertEqual(h.x_log(), expected)
        self.assertEqual(exit_code(h.close()), 0)

    def test_own_dialog_returns_typed_files_and_cancels(self):
        h = self.start()
        dialog = h.x_open_test(4)
        self.assertFalse(h.x_is_gtk_window(dialog))
        h.x_type(dialog, ' '.join('"%s"' % p for p in self.paths))
        h.x_key(dialog, 'Return')
        h.x_wait_closed('Test4')
        self.assertEqual(h.x_log(), '\n'.join(['********* Test4:'] + self.paths))

        dialog = h.x_open_test(4)
        h.x_key(dialog, 'Escape')
        h.x_wait_closed('Test4')
        self.assertEqual(h.x_log(), '********* Test4:')
        self.assertEqual(exit_code(h.close()), 0)

    def test_gtk_native_dialogs(self):
        h = self.start(theme='gtk3')
        for n, expected in ((2, self.paths[0]), (5, self.paths[2])):
            with self.subTest(test=n):
                dialog = h.x_open_test(n)
                self.assertTrue(h.x_is_gtk_window(dialog), 'Test%d did not open the GTK chooser' % n)
                h.x_key(dialog, 'ctrl+l')
                h.x_type(dialog, expected)
                h.x_accept(dialog, 'Test%d' % n)
                self.assertEqual(h.x_log(), '********* Test%d:\n%s' % (n, expected))

        dialog = h.x_open_test(5)
        h.x_key(dialog, 'Escape')
        h.x_wait_closed('Test5')
        self.assertEqual(h.x_log(), '********* Test5:\n')

        # Forbidding the native dialog still gives the toolkit's own.
        dialog = h.x_open_test(4)
        self.assertFalse(h.x_is_gtk_window(dialog))
        h.x_type(dialog, self.paths[1])
        h.x_key(dialog, 'Return')
        h.x_wait_closed('Test4')
        self.assertEqual(h.x_log(), '********* Test4:\n' + self.paths[1])
        self.assertEqual(exit_code(h.close()), 0)

    def test_reverse_mirrors_the_button_row(self):
        h = self.start('-reverse')
        h.x_click_button_slot(4)
        dialog = h.wait_x_window('Test1')
        h.x_key(dialog, 'Escape')
        h.x_wait_closed('Test1')
        self.assertEqual(h.x_log(), '********* Test1:')
        self.assertEqual(exit_code(h.close()), 0)

    def test_toolkit_and_own_options_together(self):
        h = self.start('-style', 'fusion', '--filter', 'Text (*.txt)', '-reverse', '--directory', '/')
        dialog = h.x_open_test(3)
        h.x_key(dialog, 'Escape')
        h.x_wait_closed('Test3')
        self.assertEqual(h.x_log(), '********* Test3:')
        self.assertEqual(exit_code(h.close()), 0)


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    HARNESS = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
