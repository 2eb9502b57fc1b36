'''Drives the harness and whatever file dialog it opens through the
accessibility interface (AT-SPI), as a screen reader or a person would: by
role and name, through actions, reading text through the Text interface.

Roles are Atspi.Role values, never role names: at-spi2-core renames roles
between releases ("push button" became "button").

One Driver per session (libatspi binds to one accessibility bus per
process); the adapters package has one small adapter per dialog type. The
driver alone acts: keys, clicks, typing, the clipboard and the X server's
window list go through it (and through xdotool() for the X11 tests that
run without the accessibility interface).'''
import os
import re
import select
import subprocess
import time

from session import STEP_TIMEOUT, Transient, require_packages, wait_until


class NotFound(AssertionError):
    pass


class Unreadable(Transient):
    '''Part of the tree could not be read: what is in it cannot be told,
    so nothing found there is evidence that it is absent.'''


def executable(pid):
    '''The program a process runs, from /proc: what a window is known by.'''
    try:
        return os.readlink('/proc/%d/exe' % pid)
    except OSError as e:
        return '(pid %d: %s)' % (pid, e.strerror)


def xdotool(env, *args, check=True, timeout=STEP_TIMEOUT):
    '''The one way to X11 input and the X server's window list: xdotool in
    the session's environment. Its output as text.'''
    out = subprocess.run(['xdotool', *args], env=env, capture_output=True, text=True, timeout=timeout)
    if check and out.returncode != 0:
        raise subprocess.CalledProcessError(out.returncode, ['xdotool', *args], out.stdout, out.stderr)
    return out


def x_geometry(env, window):
    '''x, y, width and height of an X window on the screen.'''
    values = dict(line.partition('=')[::2] for line in
                  xdotool(env, 'getwindowgeometry', '--shell', window).stdout.split())
    return tuple(int(values[k]) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))


def x_window_class(env, window):
    '''A window's WM_CLASS: (instance, class), from the X server.'''
    out = subprocess.run(['xprop', '-id', window, 'WM_CLASS'], env=env, capture_output=True, text=True,
                         timeout=STEP_TIMEOUT, check=True).stdout
    parts = [p.strip(' "\n') for p in out.split('=', 1)[1].split(',')]
    return parts[0], parts[1]


# Past D-Bus's 25 s call timeout: a program blocked in a bus call answers late, not never.
PING_TIMEOUT = 40


def x_ping(env, window, timeout=PING_TIMEOUT):
    '''Sends the window's client a _NET_WM_PING, as a window manager does
    to tell a busy program from a hung one, and waits for its answer on the
    root window: the seconds it took. The client answers from the event
    loop that reads its X events in order, so an answer also says it has
    read every event sent to it before the ping. No answer within timeout
    raises.'''
    require_packages('python3-xlib')
    from Xlib import X, display, protocol
    d = display.Display(env['DISPLAY'])
    try:
        root = d.screen().root
        # Qt answers with StructureNotify | SubstructureRedirect, others with
        # SubstructureNotify: either reaches a client that selected it.
        root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
        target = d.create_resource_object('window', int(window))
        ping, protocols = d.intern_atom('_NET_WM_PING'), d.intern_atom('WM_PROTOCOLS')
        stamp = int(time.monotonic() * 1000) & 0xffffffff
        target.send_event(protocol.event.ClientMessage(window=target, client_type=protocols,
                                                       data=(32, [ping, stamp, target.id, 0, 0])), event_mask=0)
        d.flush()
        began = time.monotonic()
        while time.monotonic() - began < timeout:
            while d.pending_events():
                e = d.next_event()
                if (e.type == X.ClientMessage and e.window == root and e.client_type == protocols
                        and list(e.data[1][:3]) == [ping, stamp, target.id]):
                    return time.monotonic() - began
            select.select([d.fileno()], [], [], 0.1)
        raise AssertionError('window %s did not answer _NET_WM_PING within %d s' % (window, timeout))
    finally:
        d.close()


