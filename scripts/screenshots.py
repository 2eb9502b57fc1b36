#!/usr/bin/python3
"""Writes the pictures of docs/dialogs.md: the harness under Xvfb with the GTK theme.

usage: screenshots.py PATH_TO_FILE_DIALOG_TEST OUTPUT_DIR
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'desktop'))
from harness import Harness  # noqa: E402
from session import Session  # noqa: E402


def open_in_folder(harness, number, folder):
    """Opens a test's GTK chooser and goes to the folder."""
    dialog = harness.x_open_test(number)
    harness.x_key(dialog, 'ctrl+l')
    harness.x_type(dialog, folder + '/')
    time.sleep(0.5)
    harness.x_key(dialog, 'Return')
    time.sleep(1)
    return dialog


def save_png(harness, xwd_args, path, crop=None):
    """xwd's dump of a window or the screen, through netpbm into a PNG."""
    command = 'xwd -silent %s | xwdtopnm 2>/dev/null' % ' '.join(xwd_args)
    if crop:
        command += ' | pnmcut -left %d -top %d -width %d -height %d' % crop
    command += ' | pnmtopng > "%s"' % path
    subprocess.run(['bash', '-o', 'pipefail', '-c', command], env=harness.env, check=True, timeout=30)
    print('wrote', path)


def shoot(harness, window, path):
    time.sleep(0.5)  # let the last paint land
    save_png(harness, ['-id', window], path)


def main():
    program, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    session = Session(size='1600x1000', accessibility=False)
    data = os.path.join(session.home, 'spectra')
    os.makedirs(data)
    for name in ('sample 1.nmr', 'sample 2.nmr', 'sweep.ucsf', 'run.param', '2rr', 'notes.txt'):
        open(os.path.join(data, name), 'w').close()

    harness = None
    try:
        harness = Harness(session, program, theme='gtk3')

        # Test 2 in the GTK chooser: select all that the folder shows.
        dialog = open_in_folder(harness, 2, data)
        shoot(harness, dialog, os.path.join(out, 'test2-gtk-dialog.png'))
        harness.x_key(dialog, 'ctrl+a')
        harness.x_accept(dialog, 'Test2')
        shoot(harness, harness.x_window, os.path.join(out, 'window-after-test2.png'))

        # Test 3: no spectrum filter.
        dialog = open_in_folder(harness, 3, data)
        shoot(harness, dialog, os.path.join(out, 'test3-no-filter.png'))
        harness.x_key(dialog, 'Escape')
        harness.x_wait_closed('Test3')

        # Test 4: the toolkit's own dialog, its file-type list dropped down.
        dialog = harness.x_open_test(4)
        x, y, width, height = harness.x_placement(dialog)
        harness.x_click(dialog, width // 2, height - 24)
        time.sleep(0.5)
        # The list drops below the dialog: take the screen around both.
        save_png(harness, ['-root'], os.path.join(out, 'test4-filter-list.png'),
                 (x - 10, y - 10, width + 20, height + 200))
        harness.x_key(dialog, 'Escape')
        harness.x_key(dialog, 'Escape')
        harness.x_wait_closed('Test4')
        harness.close()
    finally:
        if harness:
            harness.stop()
        session.stop()


if __name__ == '__main__':
    main()
