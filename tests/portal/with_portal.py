#!/usr/bin/python3
'''Runs a command against a stand-in desktop portal on a private session bus.

Starts a private session bus (tests/desktop/session.py, no display) and the
python-dbusmock file-chooser template on it, waits until the portal's name is
owned, runs the command with DBUS_SESSION_BUS_ADDRESS pointing at that bus,
and stops both by their process ids whatever happens. Exits with the
command's status (124 on timeout).

usage: with_portal.py [--timeout SECONDS] COMMAND [ARGS...]
'''
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'desktop'))
import account  # noqa: E402

if __name__ == '__main__':
    account.run_as_ordinary()  # first: as a person runs it, never root

from session import Missing, Session, stop  # noqa: E402

PORTAL_NAME = 'org.freedesktop.portal.Desktop'


def fail(message):
    print('with_portal.py: ' + message, file=sys.stderr)
    sys.exit(2)


def show_portal_log(runtime):
    """What the stand-in was asked, for a failing run's output."""
    log = os.path.join(runtime, 'portal.log')
    if os.path.exists(log):
        with open(log, encoding='utf-8', errors='replace') as f:
            sys.stderr.write('--- stand-in portal log ---\n' + f.read())


def wait_for_name(address, deadline):
    try:
        import dbus  # Debian's python3-dbus, beside python3-dbusmock
    except ImportError:
        fail('python3-dbus is missing; run this with /usr/bin/python3 after installing python3-dbusmock')
    bus = dbus.bus.BusConnection(address)
    try:
        while time.monotonic() < deadline:
            if bus.name_has_owner(PORTAL_NAME):
                return
            time.sleep(0.05)
    finally:
        bus.close()
    fail('the stand-in portal did not take ' + PORTAL_NAME)


def main():
    args = sys.argv[1:]
    timeout = 300.0
    if args[:1] == ['--timeout']:
        timeout, args = float(args[1]), args[2:]
    if not args:
        fail('usage: with_portal.py [--timeout SECONDS] COMMAND [ARGS...]')
    try:
        session = Session(display=False, accessibility=False)
    except Missing as e:
        fail(str(e))
    runtime = session.runtime
    mock = None
    try:
        address = session.env['DBUS_SESSION_BUS_ADDRESS']
        # The caller's environment (the test's platform and theme), on this bus.
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, XDG_RUNTIME_DIR=runtime)
        mock = subprocess.Popen(
            ['/usr/bin/python3', '-m', 'dbusmock', '--session',
             '--template', os.path.join(HERE, 'filechooser.py'),
             '--logfile', os.path.join(runtime, 'portal.log')],
            env=env, stdout=subprocess.DEVNULL)
        wait_for_name(address, time.monotonic() + 15)

        command = subprocess.Popen(args, env=env)
        try:
            status = command.wait(timeout=timeout)
            if status != 0:
                show_portal_log(runtime)
            return status
        except subprocess.TimeoutExpired:
            print('with_portal.py: %s ran over %ds, stopped' % (args[0], timeout), file=sys.stderr)
            command.send_signal(signal.SIGABRT)
            try:
                command.wait(timeout=10)
            except subprocess.TimeoutExpired:
                command.kill()
                command.wait()
            show_portal_log(runtime)
            return 124
    finally:
        stop(mock)
        session.stop()


if __name__ == '__main__':
    sys.exit(main())
