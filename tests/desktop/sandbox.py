'''The harness sandboxed: the Flatpak app that scripts/flatpak.sh builds and
installs into a private installation, run with flatpak run in a session of
its own.

The document portal builds the paths it returns from its own mount point,
$XDG_RUNTIME_DIR/doc, and the sandbox sees them under /run/user/UID/doc: the
session's runtime folder must be /run/user/UID. The test process therefore
runs in a mount namespace of its own with a tmpfs on /run/user (made by
enter_own_run_user(), before anything else starts), so the machine's own
/run/user is never touched.'''
import os
import signal
import subprocess
import sys
import tempfile
import time

import account
from driver import process_running
from harness import Harness
from session import STEP_TIMEOUT, Missing, require_packages

APP = 'org.filedialogtest.FileDialogTest'
DOCUMENTS = 'org.freedesktop.portal.Documents'
# flatpak run hands the sandbox its own proxy of the accessibility bus in
# AT_SPI_BUS_ADDRESS, and Qt given that variable (measured: 6.4)
# never switches its bridge on (it announces the bus before it listens):
# the window never reaches the bus. Without that proxy, and with the
# launcher's name and its socket folder, Qt finds the bus as it does
# outside a sandbox. Neither gives access to any file.
A11Y = ['--no-a11y-bus', '--talk-name=org.a11y.Bus', '--filesystem=xdg-run/at-spi']
# What running it needs besides the portal and its backend: bwrap, and
# FUSE for the document portal.
PACKAGES = ['flatpak', 'bubblewrap', 'fuse3', 'xdg-desktop-portal']
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
DEFAULT_DIR = os.path.join(ROOT, 'build-flatpak')
# What flatpak info --file-access answers, least first.
ACCESS = ('hidden', 'read-only', 'read-write')

# The dataset: a processed spectrum 1r, read with its neighbours: procs
# in its own folder, acqus at the dataset's root.
DATASET = 'spectrum'
PICKED = os.path.join('pdata', '1', '1r')
NEIGHBOURS = {'procs': os.path.join('pdata', '1', 'procs'), 'acqus': 'acqus'}


def looked_for(returned, names):
    '''Where a program given returned for 1r looks for each neighbour
    named, as it would for 1r's own path: procs in the same folder, acqus
    at the dataset's root, the folders of pdata/1/1r up from it. A path
    that does not end in pdata/1/1r (a document of 1r alone) has no
    dataset's root above it to look in, so acqus is left out there.'''
    folder = os.path.dirname(returned)
    where = {'procs': os.path.join(folder, 'procs')}
    if returned.endswith(os.sep + PICKED):
        where['acqus'] = os.path.join(returned[:-len(PICKED)], NEIGHBOURS['acqus'])
    return {name: where[name] for name in names if name in where}


_MARK = 'FDT_OWN_RUN_USER'


def enter_own_run_user(writes=()):
    '''Runs this script again in a mount namespace of its own (the first
    call re-executes it, as root or through sudo), mounts a tmpfs on
    /run/user there, makes /run/user/UID for the ordinary account the
    dialogs run as, and runs the script once more as that account (see
    account.run_as_ordinary; writes: what it must be able to write). Returns
    /run/user/UID, in the last run. Call it first: a process with threads
    cannot enter a mount namespace.'''
    if os.environ.get(_MARK) != '1':
        require_packages('util-linux', 'mount')
        os.environ[_MARK] = '1'
        command = ['unshare', '--mount', '--propagation', 'private', sys.executable, *sys.orig_argv[1:]]
        if os.geteuid() != 0:
            # As the scripts do: sudo where it asks no password, else a stop.
            try:
                sudo = subprocess.run(['sudo', '-n', 'true'], capture_output=True).returncode == 0
            except OSError:  # no sudo at all
                sudo = False
            if not sudo:
                raise SystemExit('%s: a mount namespace of its own (for /run/user/UID) needs root, or sudo '
                                 'without a password' % sys.argv[0])
            command = ['sudo', '-n', '--preserve-env', *command]
        os.execvp(command[0], command)
    entry = account.ordinary()
    runtime = '/run/user/%d' % entry.pw_uid
    if os.geteuid() == 0:
        # The mark alone is no proof: never over the machine's own /run/user.
        # (unshare ran this script in place: its parent is still outside.)
        if os.readlink('/proc/self/ns/mnt') == os.readlink('/proc/%d/ns/mnt' % os.getppid()):
            raise SystemExit('%s: %s is set, but this is not a mount namespace of its own' % (sys.argv[0], _MARK))
        os.makedirs('/run/user', exist_ok=True)
        subprocess.run(['mount', '-t', 'tmpfs', '-o', 'mode=0755,size=16m', 'fdt-run-user', '/run/user'], check=True)
        os.mkdir(runtime, 0o700)
        os.chown(runtime, entry.pw_uid, entry.pw_gid)
        account.run_as_ordinary(writes)  # does not return
    # Run again as the account, which may not read root's namespaces: the
    # tmpfs made above must be what /run/user is here.
    with open('/proc/self/mountinfo') as f:
        ours = any(line.split()[4] == '/run/user' and line.split(' - ')[1].split()[:2] == ['tmpfs', 'fdt-run-user']
                   for line in f)
    if not ours or os.stat(runtime).st_uid != os.geteuid():
        raise SystemExit('%s: %s is not the tmpfs made for this run, or not this account\'s' % (sys.argv[0], runtime))
    return runtime


