'''A private desktop session for one run of the harness: its own HOME and
XDG_RUNTIME_DIR, a display (Xvfb, or a headless weston), a session bus whose
activated services (the desktop portal and its backends) inherit that
environment, and the accessibility bus with its registry. Every test that
needs a display or a bus starts it here, and so do the benchmarks and the
screenshots.

Every process is started here and stopped here by its own process id; the
services the bus activated end with the bus; nothing stays mounted.'''
import collections
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import time

from portal_requests import Requests

LIBEXEC = '/usr/libexec'
STEP_TIMEOUT = 20
# The portal backend each desktop gets, and no other, whatever else is
# installed: with xdg-desktop-portal-gnome there, GNOME would otherwise get
# GNOME's GTK 4 chooser instead of GTK's.
BACKENDS = {'GNOME': 'gtk', 'KDE': 'kde'}
PORTALS_DIR = '/usr/share/xdg-desktop-portal/portals'
BACKEND_NAME = 'org.freedesktop.impl.portal.desktop.'
# A session's backend that is none at all: the portal runs alone.
NO_BACKEND = 'none'


def no_such_interface(said, interface):
    """Whether dbus-send's error (its stderr) is the service's own "no such
    interface" for a property Get of interface: UnknownInterface, or
    InvalidArgs naming the interface (GDBus's way); a time-out or any
    other error is not."""
    error = re.search(r'^Error (\S+): (.*)$', said.strip(), re.M)
    if error is None:
        return False
    name, message = error.groups()
    return name == 'org.freedesktop.DBus.Error.UnknownInterface' or (
        name == 'org.freedesktop.DBus.Error.InvalidArgs' and interface in message)


class Missing(RuntimeError):
    pass


class Unsupported(RuntimeError):
    '''What is installed cannot work in a session like this one.'''


def require_packages(*packages):
    missing = [p for p in packages
               if 'install ok installed' not in subprocess.run(
                   ['dpkg-query', '-W', '-f=${Status}', p], capture_output=True, text=True).stdout]
    if missing:
        raise Missing('missing Debian packages: ' + ' '.join(missing))


def stop(proc, timeout=5):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Transient(AssertionError):
    '''A read that may go through if tried again (part of the accessible
    tree could not be read): a wait tries again, and says so at its end.'''


def wait_until(check, what, timeout=STEP_TIMEOUT, interval=0.05):
    deadline = time.monotonic() + timeout
    last = ''
    while True:
        try:
            value = check()
        except Transient as e:
            value, last = None, ' (last: %s)' % e
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError('timed out waiting for ' + what + last)
        time.sleep(interval)


def installed_version(package):
    out = subprocess.run(['dpkg-query', '-W', '-f=${Status} ${Version}', package], capture_output=True, text=True)
    return out.stdout.split()[-1] if out.stdout.startswith('install ok installed') else None


def version_before(version, other):
    return subprocess.run(['dpkg', '--compare-versions', version, 'lt', other]).returncode == 0


# Where the session's bus finds the services it can start.
SERVICE_DIRS = ['/usr/local/share/dbus-1/services', '/usr/share/dbus-1/services']
NAUTILUS = 'org.gnome.Nautilus'
# How long Nautilus gets to end or take its name (it took 7.2 s here).
NAUTILUS_START = 60


def service_command(name, folders=None):
    '''The command line the bus starts for a name, from its service file, or
    None where no service has it.'''
    for folder in folders or SERVICE_DIRS:
        try:
            files = sorted(os.listdir(folder))
        except OSError:
            continue
        for entry in files:
            if not entry.endswith('.service'):
                continue
            with open(os.path.join(folder, entry)) as f:
                lines = [line.strip() for line in f]
            if 'Name=' + name in lines:
                return shlex.split(next(line for line in lines if line.startswith('Exec='))[len('Exec='):])
    return None


