'''The account dialogs run as: an ordinary one, as a person runs a desktop
program, never root. Nautilus 49 and later refuse root, and a dialog may
show root's folders or skip what root alone can read.

Started by an ordinary account, a script runs as that account. Started as
root (CI, a release root, a machine where you are root), it runs itself
again as an ordinary account: the one that called sudo, else ACCOUNT, made
here when missing. Root stays only for what needs it, done before the
switch: packages, mounts (see sandbox.enter_own_run_user), making the
account, and handing it the folders it writes to (its results, pictures
and Flatpak installation), never a system or home folder.'''
import fcntl
import os
import pwd
import shutil
import subprocess
import sys


class Missing(Exception):
    '''Something the switch needs is not installed.'''


# The account made when root starts a run and no person is behind sudo.
ACCOUNT = 'fdt-user'
# Where root says whom to run as; set again for the script run anew, so that
# it knows it has been switched.
_MARK = 'FDT_ACCOUNT'


def ordinary():
    '''The pwd entry of the ordinary account to run as (made if missing,
    which needs root).'''
    if os.geteuid() != 0:
        return pwd.getpwuid(os.geteuid())
    uid = os.environ.get('SUDO_UID')
    if uid and uid != '0':
        return pwd.getpwuid(int(uid))
    try:
        return pwd.getpwnam(ACCOUNT)
    except KeyError:
        pass
    # Two runs may start at once: one makes it.
    with open('/run/fdt-account.lock', 'w') as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            return pwd.getpwnam(ACCOUNT)
        except KeyError:
            if not shutil.which('useradd'):
                raise Missing('useradd is missing (Debian package passwd): it makes the account %s that the '
                              'dialogs run as' % ACCOUNT)
            # An account of uid 1000 or more, as a person's, but with no
            # shell: a display manager lists no such account.
            subprocess.run(['useradd', '--create-home', '--user-group', '--shell', '/usr/sbin/nologin',
                            '--comment', 'File dialog runs', ACCOUNT], check=True, capture_output=True)
    return pwd.getpwnam(ACCOUNT)


def describe():
    '''What the record says of the account a run is made as.'''
    entry = pwd.getpwuid(os.geteuid())
    kind = 'root' if entry.pw_uid == 0 else 'ordinary'
    return {'kind': kind, 'name': entry.pw_name, 'uid': entry.pw_uid}


# Top-level folders whose every folder is the system's.
SYSTEM_TREES = {'usr', 'etc', 'boot', 'bin', 'sbin', 'lib', 'lib32', 'lib64', 'libx32', 'proc', 'sys', 'dev'}


def handed_over_refused(path, homes):
    '''Why a folder may not be given to the account whole, or None: it
    must be one the suite made, never a system or home folder that root
    happened to be pointed at.'''
    real = os.path.realpath(path)
    parts = real.strip('/').split('/')
    # Any top-level folder, and whatever lies in the system's own trees.
    if real == '/' or len(parts) == 1 or parts[0] in SYSTEM_TREES or (
            len(parts) == 2 and parts[0] in ('var', 'run') and parts[1] not in ('tmp',)):
        return '%s is a system folder' % real
    if real in homes:
        return '%s is a home folder' % real
    if os.path.ismount(real):
        return '%s is a mount point' % real
    # The repository, or a folder holding this script: not the runs' own.
    script = os.path.realpath(sys.argv[0])
    if os.path.exists(os.path.join(real, '.git')) or script.startswith(real + os.sep):
        return '%s holds the suite itself' % real
    return None


def hand_over(entry, paths):
    '''Gives the account the folders it writes to (a run's results, a
    Flatpak installation), whole: anything in them not its yet. A folder
    that is a system or home folder, or a mount point, is refused.'''
    homes = {os.path.realpath(p.pw_dir) for p in pwd.getpwall()}
    for path in paths:
        if not path or not os.path.exists(path):
            continue
        why = handed_over_refused(path, homes)
        if why:
            raise SystemExit('%s: will not give %s to the account %s: %s' % (sys.argv[0], path, entry.pw_name, why))
        # On its own file system only: a mount inside stays whose it is.
        subprocess.run(['find', path, '-xdev', '!', '-uid', str(entry.pw_uid), '-exec', 'chown', '--no-dereference',
                        '%d:%d' % (entry.pw_uid, entry.pw_gid), '{}', '+'], check=True)


def as_account(entry):
    '''The command prefix that runs a command as the account.'''
    return ['setpriv', '--reuid=%d' % entry.pw_uid, '--regid=%d' % entry.pw_gid, '--init-groups']


def reachable(entry, paths):
    '''Fails naming the first path the account cannot reach: the script,
    the folder it runs in, a program it is given (a repository under
    root's home folder is out of its reach, say), a folder it writes to.'''
    for path, test in paths:
        out = subprocess.run([*as_account(entry), 'test', test, path], capture_output=True)
        if out.returncode != 0:
            raise SystemExit('%s: the account %s, which the dialogs run as, cannot reach %s (test %s): put the '
                             'repository, and what the run writes, where an ordinary account can reach them'
                             % (sys.argv[0], entry.pw_name, path, test))


def run_as_ordinary(writes=()):
    '''Runs this script again as the ordinary account, when root started
    it; returns at once when it is that account already. writes: folders
    the run writes to besides its own scratch (FDT_RESULTS_DIR,
    FDT_PICTURES_DIR and the file FDT_PROGRESS are always handed over).
    Call it before any thread starts, as early as the script can.'''
    if os.geteuid() != 0:
        return
    if os.environ.get(_MARK):
        raise SystemExit('%s: %s is set, yet this runs as root: the switch to an ordinary account failed'
                         % (sys.argv[0], _MARK))
    entry = ordinary()
    for folder in (os.environ.get('FDT_RESULTS_DIR'), os.environ.get('FDT_PICTURES_DIR')):
        if folder:
            os.makedirs(folder, exist_ok=True)
    written = [os.environ.get('FDT_RESULTS_DIR'), os.environ.get('FDT_PICTURES_DIR'), os.environ.get('FDT_PROGRESS'),
               *writes]
    hand_over(entry, written)
    reachable(entry, [(os.path.abspath(sys.argv[0]), '-r'), (os.getcwd(), '-x')]
              + [(os.path.abspath(a), '-x') for a in sys.argv[1:2] if os.path.isfile(a)]
              # Handed over, yet behind a folder it may not pass.
              + [(os.path.abspath(f), '-w') for f in written if f and os.path.exists(f)])
    env = dict(os.environ, HOME=entry.pw_dir, USER=entry.pw_name, LOGNAME=entry.pw_name)
    env[_MARK] = entry.pw_name
    # Root's own session, if any, is not the account's to use.
    for key in ('XDG_RUNTIME_DIR', 'DBUS_SESSION_BUS_ADDRESS', 'XAUTHORITY', 'SUDO_UID', 'SUDO_GID',
                'SUDO_USER', 'SUDO_COMMAND'):
        env.pop(key, None)
    # orig_argv: the interpreter's own options (-W) too.
    command = [*as_account(entry), sys.executable, *sys.orig_argv[1:]]
    sys.stdout.flush()
    sys.stderr.flush()
    os.execvpe(command[0], command, env)