def installation(major):
    '''The private installation scripts/flatpak.sh made for branch
    qtMAJOR alone, below FDT_FLATPAK_DIR (default build-flatpak/).'''
    return os.path.join(os.environ.get('FDT_FLATPAK_DIR') or DEFAULT_DIR, 'installation-qt%d' % major)


def flatpak(installation, *args, **kwargs):
    '''flatpak --user ARGS on the installation given.'''
    return subprocess.run(['flatpak', '--user', *args], env=dict(os.environ, FLATPAK_USER_DIR=installation),
                          **kwargs)


def require_sandbox(installation, major):
    '''Fails naming what is missing or more than a user has: a package,
    FUSE, the app, or another branch of it beside.'''
    require_packages(*PACKAGES)
    if not os.path.exists('/dev/fuse'):
        raise Missing('/dev/fuse is missing: the document portal needs FUSE (package fuse3, and the device)')
    # bubblewrap is not setuid on Debian: an ordinary account's sandbox
    # needs user namespaces of its own. Asked of bubblewrap itself, as
    # flatpak run asks it (AppArmor may allow unshare and refuse bwrap).
    userns = subprocess.run(['bwrap', '--ro-bind', '/', '/', '--dev', '/dev', '--proc', '/proc', 'true'],
                            capture_output=True, text=True)
    if userns.returncode != 0:
        raise Missing('bubblewrap cannot make a sandbox for this account (%s), which flatpak run needs: '
                      'unprivileged user namespaces are off here (sysctl, AppArmor or a seccomp profile)'
                      % userns.stderr.strip())
    require_one_branch(installation, major)


def require_one_branch(installation, major):
    '''Fails unless the installation holds the app's branch qtMAJOR and
    no other.'''
    out = flatpak(installation, 'list', '--app', '--columns=application,branch', capture_output=True, text=True,
                  timeout=STEP_TIMEOUT)
    if out.returncode != 0:
        raise Missing('flatpak list failed in %s: %s' % (installation, out.stderr.strip()))
    branches = sorted(line.split()[1] for line in out.stdout.splitlines() if line.split()[:1] == [APP])
    if branches != ['qt%d' % major]:
        raise Missing('%s holds %s of %s, not branch qt%d alone: run scripts/flatpak.sh'
                      % (installation, ', '.join(branches) or 'no branch', APP, major))


def file_access(installation, path):
    '''What flatpak info --file-access=PATH answers for the app (one of
    ACCESS), asked as the document portal asks it, before it hands the app
    a file: of every installation, the user's being installation. Fails
    with flatpak's own words where it names no app (two branches, say):
    the portal would then take the app for one that may read nothing.'''
    out = subprocess.run(['flatpak', 'info', '--file-access=' + path, APP], capture_output=True, text=True,
                         env=dict(os.environ, FLATPAK_USER_DIR=installation), timeout=STEP_TIMEOUT)
    answer = out.stdout.strip()
    if out.returncode != 0 or answer not in ACCESS:
        raise Missing('flatpak info --file-access=%s %s, the document portal\'s question, has no answer in %s '
                      '(exit status %d): %s' % (path, APP, installation, out.returncode,
                                                ' '.join((out.stderr + out.stdout).split())[-300:]))
    return answer