def nautilus_refusal(env, cwd, scratch, folders=None):
    '''GNOME's portal backend can hand its chooser to Nautilus: Nautilus
    started as the session's bus would start it (its service file's
    command, in env, on env's bus), until it takes its bus name or ends.
    What it did when it ended first (exit status and what it printed), or
    None once it holds the name (then it is stopped again) or when no
    Nautilus is installed.'''
    command = service_command(NAUTILUS, folders)
    if command is None:
        return None
    address = env['DBUS_SESSION_BUS_ADDRESS']
    out_path = os.path.join(scratch, 'nautilus-start.log')
    with open(out_path, 'w') as out:
        proc = subprocess.Popen(command, env=dict(env, DBUS_STARTER_ADDRESS=address, DBUS_STARTER_BUS_TYPE='session'),
                                cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + NAUTILUS_START
        while proc.poll() is None:
            if bus_has_name(address, NAUTILUS, env):
                return None
            if time.monotonic() > deadline:
                raise AssertionError('Nautilus, started as %r, neither ended nor took %s on the bus within %d s'
                                     % (' '.join(command), NAUTILUS, NAUTILUS_START))
            time.sleep(0.1)
    finally:
        stop(proc)
    if bus_has_name(address, NAUTILUS, env):
        return None  # took it in the last moment
    with open(out_path, errors='replace') as f:
        printed = ' '.join(f.read().split())
    return ('Nautilus, started as the session\'s bus starts it (%s), ended with exit status %d before it took %s, '
            'and printed %s: GNOME\'s portal backend has no Nautilus to hand its chooser to'
            % (' '.join(command), proc.returncode, NAUTILUS, repr(printed) if printed else 'nothing'))


# A view in weston's scene graph dump (weston-debug scene-graph): one line
# a view, e.g. "\tView 0 (role xdg_toplevel, PID 12, surface ID 7,
# top-level window 'Test1' of file-dialog-test, 0x55c5...):" (weston 10 to
# 13), or "\tView 19-2-1 (role xdg_toplevel, PID 12, 'top-level window
# 'Test1' of file-dialog-test'):" (weston 14, Debian testing; the shell's
# own views are named "comp-1-1"), whose view name stands for the surface.
VIEW_LINES = (
    re.compile(r'^\tView \d+ \(role (?P<role>[^,]*), PID (?P<pid>\d+), surface ID (?P<surface>\d+), '
               r'(?P<what>.*), 0x[0-9a-f]+\):$'),
    re.compile(r"^\tView (?P<surface>\w+(?:-\w+)+) \(role (?P<role>[^,]*), PID (?P<pid>\d+), '(?P<what>.*)'\):$"),
)


class View(collections.namedtuple('View', 'role pid surface what')):
    '''A surface the compositor shows: its role, client process, surface
    id and the shell's words for it.'''

    def key(self):
        return self.pid, self.surface

    def __str__(self):
        return '%s (%s, surface %s)' % (self.what, self.role, self.surface)


def scene_views(dump):
    '''The views of a weston scene graph dump, in every layer.'''
    if not dump.startswith('Weston scene graph'):
        raise AssertionError('weston gave no scene graph: %r' % dump[:300])
    views = []
    for line in dump.splitlines():
        m = next((m for m in (v.match(line) for v in VIEW_LINES) if m), None)
        if m:
            views.append(View(m['role'], int(m['pid']), m['surface'], m['what']))
        elif line.startswith('\tView '):
            # A view not read would be a window taken for none.
            raise AssertionError('a view of the scene graph could not be read: %r' % line)
    return views


def bus_names(address, env):
    out = subprocess.run(['dbus-send', '--bus=' + address, '--print-reply=literal', '--dest=org.freedesktop.DBus',
                          '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames'],
                         capture_output=True, text=True, env=env, timeout=5)
    return out.stdout.split()


def bus_has_name(address, name, env):
    out = subprocess.run(['dbus-send', '--bus=' + address, '--print-reply', '--dest=org.freedesktop.DBus',
                          '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:' + name],
                         capture_output=True, text=True, env=env, timeout=5)
    return out.returncode == 0 and 'boolean true' in out.stdout


def bus_name_owner(session, name):
    '''The process that owns a name on the session's bus, or None when
    nobody owns it. Any other answer (the bus gone, say) raises.'''
    out = subprocess.run(['dbus-send', '--session', '--print-reply', '--dest=org.freedesktop.DBus',
                          '/org/freedesktop/DBus', 'org.freedesktop.DBus.GetConnectionUnixProcessID',
                          'string:' + name], capture_output=True, text=True, env=session.env, timeout=10)
    if out.returncode != 0:
        if 'NameHasNoOwner' in out.stderr:
            return None
        raise AssertionError('could not ask the bus who owns %s: %s' % (name, out.stderr.strip()))
    return int(out.stdout.split()[-1])


def bus_name_pid(session, name):
    '''The process that owns a name on the session's bus.'''
    pid = bus_name_owner(session, name)
    if pid is None:
        raise AssertionError('nobody owns %s' % name)
    return pid


def bus_names_of(session, pid, among=None):
    '''The well-known names (of among, or all on the bus) that a process
    owns on the session's bus.'''
    if among is None:
        among = [n for n in bus_names(session.env['DBUS_SESSION_BUS_ADDRESS'], session.env)
                 if '.' in n and not n.startswith(':')]
    return [n for n in among if bus_name_owner(session, n) == pid]


class Session:
    '''desktop: XDG_CURRENT_DESKTOP for the bus ("GNOME" picks the portal's
    GTK backend, "KDE" the KDE one). backend: another backend for that
    desktop ("gnome": GNOME's own, with GTK 4's chooser). wayland: run a headless weston instead
    of Xvfb, with no X server reachable. display=False: no display at all,
    for programs on the offscreen platform. accessibility=False: no
    accessibility bus, for runs that measure or only click. variables: a
    desktop's own session variables, for the bus and the harness alike;
    then the portal picks its backends as that desktop's files say, with
    none pinned. runtime: an empty folder to be XDG_RUNTIME_DIR (a
    sandboxed run's /run/user/UID), emptied at the end; by default one in
    the session's scratch folder.'''

    # The watch on the bus's file-chooser calls, once a test asked for it.
    monitor = None

    def __init__(self, desktop='', wayland=False, services=True, size='1280x1024', accessibility=True,
                 display=True, backend=None, variables=None, runtime=None):
        self.variables = dict(variables or {})
        self.given_runtime = runtime
        self.size, self.accessibility, self.display = size, accessibility, display
        self.procs = []
        self.scratch = tempfile.mkdtemp(prefix='fdt-session-')
        try:
            self._start(desktop, wayland, services, backend)
        except BaseException:
            self.stop()
            raise

    def _start(self, desktop, wayland, services, backend):
        self.relay = None
        self.home = os.path.join(self.scratch, 'home')
        self.runtime = self.given_runtime or os.path.join(self.scratch, 'runtime')
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700, exist_ok=bool(self.given_runtime))
        os.chmod(self.runtime, 0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(('QT_', 'XDG_', 'DBUS_', 'AT_SPI', 'WAYLAND', 'GTK_'))
               and k not in ('DISPLAY', 'XAUTHORITY', 'NO_AT_BRIDGE', 'HOME', 'SESSION_MANAGER')}
        env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                   XDG_CONFIG_HOME=os.path.join(self.home, '.config'),
                   XDG_CACHE_HOME=os.path.join(self.home, '.cache'),
                   XDG_DATA_HOME=os.path.join(self.home, '.local/share'),
                   GSETTINGS_BACKEND='memory', LANG='C.UTF-8', PYTHONDONTWRITEBYTECODE='1')
        self.backend = backend or (None if self.variables else BACKENDS.get(desktop))
        if desktop:
            env['XDG_CURRENT_DESKTOP'] = desktop
        env.update(self.variables)
        if self.backend:
            self._choose_backend(env)
        if not self.display:
            require_packages('dbus')
        elif wayland:
            require_packages('weston', 'dbus', 'at-spi2-core')
            self.socket = 'wayland-fdt'
            log = open(os.path.join(self.scratch, 'weston.log'), 'w')
            self.spawn(['weston', '--backend=headless-backend.so', '--use-pixman',
                                      '--socket=' + self.socket, '--width=1280', '--height=1024',
                                      '--idle-time=0', '--no-config',
                                      # the screenshooter protocol, for pictures, and the
                                      # scene graph, for the windows it shows
                                      '--debug'],
                                     env=env, stdout=log, stderr=subprocess.STDOUT)
            wait_until(lambda: os.path.exists(os.path.join(self.runtime, self.socket)), 'weston')
            env['WAYLAND_DISPLAY'] = self.socket
            env['QT_QPA_PLATFORM'] = 'wayland'
            # The headless compositor has no seat: Qt 6.4 crashes painting a
            # line edit without this (see docs/dialogs.md).
            env['QT_IM_MODULE'] = 'compose'
            env['GDK_BACKEND'] = 'wayland'
        else:
            require_packages('xvfb', 'dbus', 'at-spi2-core')
            # -noreset: the bus launcher's property on the root window must
            # outlive a moment with no X client, or Qt 5 never finds the bus.
            read_fd, write_fd = os.pipe()
            self.spawn(['Xvfb', '-displayfd', str(write_fd), '-screen', '0', self.size + 'x24',
                                    '-nolisten', 'tcp', '-noreset'], env=env, pass_fds=(write_fd,),
                                   stderr=open(os.path.join(self.scratch, 'xvfb.log'), 'w'))
            os.close(write_fd)
            with os.fdopen(read_fd) as pipe:
                number = pipe.readline().strip()
            if not number:
                raise RuntimeError('Xvfb did not start')
            env['DISPLAY'] = ':' + number
            env['QT_QPA_PLATFORM'] = 'xcb'
            if self.backend == 'gnome':
                # GNOME's backend 48 offers no file chooser without it
                # ("Unsupported or missing session type").
                env['XDG_SESSION_TYPE'] = 'x11'
        self.env = env

        # The session bus: services it activates inherit this environment.
        # services=False: a bus that can activate nothing, so no portal.
        config = ['--session'] if services else ['--config-file=' + self._bare_bus_config()]
        self.bus = self.spawn(['dbus-daemon', *config, '--nofork', '--print-address=1'],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        address = self.bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError('dbus-daemon did not start')
        env['DBUS_SESSION_BUS_ADDRESS'] = address
        if self.backend == 'gnome' and services:
            refused = nautilus_refusal(env, self.home, self.scratch)
            if refused:
                raise Unsupported(refused)

        if not self.accessibility:
            env['NO_AT_BRIDGE'] = '1'  # nothing to measure but the program
            return
        # On Wayland the launcher gets a bus of its own, and org.a11y.Bus on
        # the session bus is answered by a11y_relay.py (see there why).
        launcher_env = env
        if wayland:
            launcher_bus = self.spawn(['dbus-daemon', '--session', '--nofork', '--print-address=1'],
                                      env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            launcher_env = dict(env, DBUS_SESSION_BUS_ADDRESS=launcher_bus.stdout.readline().decode().strip())
        launcher_address = launcher_env['DBUS_SESSION_BUS_ADDRESS']
        self.spawn([LIBEXEC + '/at-spi-bus-launcher', '--launch-immediately'], env=launcher_env,
                               stderr=subprocess.DEVNULL)
        wait_until(lambda: bus_has_name(launcher_address, 'org.a11y.Bus', env), 'the accessibility bus launcher')
        out = subprocess.run(['dbus-send', '--bus=' + launcher_address, '--print-reply=literal', '--dest=org.a11y.Bus',
                              '/org/a11y/bus', 'org.a11y.Bus.GetAddress'],
                             capture_output=True, text=True, env=env, timeout=5)
        a11y_address = out.stdout.strip()
        if not a11y_address:
            raise RuntimeError('no accessibility bus address: ' + out.stderr)
        # For the driver only: a Qt program given AT_SPI_BUS_ADDRESS connects
        # straight to it and may never switch its bridge on; found through
        # the session bus, it does.
        self.a11y_address = a11y_address
        self.spawn([LIBEXEC + '/at-spi2-registryd'], env=launcher_env, stderr=subprocess.DEVNULL)
        wait_until(lambda: bus_has_name(a11y_address, 'org.a11y.atspi.Registry', env), 'the accessibility registry')
        if wayland:
            self.relay = self.spawn(['/usr/bin/python3', os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                      'a11y_relay.py'), address, a11y_address],
                                    env=env, stdout=subprocess.PIPE)
            self._relay_says('ready')
            wait_until(lambda: bus_has_name(address, 'org.a11y.Bus', env), 'org.a11y.Bus on the session bus')
        env['QT_LINUX_ACCESSIBILITY_ALWAYS_ON'] = '1'

    def views(self):
        '''On Wayland, what the compositor itself shows: every view of its
        scene graph (weston runs with --debug for it). Evidence that does
        not rest on the accessibility tree.'''
        if not getattr(self, 'socket', None):
            raise AssertionError('no compositor in this session to ask for its views')
        out = subprocess.run(['weston-debug', 'scene-graph'], env=self.env, capture_output=True, text=True,
                             timeout=STEP_TIMEOUT)
        if out.returncode != 0:
            raise AssertionError('weston-debug scene-graph failed (exit status %d): %s'
                                 % (out.returncode, out.stderr.strip()))
        return scene_views(out.stdout)

    def _relay_says(self, word):
        ready, _, _ = select.select([self.relay.stdout], [], [], STEP_TIMEOUT)
        line = self.relay.stdout.readline().decode().strip() if ready else ''
        if line != word:
            raise RuntimeError('a11y_relay.py did not say %r (said %r)' % (word, line))

    def program_starting(self):
        '''Called just before the harness starts: on Wayland, org.a11y.Bus
        leaves the session bus until the program asks for it.'''
        if self.relay is not None:
            self.relay.send_signal(signal.SIGUSR1)
            self._relay_says('released')

    def _choose_backend(self, env):
        '''Portal 1.16 takes the backends whose UseIn names the desktop, with
        no say in which one wins: give it a folder holding only ours. 1.18
        and later read portals.conf instead. NO_BACKEND: none at all, so
        that the portal runs with no chooser to offer.'''
        if self.backend == NO_BACKEND:
            version = installed_version('xdg-desktop-portal')
            if version is None:
                require_packages('xdg-desktop-portal')
            if version_before(version, '1.18'):
                env['XDG_DESKTOP_PORTAL_DIR'] = os.path.join(self.scratch, 'portals')
                os.makedirs(env['XDG_DESKTOP_PORTAL_DIR'])
            else:
                folder = os.path.join(env['XDG_CONFIG_HOME'], 'xdg-desktop-portal')
                os.makedirs(folder)
                with open(os.path.join(folder, 'portals.conf'), 'w') as f:
                    f.write('[preferred]\ndefault=none\n')
            return
        package = 'xdg-desktop-portal-' + self.backend
        portal_file = os.path.join(PORTALS_DIR, self.backend + '.portal')
        version = installed_version('xdg-desktop-portal')
        if version is None or not os.path.exists(portal_file):
            require_packages('xdg-desktop-portal', package)
            raise Missing('%s installed without %s' % (package, portal_file))
        if version_before(version, '1.18'):
            private = os.path.join(self.scratch, 'portals')
            os.makedirs(private)
            shutil.copy(portal_file, private)
            env['XDG_DESKTOP_PORTAL_DIR'] = private
        else:
            folder = os.path.join(env['XDG_CONFIG_HOME'], 'xdg-desktop-portal')
            os.makedirs(folder)
            with open(os.path.join(folder, 'portals.conf'), 'w') as f:
                # "none" after it: an interface ours lacks gets no backend,
                # where 1.20 would fall back to another.
                f.write('[preferred]\ndefault=%s;none\norg.freedesktop.impl.portal.FileChooser=%s\n'
                        % (self.backend, self.backend))

    def check_backend(self, ours=True):
        '''The portal started its backends with itself: ours, and no other.
        ours=False: no other, whether ours is still there or not (a backend
        may end when idle). Returns whether ours is on the bus.'''
        address = self.env['DBUS_SESSION_BUS_ADDRESS']
        if self.backend == NO_BACKEND:
            ours = False
        if ours:
            wait_until(lambda: bus_has_name(address, BACKEND_NAME + self.backend, self.env),
                       'the portal backend %s' % (BACKEND_NAME + self.backend))
        others = sorted(n for n in bus_names(address, self.env)
                        if n.startswith(BACKEND_NAME) and n != BACKEND_NAME + self.backend)
        if others:
            raise AssertionError('the %s session is for the portal backend %s, but %s answered too'
                                 % (self.env.get('XDG_CURRENT_DESKTOP'), BACKEND_NAME + self.backend,
                                    ', '.join(others)))
        return bus_has_name(address, BACKEND_NAME + self.backend, self.env)

    def _bare_bus_config(self):
        path = os.path.join(self.scratch, 'bare-bus.conf')
        with open(path, 'w') as f:
            f.write('''<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
''' % self.runtime)
        return path

    def spawn(self, args, **kwargs):
        # In HOME, as a desktop session starts its bus and services: what the
        # bus activates inherits it, and a dialog may start there.
        kwargs.setdefault('cwd', self.home if hasattr(self, 'home') else self.scratch)
        proc = subprocess.Popen(args, **kwargs)
        self.procs.append(proc)
        return proc

    def start_portal(self):
        '''Activates the desktop portal (and through it the backend that
        XDG_CURRENT_DESKTOP picks) and waits until it answers.'''
        require_packages('xdg-desktop-portal')

        def ask(*call):
            return subprocess.run(['dbus-send', '--session', '--print-reply', '--dest=org.freedesktop.portal.Desktop',
                                   '/org/freedesktop/portal/desktop', *call],
                                  capture_output=True, text=True, env=self.env, timeout=30)
        if self.backend == NO_BACKEND:
            # Up, and with no chooser: the kind's premise, checked by the
            # portal's own answer, never by a time-out.
            out = ask('org.freedesktop.DBus.Peer.Ping')
            if out.returncode != 0:
                raise AssertionError('the desktop portal did not answer: ' + out.stderr.strip())
        chooser = ask('org.freedesktop.DBus.Properties.Get', 'string:org.freedesktop.portal.FileChooser',
                      'string:version')
        if self.backend == NO_BACKEND:
            if chooser.returncode == 0:
                raise AssertionError('the portal with no backend still offers a file chooser: '
                                     + ' '.join(chooser.stdout.split()))
            if not no_such_interface(chooser.stderr, 'org.freedesktop.portal.FileChooser'):
                raise AssertionError('the portal with no backend, asked for its file chooser, answered neither '
                                     'with it nor with "no such interface": ' + chooser.stderr.strip())
        elif chooser.returncode != 0:
            raise AssertionError('the desktop portal did not answer: ' + chooser.stderr.strip())
        if self.backend:
            self.check_backend()

    def start_portal_by_hand(self):
        '''On a bus that activates nothing: the GTK backend and the portal
        started as plain processes, as a portal that comes up late.'''
        require_packages('xdg-desktop-portal', 'xdg-desktop-portal-gtk')
        address = self.env['DBUS_SESSION_BUS_ADDRESS']
        self.spawn([LIBEXEC + '/xdg-desktop-portal-gtk'], env=self.env, stderr=subprocess.DEVNULL)
        wait_until(lambda: bus_has_name(address, 'org.freedesktop.impl.portal.desktop.gtk', self.env),
                   'the GTK backend')
        self.spawn([LIBEXEC + '/xdg-desktop-portal'], env=self.env, stderr=subprocess.DEVNULL)
        wait_until(lambda: bus_has_name(address, 'org.freedesktop.portal.Desktop', self.env), 'the portal')
        if self.backend:
            self.check_backend()

    def stop_portal_by_hand(self):
        '''Ends what start_portal_by_hand started, the portal first, and
        waits until their names are gone: a program started next finds no
        portal, as one started before it.'''
        for name in ('org.freedesktop.portal.Desktop', 'org.freedesktop.impl.portal.desktop.gtk'):
            pid = bus_name_owner(self, name)
            if pid is not None:
                os.kill(pid, signal.SIGTERM)
            wait_until(lambda: bus_name_owner(self, name) is None, '%s to leave the bus' % name)

    def requests(self):
        '''What programs asked the file-chooser portal on this session's
        bus and were answered (portal_requests.Requests), watched from the
        first time this is asked until the session stops.'''
        if self.monitor is None:
            self.monitor = Requests(self.env)
        return self.monitor

    def stop(self):
        if self.monitor is not None:
            self.monitor.stop()
        for proc in reversed(self.procs):
            stop(proc)
            if proc.stdout:
                proc.stdout.close()
        doc = os.path.join(getattr(self, 'runtime', self.scratch), 'doc')
        if os.path.ismount(doc):
            subprocess.run(['fusermount3', '-u', '-z', doc], capture_output=True, timeout=10)
        # Services the bus started may still write their runtime files
        # while they end: try again once they have.
        for _ in range(10):
            shutil.rmtree(self.scratch, ignore_errors=True)
            if self.given_runtime and os.path.isdir(self.given_runtime):
                for entry in os.listdir(self.given_runtime):
                    path = os.path.join(self.given_runtime, entry)
                    if os.path.isdir(path) and not os.path.islink(path):
                        shutil.rmtree(path, ignore_errors=True)
                    else:
                        try:
                            os.unlink(path)
                        except OSError:
                            pass
            if not os.path.exists(self.scratch) and not (self.given_runtime and os.listdir(self.given_runtime)):
                break
            time.sleep(0.5)