def x_mapped(env, window):
    '''Whether an X window is mapped (shown), asked of the X server.'''
    out = subprocess.run(['xwininfo', '-id', str(window)], env=env, capture_output=True, text=True,
                         timeout=STEP_TIMEOUT)
    if out.returncode != 0:
        if 'BadWindow' in out.stderr or 'No such window' in out.stderr:
            return False  # gone
        raise AssertionError('xwininfo could not ask about window %s: %s' % (window, out.stderr.strip()))
    return 'Map State: IsViewable' in out.stdout


def read_clipboard(env):
    '''The clipboard's content as bytes, or None when nobody owns it.'''
    out = subprocess.run(['xclip', '-o', '-selection', 'clipboard'], env=env, capture_output=True,
                         timeout=STEP_TIMEOUT)
    return out.stdout if out.returncode == 0 else None


def own_clipboard(env, data):
    '''Puts data (bytes) on the clipboard; the process that owns it until
    another program takes the clipboard (then it ends), or until stopped.'''
    owner = subprocess.Popen(['xclip', '-quiet', '-selection', 'clipboard', '-i'], env=env,
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    owner.stdin.write(data)
    owner.stdin.close()
    return owner


def process_state(pid):
    '''"running", "a zombie" (ended, not yet reaped) or "gone" (no entry
    in /proc).'''
    try:
        with open('/proc/%d/stat' % pid) as f:
            return 'a zombie' if f.read().rsplit(')', 1)[1].split()[0] == 'Z' else 'running'
    except (OSError, IndexError):
        return 'gone'


def process_running(pid):
    '''Whether the process is there and not a zombie left to be reaped.'''
    return process_state(pid) == 'running'


def wait_ended(pid, owned, what, timeout=STEP_TIMEOUT):
    '''After a kill, the evidence that the process has ended, waited for:
    gone from /proc or a zombie, and owned() (the bus names it still
    holds) empty. That evidence as text; at the deadline, a failure naming
    what still held: the wait bounds how long we look, it never stands
    for an end.'''
    seen = {}

    def ended():
        seen['process'] = process_state(pid)
        if seen['process'] == 'running':
            return False
        seen.pop('names', None)  # absent after a bus that did not answer
        seen['names'] = owned()
        return not seen['names']
    try:
        wait_until(ended, what, timeout=timeout)
    except AssertionError:
        if 'names' not in seen and seen.get('process', 'running') != 'running':
            raise  # the bus was not answering: say so, not a name held
        if seen.get('process', 'running') == 'running':
            raise AssertionError('%s: process %d still running %g s after it was killed' % (what, pid, timeout))
        raise AssertionError('%s: process %d is %s, but still owns %s on the bus'
                             % (what, pid, seen['process'], ', '.join(seen['names'])))
    return 'process %s, its bus names released' % seen['process']


class Driver:
    def __init__(self, session):
        self.session = session
        # libatspi reads these once, when first used.
        os.environ['AT_SPI_BUS_ADDRESS'] = session.a11y_address
        os.environ['DBUS_SESSION_BUS_ADDRESS'] = session.env['DBUS_SESSION_BUS_ADDRESS']
        for key in ('DISPLAY', 'WAYLAND_DISPLAY', 'XDG_RUNTIME_DIR'):
            if key in session.env:
                os.environ[key] = session.env[key]
            else:
                os.environ.pop(key, None)
        try:
            import gi
            gi.require_version('Atspi', '2.0')
            from gi.repository import Atspi
        except (ImportError, ValueError) as e:
            raise RuntimeError('missing Debian packages: python3-gi gir1.2-atspi-2.0 (%s)' % e)
        self.Atspi = Atspi
        self.Role = Atspi.Role

    # --- the X server's own list of windows ---------------------------------------

    def x_windows(self, pid=None, name=None):
        '''The X server's viewable top-level windows (ids), of that process
        and with exactly that name where given; None where there is no X
        server. Evidence that does not rest on the accessibility tree.'''
        if 'DISPLAY' not in self.session.env:
            return None
        args = ['search', '--all', '--onlyvisible', '--maxdepth', '1']
        if pid is not None:
            args += ['--pid', str(pid)]
        args += ['--name', '^%s$' % re.escape(name) if name else '']  # the pattern comes last
        out = xdotool(self.session.env, *args, check=False)
        if out.returncode not in (0, 1):  # 1: none found
            raise AssertionError('xdotool search failed: %s' % out.stderr.strip())
        return out.stdout.split()

    def x_new_windows(self, before, what):
        '''The top-level windows that came up since before (a list of ids),
        waited for.'''
        return wait_until(lambda: [w for w in self.x_windows() if w not in before], what)

    def x_geometry(self, window):
        return x_geometry(self.session.env, window)

    def x_move(self, window, x, y):
        '''Moves a top-level window (no window manager runs to refuse it).'''
        xdotool(self.session.env, 'windowmove', window, str(x), str(y))
        wait_until(lambda: self.x_geometry(window)[:2] == (x, y), 'window %s at %d,%d' % (window, x, y))

    def x_resize(self, window, width, height):
        '''Asks a top-level window for a size; the toolkit may keep a larger
        one of its own. Its size once it holds still for 0.3 s.'''
        xdotool(self.session.env, 'windowsize', window, str(width), str(height))
        sizes = [None]

        def settled():
            now = self.x_geometry(window)
            held, sizes[0] = now == sizes[0], now
            return held and now
        return wait_until(settled, 'window %s to settle at a size' % window, interval=0.3)

    def grab(self, box):
        '''The screen's pixels in box (x, y, width, height), cut to the
        screen, as a binary PPM.'''
        width, height = (int(n) for n in self.session.size.split('x'))
        left, top = max(0, box[0]), max(0, box[1])
        right, bottom = min(width, box[0] + box[2]), min(height, box[1] + box[3])
        if right <= left or bottom <= top:
            raise AssertionError('nothing of %r is on the %s screen' % (box, self.session.size))
        return subprocess.run(['bash', '-o', 'pipefail', '-c',
                               'xwd -silent -root | xwdtopnm 2>/dev/null | pnmcut -left %d -top %d -width %d -height %d'
                               % (left, top, right - left, bottom - top)],
                              env=self.session.env, capture_output=True, check=True, timeout=30).stdout

    def clipboard(self):
        return read_clipboard(self.session.env)

    def own_clipboard(self, data):
        return own_clipboard(self.session.env, data)

    process_running = staticmethod(process_running)

    # --- the accessible tree -------------------------------------------------

    def applications(self):
        desktop = self.Atspi.get_desktop(0)
        desktop.clear_cache()  # new applications register while we look
        apps = []
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None:
                apps.append(app)
        return apps

    def children(self, acc, strict=False, unreadable=None):
        '''The object's children; one the application gives as none (Qt
        5's item views do, for a cell they have not made) is not there.
        strict: a list that cannot be read whole raises Unreadable, for
        lists whose every item counts (a child given as none too).
        Otherwise what cannot be read is passed over, and noted in
        unreadable where given (a walk's record of what it could not see).'''
        def cannot(what):
            if strict:
                raise Unreadable(what)
            if unreadable is not None:
                unreadable.append(what)
        out = []
        try:
            n = acc.get_child_count()
        except Exception as e:
            cannot('the children of %s: %s' % (self.describe(acc), e))
            return out
        for i in range(n):
            try:
                c = acc.get_child_at_index(i)
            except Exception as e:
                cannot('child %d of %d of %s: %s' % (i, n, self.describe(acc), e))
                continue
            if c is not None:
                out.append(c)
            elif strict:
                raise Unreadable('child %d of %d of %s is missing' % (i, n, self.describe(acc)))
        return out

    def top_windows(self):
        '''Every showing top-level window of every application, keyed by
        (process, toolkit, object path): [(key, app, window)].'''
        out = []
        for app in self.applications():
            try:
                app.clear_cache()
                pid, toolkit = app.get_process_id(), app.get_toolkit_name()
            except Exception:
                continue  # an application that has just gone
            for w in self.children(app):
                try:
                    if self.window_showing(w):
                        out.append(((pid, toolkit, w.path), app, w))
                except Exception:
                    continue
        return out

    def role(self, acc):
        try:
            return acc.get_role()
        except Exception:
            return None

    def describe(self, acc):
        try:
            return '%s %r' % (self.Atspi.role_get_name(acc.get_role()), acc.get_name())
        except Exception as e:
            return '(gone: %s)' % e

    def whole(self, read, what, timeout=STEP_TIMEOUT):
        '''read()'s value, read again while part of the tree it needs cannot
        be read; fails at the deadline with the last reason.'''
        deadline = time.monotonic() + timeout
        while True:
            try:
                return read()
            except Unreadable as e:
                if time.monotonic() > deadline:
                    raise AssertionError('%s could not be read whole within %d s: %s' % (what, timeout, e))
            time.sleep(0.1)

    def walk(self, root, roles=None, name=None, showing=False, depth=60):
        '''(the objects below root, root included, of one of the roles
        (an Atspi.Role or a tuple of them; None: any) and name; what could
        not be read on the way).'''
        if roles is not None and not isinstance(roles, (tuple, list, set)):
            roles = (roles,)
        found, unreadable, stack = [], [], [(root, 0)]
        while stack:
            acc, d = stack.pop()
            try:
                if (roles is None or acc.get_role() in roles) and (name is None or acc.get_name() == name) \
                        and (not showing or self.is_showing(acc)):
                    found.append(acc)
            except Exception as e:
                unreadable.append(str(e))
                continue
            if d < depth:
                stack.extend((c, d + 1) for c in reversed(self.children(acc, unreadable=unreadable)))
        return found, unreadable

    def find_all(self, root, roles=None, name=None, showing=False, depth=60, strict=False):
        '''Every such object (see walk). strict: for a list whose every item
        counts, raises Unreadable where part of the tree could not be read.'''
        found, unreadable = self.walk(root, roles, name, showing, depth)
        if strict and unreadable:
            raise Unreadable('%d objects below %s could not be read: %s'
                             % (len(unreadable), self.describe(root), unreadable[0]))
        return found

    def find(self, root, roles, name=None, showing=False):
        '''The first such object; raises naming what was sought and what is
        there (the objects of that role, or every role present), and what
        could not be read.'''
        hits, unreadable = self.walk(root, roles, name, showing)
        if hits:
            return hits[0]
        raise NotFound(self.missing(root, roles, name, showing) + self.unread(unreadable))

    def has(self, root, roles, name=None, showing=False):
        '''Whether there is such an object: found, or not found in a tree
        read whole. Raises Unreadable where neither can be told.'''
        hits, unreadable = self.walk(root, roles, name, showing)
        if not hits and unreadable:
            raise Unreadable('cannot tell whether %s holds it' % self.describe(root) + self.unread(unreadable))
        return bool(hits)

    @staticmethod
    def unread(unreadable):
        return ' (%d objects could not be read: %s)' % (len(unreadable), unreadable[0]) if unreadable else ''

    def missing(self, root, roles, name, showing):
        roles_t = roles if isinstance(roles, (tuple, list, set)) else (roles,)
        sought = '/'.join(self.Atspi.role_get_name(r) for r in roles_t)
        what = '%s%s%s' % ('showing ' if showing else '', sought, ' named %r' % name if name is not None else '')
        same_role = [self.describe(a) + ('' if self.is_showing(a) else ' (hidden)')
                     for a in self.find_all(root, roles)]
        if same_role:
            there = 'there: ' + ', '.join(same_role[:20])
        else:
            present = sorted({self.Atspi.role_get_name(a.get_role()) for a in self.find_all(root)
                              if self.role(a) is not None})
            there = 'no %s at all; roles there: %s' % (sought, ', '.join(present))
        return 'no %s in %s; %s' % (what, self.describe(root), there)

    def wait_find(self, root, roles, name=None, showing=False, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            hits, unreadable = self.walk(root, roles, name, showing)
            if hits:
                return hits[0]
            if time.monotonic() > deadline:
                raise NotFound('after %d s: %s%s' % (timeout, self.missing(root, roles, name, showing),
                                                     self.unread(unreadable)))
            time.sleep(0.05)

    def states(self, acc):
        return acc.get_state_set()

    def is_showing(self, acc):
        return acc.get_state_set().contains(self.Atspi.StateType.SHOWING)

    def window_showing(self, window):
        '''A top-level window on screen. GTK 4.8 never sets SHOWING; its
        windows say VISIBLE and leave the tree when they are hidden.'''
        states = window.get_state_set()
        return states.contains(self.Atspi.StateType.SHOWING) or (
            states.contains(self.Atspi.StateType.VISIBLE) and window.get_application().get_toolkit_name() == 'GTK'
            and window.get_application().get_toolkit_version().startswith('4.'))

    def centre_inside(self, acc, within):
        '''Whether acc's middle, where a click lands, lies inside within
        on the screen (a row of a list scrolled out of its view does not).'''
        box = acc.get_extents(self.Atspi.CoordType.SCREEN)
        outer = within.get_extents(self.Atspi.CoordType.SCREEN)
        x, y = box.x + box.width // 2, box.y + box.height // 2
        return box.width > 0 and box.height > 0 and outer.x <= x < outer.x + outer.width and \
            outer.y <= y < outer.y + outer.height

    def is_busy(self, acc):
        return acc.get_state_set().contains(self.Atspi.StateType.BUSY)

    def is_enabled(self, acc):
        s = acc.get_state_set()
        return s.contains(self.Atspi.StateType.ENABLED) and s.contains(self.Atspi.StateType.SENSITIVE)

    # --- acting ------------------------------------------------------------------

    def act(self, acc, *names):
        '''Runs the first of the named actions the object has (any when none named).'''
        action = acc.get_action_iface()
        if action is None:
            raise AssertionError('%s has no actions' % self.describe(acc))
        available = [action.get_action_name(i) for i in range(action.get_n_actions())]
        for i, n in enumerate(available):
            if not names or n in names:
                action.do_action(i)
                return
        raise AssertionError('%s has none of the actions %s (has %s)' % (self.describe(acc), names, available))

    def press(self, acc):
        self.act(acc, 'Press', 'press', 'click', 'activate', 'Activate')

    def text(self, acc):
        t = acc.get_text_iface()
        # Through the interface: with libatspi 2.56 the object's own
        # deprecated get_text() hides the Text method of the same name.
        return self.Atspi.Text.get_text(t, 0, t.get_character_count()) if t is not None else None

    def set_text(self, acc, value):
        e = acc.get_editable_text_iface()
        if e is None:
            raise AssertionError('%s is not editable' % self.describe(acc))
        e.set_text_contents(value)

    def key(self, *keys):
        '''Keys in a row (xdotool's names, "ctrl+l") to the window with the
        keyboard. X11 only: AT-SPI's key synthesis cannot hold a modifier.'''
        xdotool(self.session.env, 'key', *keys)

    def type_text(self, text):
        '''Text typed, key by key, to the window with the keyboard (X11 only).'''
        xdotool(self.session.env, 'type', '--delay', '5', text)

    def click(self, acc, ctrl=False, below=None):
        '''A left click in the middle of the object, through AT-SPI, or with
        Ctrl held through xdotool (AT-SPI cannot hold a modifier); X11 only.
        below: that many pixels above its lower edge instead.'''
        box = acc.get_extents(self.Atspi.CoordType.SCREEN)
        x, y = box.x + box.width // 2, box.y + box.height // 2
        if below is not None:
            y = box.y + box.height - below
        if not ctrl:
            self.Atspi.generate_mouse_event(x, y, 'b1c')
            return
        xdotool(self.session.env, 'mousemove', '--sync', str(x), str(y), 'keydown', 'ctrl', 'click', '1',
                'keyup', 'ctrl')

    def focus_window(self, pid, title):
        '''No window manager: a window gets the keyboard only when told so.'''
        try:
            out = xdotool(self.session.env, 'search', '--sync', '--onlyvisible', '--pid', str(pid), '--name',
                          '^%s$' % title, check=False)
        except subprocess.TimeoutExpired:
            out = None
        ids = out.stdout.split() if out is not None else []
        if not ids:
            raise AssertionError('no X window %r of process %d' % (title, pid))
        xdotool(self.session.env, 'windowfocus', '--sync', ids[-1])