def require_documents(session):
    '''The document portal started and mounted: without FUSE it would
    not be, and the sandbox would get no returned file at all.'''
    out = subprocess.run(['dbus-send', '--session', '--print-reply', '--dest=' + DOCUMENTS,
                          '/org/freedesktop/portal/documents', DOCUMENTS + '.GetMountPoint'],
                         capture_output=True, text=True, env=session.env, timeout=30)
    mount = os.path.join(session.runtime, 'doc')
    if out.returncode != 0 or not os.path.ismount(mount):
        raise Missing('the document portal did not mount %s (FUSE: package fuse3 and /dev/fuse): %s'
                      % (mount, out.stderr.strip() or 'no mount'))


def descendants(pid):
    '''pid and every process below it.'''
    parents = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                with open('/proc/%s/stat' % entry) as f:
                    parents[int(entry)] = int(f.read().rsplit(')', 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue  # gone meanwhile
    found, new = {pid}, {pid}
    while new:
        new = {p for p, parent in parents.items() if parent in new} - found
        found |= new
    return found


def override(installation, *args):
    '''flatpak override for the app: a permission given as a person gives
    it (and as the document portal reads it, with flatpak info), or
    --reset.'''
    flatpak(installation, 'override', *args, APP, check=True, capture_output=True, timeout=STEP_TIMEOUT)


class SandboxedHarness(Harness):
    '''The harness as the Flatpak app, branch qtMAJOR.

    For the driver, it reaches the session's accessibility bus as an
    unsandboxed program does (A11Y below), and is known by any process
    below the flatpak run started here. Its X windows carry the sandbox's
    own process ids, so they are found by title alone.'''

    def __init__(self, session, installation, major, args=(), driver=None):
        self.ref = '%s//qt%d' % (APP, major)
        self.run_log = tempfile.NamedTemporaryFile(prefix='flatpak-run-', suffix='.log', dir=session.scratch,
                                               delete=False)
        try:
            # No platform theme set: a sandboxed Qt takes the portal's itself.
            super().__init__(session, 'flatpak', theme=None, args=args, driver=driver,
                             extra_env={'FLATPAK_USER_DIR': installation})
        except AssertionError as e:
            raise AssertionError('%s; flatpak run said: %s' % (e, self.said() or 'nothing'))

    def command(self, program, args):
        # --die-with-parent: the sandbox ends with this test, whatever happens.
        return [program, '--user', 'run', '--die-with-parent', *(A11Y if self.d else []), self.ref, *args]

    def output(self):
        return self.run_log

    def said(self):
        with open(self.run_log.name, errors="replace") as f:
            return ' '.join(f.read().split())[-400:]

    def stop(self):
        '''Every process of the sandbox, each by its own id: flatpak run
        becomes bwrap, whose child (the sandbox's first process) would
        outlive it.'''
        pids = sorted(descendants(self.proc.pid) - {self.proc.pid})
        super().stop()
        for pid in pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                continue
        deadline = time.monotonic() + STEP_TIMEOUT
        while time.monotonic() < deadline and any(process_running(p) for p in pids):
            time.sleep(0.05)
        for pid in pids:
            if process_running(pid):
                os.kill(pid, signal.SIGKILL)

    def started_it(self, pid):
        return pid in descendants(self.proc.pid)

    def x_pid(self):
        return None

    def read_inside(self, path, content=None):
        '''Whether a program of the same app, with its permissions, can
        read path in a sandbox of its own: "read" (and holding content,
        when given), else what cat said, without the path.'''
        out = subprocess.run(['flatpak', '--user', 'run', '--die-with-parent', '--command=cat', self.ref, path],
                             env=self.env, capture_output=True, timeout=STEP_TIMEOUT)
        if out.returncode == 0:
            if content is not None and out.stdout != content:
                return 'read, but it holds %r' % out.stdout[:60]
            return 'read'
        said = out.stderr.decode('utf-8', 'replace').strip().splitlines()
        # cat's own word ("cat: PATH: REASON", the path quoted or not) is
        # the observation; anything else is flatpak failing, not the file.
        if len(said) != 1 or not said[0].startswith('cat: '):
            raise AssertionError('flatpak run --command=cat %s failed (exit status %d): %s'
                                 % (path, out.returncode, ' '.join(said)[-400:]))
        return 'not read: ' + said[0].rsplit(': ', 1)[-1]
