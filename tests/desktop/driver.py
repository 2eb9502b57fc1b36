'''Drives the harness and whatever file dialog it opens through the
accessibility interface (AT-SPI), as a screen reader or a person would: by
role and name, through actions, reading text through the Text interface.

One Driver per session (libatspi binds to one accessibility bus per
process); one small adapter per dialog kind in kinds.py.'''
import os
import subprocess
import time

from session import STEP_TIMEOUT, stop, wait_until

try:
    import gi
    gi.require_version('Atspi', '2.0')
    from gi.repository import Atspi
except (ImportError, ValueError) as e:
    raise RuntimeError('missing Debian packages: python3-gi gir1.2-atspi-2.0 (%s)' % e)

# Widgets are found by role value: the role names are display text, and
# at-spi2-core 2.56 renamed some ("push button" became "button").
Role = Atspi.Role

TITLE = 'File Dialog Test V1'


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
            import pyatspi
        except (ImportError, ValueError) as e:
            raise RuntimeError('missing Debian packages: python3-pyatspi gir1.2-atspi-2.0 (%s)' % e)
        self.Atspi = Atspi
        self.pyatspi = pyatspi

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

    def application(self, pid, timeout=STEP_TIMEOUT):
        return wait_until(lambda: next((a for a in self.applications() if a.get_process_id() == pid), None),
                          'the accessible application of process %d' % pid, timeout)

    def windows(self, app, role=None, name=None):
        '''The top-level windows of an application, newest state.'''
        app.clear_cache()
        return [w for w in self.children(app)
                if (role is None or w.get_role() == role) and (name is None or w.get_name() == name)]

    def children(self, acc):
        out = []
        try:
            n = acc.get_child_count()
        except Exception:
            return out
        for i in range(n):
            try:
                c = acc.get_child_at_index(i)
            except Exception:
                c = None
            if c is not None:
                out.append(c)
        return out

    def find_all(self, root, role=None, name=None, showing=False, depth=60):
        found, stack = [], [(root, 0)]
        while stack:
            acc, d = stack.pop()
            try:
                if (role is None or acc.get_role() == role) and (name is None or acc.get_name() == name) \
                        and (not showing or self.is_showing(acc)):
                    found.append(acc)
            except Exception:
                continue
            if d < depth:
                stack.extend((c, d + 1) for c in reversed(self.children(acc)))
        return found

    def first(self, root, role=None, name=None, showing=False):
        '''The first match, or None: for asking whether something is there.'''
        hits = self.find_all(root, role, name, showing)
        return hits[0] if hits else None

    def find(self, root, role=None, name=None, showing=False):
        '''The first match; raises naming what was sought and what is there.'''
        hit = self.first(root, role, name, showing)
        if hit is None:
            raise AssertionError(self.not_found(root, role, name, showing))
        return hit

    def not_found(self, root, role, name, showing):
        def describe(acc):
            try:
                return '%s %r' % (acc.get_role_name(), acc.get_name())
            except Exception:
                return '(gone)'
        sought = '%s%s %r' % ('showing ' if showing else '', role.value_nick if role is not None else 'anything', name)
        same_role = [describe(a) for a in self.find_all(root, role)] if role is not None else []
        if same_role:
            there = 'of that role: ' + ', '.join(same_role)
        else:
            there = 'nothing of that role; all: ' + ', '.join(describe(a) for a in self.find_all(root)[1:][:60])
        return 'no %s in %s; %s' % (sought, describe(root), there)

    def wait_find(self, root, role=None, name=None, showing=False, timeout=STEP_TIMEOUT):
        try:
            return wait_until(lambda: self.first(root, role, name, showing),
                              '%s %r' % (role.value_nick if role is not None else 'anything', name), timeout)
        except AssertionError:
            return self.find(root, role, name, showing)  # raises, naming what is there

    def is_showing(self, acc):
        return acc.get_state_set().contains(self.Atspi.StateType.SHOWING)

    def is_selected(self, acc):
        return acc.get_state_set().contains(self.Atspi.StateType.SELECTED)

    # --- acting ------------------------------------------------------------------

    def act(self, acc, *names):
        '''Runs the first of the named actions the object has (any when none named).'''
        action = acc.get_action_iface()
        if action is None:
            raise AssertionError('%s %r has no actions' % (acc.get_role_name(), acc.get_name()))
        available = [action.get_action_name(i) for i in range(action.get_n_actions())]
        for i, n in enumerate(available):
            if not names or n in names:
                action.do_action(i)
                return
        raise AssertionError('%s %r has none of the actions %s (has %s)'
                             % (acc.get_role_name(), acc.get_name(), names, available))

    def press(self, acc):
        self.act(acc, 'Press', 'press', 'click', 'activate', 'Activate')

    def text(self, acc):
        t = acc.get_text_iface()
        # Through the interface: with libatspi 2.56 the object's own
        # deprecated get_text() hides the Text method of the same name.
        return Atspi.Text.get_text(t, 0, t.get_character_count()) if t is not None else None

    def set_text(self, acc, value):
        e = acc.get_editable_text_iface()
        if e is None:
            raise AssertionError('%s %r is not editable' % (acc.get_role_name(), acc.get_name()))
        e.set_text_contents(value)

    def key(self, keys):
        '''Keys (xdotool's names, "ctrl+l") to the window with the keyboard.
        X11 only: AT-SPI's key synthesis cannot hold a modifier.'''
        subprocess.run(['xdotool', 'key', keys], env=self.session.env, timeout=STEP_TIMEOUT, check=True)

    def click(self, acc):
        '''A left click in the middle of the object, through AT-SPI (X11 only).'''
        box = acc.get_extents(self.Atspi.CoordType.SCREEN)
        self.Atspi.generate_mouse_event(box.x + box.width // 2, box.y + box.height // 2, 'b1c')

    def focus_window(self, pid, title):
        '''No window manager: a window gets the keyboard only when told so.'''
        out = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--pid', str(pid), '--name',
                              '^%s$' % title], capture_output=True, text=True, env=self.session.env,
                             timeout=STEP_TIMEOUT)
        ids = out.stdout.split()
        if not ids:
            raise AssertionError('no X window %r of process %d' % (title, pid))
        subprocess.run(['xdotool', 'windowfocus', '--sync', ids[-1]], env=self.session.env,
                       timeout=STEP_TIMEOUT, check=True)


