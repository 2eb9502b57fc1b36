#!/usr/bin/python3
'''Runs a command against a stand-in desktop portal on a private session bus.

Starts dbus-daemon and the python-dbusmock file-chooser template, waits until
the portal's name is owned, runs the command with DBUS_SESSION_BUS_ADDRESS
pointing at that bus, and stops both helpers by their process ids whatever
happens. Exits with the command's status (124 on timeout).

usage: with_portal.py [--timeout SECONDS] COMMAND [ARGS...]
'''
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PORTAL_NAME = 'org.freedesktop.portal.Desktop'


def fail(message):
    print('with_portal.py: ' + message, file=sys.stderr)
    sys.exit(2)


def stop(proc):
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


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
    if not shutil.which('dbus-daemon'):
        fail('dbus-daemon is missing (Debian package dbus)')

    runtime = tempfile.mkdtemp(prefix='portal-test-')
    daemon = mock = None
    try:
        daemon = subprocess.Popen(
            ['dbus-daemon', '--session', '--nofork', '--nosyslog', '--print-address=1',
             '--address=unix:path=' + os.path.join(runtime, 'bus')],
            stdout=subprocess.PIPE, text=True)
        address = daemon.stdout.readline().strip()
        if not address:
            fail('dbus-daemon did not start')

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
        stop(daemon)
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
