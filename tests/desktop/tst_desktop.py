#!/usr/bin/python3
'''The harness started as a desktop's session starts a program: with that
desktop's session variables, no platform theme forced, and the portal (where
the desktop installs it) activated on the session's bus, its backend chosen
by the desktop's own files. Records which dialog each test opens; each is
then cancelled.

Run in a root that holds only what the desktop installs that decides the
dialog (scripts/desktops.sh): desktops.py's plan, given as FDT_DESKTOP_PLAN.

usage: tst_desktop.py PROGRAM QT_MAJOR PLAN.json [unittest arguments...]
The record goes to $FDT_RESULTS_DIR/desktop-NAME-qtMAJOR.json when it is set.'''
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import account  # noqa: E402

if __name__ == '__main__':
    account.run_as_ordinary()  # first: as a person runs it, never root

import expected  # noqa: E402
import record  # noqa: E402
from driver import Driver, executable  # noqa: E402
from harness import Harness, Started, cancel_lines  # noqa: E402
from record import CANCEL, DIALOG, PROCESS  # noqa: E402
from session import BACKEND_NAME, Session, bus_name_pid, bus_names, installed_version  # noqa: E402

PROGRAM, MAJOR = sys.argv[1], int(sys.argv[2])
with open(sys.argv[3], encoding='utf-8') as f:
    PLAN = json.load(f)
REC = record.Recorder('desktop-%s-qt%d' % (PLAN['desktop'], MAJOR), qt=MAJOR, release=expected.release())


class Desktop(Started, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with REC.setting_up(cls.stop_started):
            REC.results['desktop'] = PLAN
            cls.session = Session(variables=PLAN['variables'])
            cls.d = Driver(cls.session)
            if installed_version('xdg-desktop-portal'):
                # As a running desktop has it: Qt 6 asks for it once, at start-up.
                cls.session.start_portal()
            cls.h = Harness(cls.session, PROGRAM, None, driver=cls.d)

    def test_buttons(self):
        '''Each button's dialog, named, and cancelled.'''
        REC.declare('test_buttons', *[('Test%d' % n, f) for n in range(1, 6) for f in (DIALOG, CANCEL)])
        for number in range(1, 6):
            caption = 'Test%d' % number

            def steps(cell, note, number=number):
                opened = self.h.open(number)
                cell[DIALOG] = REC.opened(caption, opened)
                dialog = opened.dialog
                cell[PROCESS] = 'harness' if dialog is None else dialog.process
                note(CANCEL)
                if dialog is not None and not dialog.dialog.startswith('unknown'):
                    dialog.cancel()
                elif dialog is not None:
                    self.h.close_dialogs(caption)
                log = self.h.returned_log(number)
                cell[CANCEL] = log[1:]
                REC.contract(log == cancel_lines(number), '%s cancelled: log %r' % (caption, log))
            REC.observe(caption, steps, lambda _, caption=caption: self.h.close_dialogs(caption))
        # What decided it: the platform theme plugins the harness loaded, and
        # which backends answered on the bus.
        REC.results['platform theme loaded'] = themes_loaded(self.h.proc.pid)
        address = self.session.env['DBUS_SESSION_BUS_ADDRESS']
        REC.results['portal backends'] = sorted(
            '%s (%s)' % (n[len(BACKEND_NAME):], executable(bus_name_pid(self.session, n)))
            for n in bus_names(address, self.session.env) if n.startswith(BACKEND_NAME))
        self.assertEqual(REC.results['failed steps'], [], 'steps failed')
        self.assertEqual(REC.results['contract broken'], [], 'the harness broke its contract')


def themes_loaded(pid):
    '''The Qt platform theme plugins mapped into the process, each with the
    package it comes from: none means Qt's own built-in themes.'''
    with open('/proc/%d/maps' % pid) as f:
        paths = sorted({line.split(None, 5)[5].strip() for line in f
                        if len(line.split(None, 5)) == 6 and '/plugins/platformthemes/' in line})
    out = []
    for path in paths:
        owner = subprocess.run(['dpkg', '-S', path], capture_output=True, text=True)
        package = owner.stdout.split(':', 1)[0] if owner.returncode == 0 else 'no package'
        out.append('%s (%s)' % (os.path.basename(path), package))
    return out


if __name__ == '__main__':
    record.main(REC, [sys.argv[0]] + sys.argv[4:])