class Harness:
    '''One run of the built program in the driver's session.'''

    def __init__(self, driver, program, theme, extra_env=None):
        self.d = driver
        env = dict(driver.session.env, QT_QPA_PLATFORMTHEME=theme, **(extra_env or {}))
        env.pop('XDG_CURRENT_DESKTOP', None)  # only the portal's bus needs it
        driver.session.program_starting()
        self.proc = subprocess.Popen([program], env=env, cwd=driver.session.home,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # With the GTK theme the process is two accessible applications:
        # Qt's, with the window, and GTK's.
        def window():
            for app in driver.applications():
                if app.get_process_id() == self.proc.pid:
                    for w in driver.windows(app, Role.DIALOG, TITLE):
                        return app, w
            return None
        try:
            self.app, self.window = wait_until(window, 'the window %r' % TITLE)
        except BaseException:
            self.stop()
            raise

    def press(self, label):
        self.d.press(self.d.find(self.window, Role.PUSH_BUTTON, label))

    def log(self):
        return self.d.text(self.d.find(self.window, Role.LABEL)).split('\n')

    def open(self, number, adapters):
        '''Presses TestN; the dialog that comes up, and seconds until it did.'''
        start = time.monotonic()
        self.press('Test%d' % number)
        caption = 'Test%d' % number

        def any_dialog():
            for cls in adapters:
                found = cls.find(self.d, self.app, caption)
                if found:
                    return found
            return None
        dialog = wait_until(any_dialog, 'a dialog titled %r' % caption, interval=0.02)
        return dialog, time.monotonic() - start

    def stop(self):
        stop(self.proc)
