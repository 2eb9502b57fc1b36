'''One run of the built program in a session: started, found, pressed,
read, closed and stopped here, for every test that runs it.

With a Driver the window is found through the accessibility interface and
buttons are pressed through it; the x_ methods act through X11 as a person
would (xdotool, the clipboard), which is what the X11 tests check.'''
import os
import subprocess
import sys
import time

from adapters import Unknown, cancel_button, identify
from driver import executable, own_clipboard, read_clipboard, x_geometry, x_mapped, x_ping, x_window_class, xdotool
from portal_requests import answered
from session import STEP_TIMEOUT, stop, wait_until

TITLE = 'File Dialog Test V1'

# "No dialog came up" is looked for once no new top-level window of any
# application came for this long after a press (the slowest first dialog
# measured here took 0.6 s), and taken only with the program's answer seen
# on the bus: its portal call refused because nothing offers a chooser
# (see NO_CHOOSER). Qt's own dialog has come after 5 s on a loaded machine.
NO_DIALOG_WAIT = 5.0
# The errors that say no portal, or no chooser in it, is there to ask: the
# bus's own when no one owns the name, the portal's when it lacks the
# interface. Any other answer without a window (a time-out, a portal that
# died, a request ended) fails the step, named: it is no dialog's doing.
NO_CHOOSER = ('org.freedesktop.DBus.Error.ServiceUnknown', 'org.freedesktop.DBus.Error.NameHasNoOwner',
              'org.freedesktop.DBus.Error.UnknownMethod', 'org.freedesktop.DBus.Error.UnknownInterface',
              'org.freedesktop.DBus.Error.UnknownObject')
# With no window and no such answer, how long to look before the step
# fails as one that cannot be told. Nautilus 48, to which GNOME's portal
# backend 48 hands the chooser, takes about 7 s to come up cold here
# (measured: 7.2 s to its bus name, 9.9 s to its first window).
NO_ANSWER_WAIT = 30.0
# A new window that no adapter can tell this long after it came is
# recorded as unknown.
IDENTIFY_WAIT = 5.0
# Programs known to start slowly, named beside a dialog that came after
# NO_DIALOG_WAIT when one of them began after the press (a cold start).
SLOW_STARTERS = ('nautilus',)


class Started:
    '''For a test class with one session and one harness in it (h), set up
    under record's setting_up(cls.stop_started): whatever of them started is
    stopped after a failed set-up, and after the class.'''
    session = h = None

    @classmethod
    def stop_started(cls):
        try:
            if cls.h:
                cls.h.stop()
        finally:
            if cls.session:
                cls.session.stop()

    @classmethod
    def tearDownClass(cls):
        cls.stop_started()


def header(number):
    return '********* Test%d:' % number


def cancel_lines(number):
    '''What the log holds after a cancel: Test 5's getOpenFileName returns
    one empty path, the others nothing.'''
    return [header(number)] + ([''] if number == 5 else [])


class Opened:
    '''What a press brought up: the dialog (an adapter, an Unknown, or None
    for nothing), seconds from the press to the first new window (Qt's
    empty stand-in behind a native dialog may come first) and to the
    dialog's own window, told apart.'''

    def __init__(self, dialog, first_window_s, slow_start=None, dialog_window_s=None, no_dialog=None):
        self.dialog, self.first_window_s = dialog, first_window_s
        self.dialog_window_s = dialog_window_s
        # With no dialog: the answer the program had instead, as seen on
        # the bus.
        self.no_dialog = no_dialog
        # When the wait was lengthened for a slow starter: which, and
        # seconds from the press to its window.
        self.slow_start = slow_start

    def label(self):
        return 'none' if self.dialog is None else self.dialog.label()


# The five buttons, and the caption of each one's dialog.
TESTS = ('Test1', 'Test2', 'Test3', 'Test4', 'Test5')


def exit_code(closed):
    '''What Harness.close() said, as an exit code: 'stays' for a window
    that stayed, None for a program still running after its window went.'''
    return closed if closed == 'stays' else closed[0]


class Harness:
    '''theme: QT_QPA_PLATFORMTHEME, or None for what the session has (a
    desktop's session variables, see Session).'''

    def __init__(self, session, program, theme='', args=(), extra_env=None, driver=None):
        self.session, self.d = session, driver
        self.env = dict(session.env, **(extra_env or {}))
        if theme is not None:
            self.env['QT_QPA_PLATFORMTHEME'] = theme
        if not session.variables:
            self.env.pop('XDG_CURRENT_DESKTOP', None)  # only the portal's bus needs it
        if driver is None:
            self.env['NO_AT_BRIDGE'] = '1'
        else:
            # Watched from before the program starts: its calls' answers
            # are what "no dialog" rests on.
            session.requests()
        session.program_starting()
        self.proc = subprocess.Popen(self.command(program, args), env=self.env, cwd=session.home,
                                     stdout=subprocess.DEVNULL, stderr=self.output())
        # The process the accessibility interface names as the harness's.
        self.pid = self.proc.pid
        try:
            if driver is not None:
                # With the GTK theme the process is two accessible
                # applications: Qt's, with the window, and GTK's.
                def window():
                    for key, app, w in driver.top_windows():
                        if self.started_it(key[0]) and w.get_name() == TITLE \
                                and driver.role(w) == driver.Role.DIALOG:
                            return app, w
                    return None
                self.app, self.window = wait_until(window, 'the window %r' % TITLE)
                self.pid = self.app.get_process_id()
            self.x_window = self.wait_x_window(TITLE, self.x_pid()) if 'DISPLAY' in self.env else None
        except BaseException:
            self.stop()
            raise

    def command(self, program, args):
        return [program, *args]

    def output(self):
        '''Where the program's stderr goes.'''
        return subprocess.DEVNULL

    def started_it(self, pid):
        '''Whether an accessible application's process is the harness.'''
        return pid == self.proc.pid

    def x_pid(self):
        '''The process id its X windows carry.'''
        return self.proc.pid

    # --- through the accessibility interface --------------------------------

    def button(self, label):
        return self.d.find(self.window, self.d.Role.PUSH_BUTTON, label)

    def press(self, label):
        self.d.press(self.button(label))

    def log(self):
        return self.d.text(self.d.find(self.window, self.d.Role.LABEL)).split('\n')

    def returned_log(self, number):
        '''The log once the harness is back from TestN's dialog: no window
        of that caption left in its process (a portal's dialog closes in
        another process before the answer reaches the harness, and Qt's
        stand-in for a native dialog goes when it does), and the log the
        same on two reads 0.3 s apart.'''
        caption = 'Test%d' % number
        wait_until(lambda: not any(k[0] == self.pid and w.get_name() == caption
                                   for k, _, w in self.d.top_windows()), 'the harness to return from %s' % caption)
        log = self.log()
        deadline = time.monotonic() + STEP_TIMEOUT
        while time.monotonic() < deadline:
            time.sleep(0.3)
            again = self.log()
            if again == log:
                return log
            log = again
        raise AssertionError('the log kept changing after %s: %r' % (caption, log))

    def usable(self):
        '''What keeps the window from being used, or '' when nothing does:
        the process has ended, the window is gone, a test's dialog is still
        on screen (modality leaves the buttons enabled, yet blocks them), or
        a button is disabled.'''
        if self.proc.poll() is not None:
            return 'the harness ended with exit code %d' % self.proc.returncode
        if not self.d.is_showing(self.window):
            return 'the window is not showing'
        left = ['%s of %s' % (w.get_name(), self.owner(app.get_process_id())) for _, app, w in self.d.top_windows()
                if w.get_name() in TESTS]
        if left:
            return 'still on screen: %s' % ', '.join(left)
        disabled = [n for n in TESTS if not self.d.is_enabled(self.button(n))]
        return 'disabled buttons: %s' % disabled if disabled else ''

    def owner(self, pid):
        '''Who shows a window, as a reader knows it: the harness, or the
        program by its name.'''
        return 'the harness' if pid == self.pid else os.path.basename(executable(pid))

    def open(self, number):
        '''Presses TestN and watches every application for a new top-level
        window; the dialog it was, told by its process. None only once the
        program was seen answered without one (see answered_without).'''
        caption = 'Test%d' % number
        # A dialog of that caption still up would be no new window.
        self.wait_gone(caption)
        before = {key for key, _, _ in self.d.top_windows()}
        shown_before = self.shown()
        requests = self.session.requests()
        asked_before = requests.count()
        start = time.monotonic()
        self.press(caption)
        first = None
        unknown = {}  # a window no adapter knows, by key
        unreadable = {}  # a window no adapter could read, and why
        came = {}  # when each new window was first seen, by key
        while True:
            now = time.monotonic()
            new = [(k, a, w) for k, a, w in self.d.top_windows() if k not in before]
            for key, _, _ in new:
                came.setdefault(key, now)
            if new and first is None:
                first = now - start
            for key, app, w in new:
                try:
                    found = identify(self.d, self.pid, app, w, caption)
                except Exception as e:
                    unreadable[key] = e  # a window still being built, or gone again
                    continue
                unreadable.pop(key, None)
                if found is not None and not isinstance(found, Unknown):
                    late = now - start > NO_DIALOG_WAIT and self.slow_starter(start)
                    return Opened(found, first, late and {'program': late, 'dialog window s': now - start},
                                  now - start)
                if found is not None:
                    unknown[key] = found
            # Each window is judged once it has had its time to be told.
            for key, app, w in new:
                if now - came[key] <= IDENTIFY_WAIT or key[0] == self.pid and key not in unknown \
                        and key not in unreadable:
                    continue
                if key in unreadable:
                    raise AssertionError('the new window %s could not be told: %s'
                                         % (self.d.describe(w), unreadable[key]))
                return Opened(unknown.get(key) or Unknown(self.d, app, w, caption, executable(key[0])), first)
            gone = sorted({k[0] for k in came} - {self.pid})
            if gone and not new and now - start - first > IDENTIFY_WAIT:
                raise AssertionError('a window of %s came up %.2f s after the press and went again'
                                     % (', '.join(executable(p) for p in gone), first))
            if not new and now - start > NO_DIALOG_WAIT:
                # Nothing, or only Qt's empty stand-in for a native dialog,
                # come and gone: "none" once the program is seen answered
                # without a dialog and the display server agrees.
                answer = self.answered_without(requests, asked_before, caption, start)
                if answer is not None and self.settled(before):
                    self.check_no_window(shown_before)
                    return Opened(None, None, no_dialog=answer)
            elif new and now - start > NO_ANSWER_WAIT:
                # Only windows of the harness that no adapter tells (Qt's
                # empty stand-in, waiting on a portal that shows nothing).
                raise AssertionError('%.0f s after %s was pressed, no dialog among the new windows: %s'
                                     % (now - start, caption, ', '.join(self.d.describe(w) for _, _, w in new)))
            time.sleep(0.02)

    def settled(self, before):
        '''Whether the program, told there is no chooser, has acted on it
        with no new window: Qt may still fall back to another dialog on that
        answer. Three _NET_WM_PINGs of its window answered in turn (each
        answer comes from a pass of its event loop, which also delivers the
        bus's answer queued before it), then no new window. Without X (on
        Wayland) nothing here orders it, so the step fails.'''
        if self.x_window is None:
            raise AssertionError('no X window to ping: whether the program acted on its answer without a '
                                 'dialog cannot be told here')
        for _ in range(3):
            x_ping(self.env, self.x_window)
        return not [k for k, _, _ in self.d.top_windows() if k not in before]

    def answered_without(self, requests, asked_before, caption, start):
        '''How the program was told, with no window, that no chooser is there
        (its portal call, made since asked_before, refused with one of
        NO_CHOOSER), or None while it may still be waiting for one. A
        program that ended, any other answer, or nothing past
        NO_ANSWER_WAIT fails the step: silence alone is no observation.'''
        if self.proc.poll() is not None:
            raise AssertionError('the harness ended with exit code %d after %s was pressed'
                                 % (self.proc.returncode, caption))
        waited = time.monotonic() - start
        calls = requests.calls(caption, since=asked_before)
        for call in calls:
            answer = answered(call)
            if answer is None:
                continue
            if call['error'] in NO_CHOOSER:
                return '%s, %.2f s after the press' % (answer, call['answered at'] - start)
            raise AssertionError('no window %.0f s after %s was pressed, and %s: no dialog\'s doing'
                                 % (waited, caption, answer))
        if waited <= NO_ANSWER_WAIT:
            return None
        slow = self.slow_starter(start)
        raise AssertionError('no window %.0f s after %s was pressed, and no answer the program had instead (%s)%s: '
                             'whether a dialog is still coming cannot be told'
                             % (waited, caption, 'its portal request still open' if calls
                                else 'no file-chooser call on the bus',
                                ', %s started since the press' % slow if slow else ''))

    def close_dialogs(self, caption):
        '''After a failed step: the dialogs of that caption it left open
        closed, each by its own Cancel, where that can be done; then waited
        for to go.'''
        for _, app, w in self.d.top_windows():
            if w.get_name() == caption:
                try:
                    dialog = identify(self.d, self.pid, app, w, caption)
                    self.d.press(dialog.cancel_button() if dialog is not None else cancel_button(self.d, w))
                except Exception as e:
                    print('could not close %r after a failed step: %s' % (caption, e), file=sys.stderr)
        try:
            self.wait_gone(caption)
        except AssertionError as e:
            print(e, file=sys.stderr)

    def others_showing(self, caption):
        '''Windows of that caption in other processes than the harness's
        (a dialog of a portal backend, or a program it handed over to).'''
        return ['%s of %s' % (self.d.describe(w), executable(k[0])) for k, _, w in self.d.top_windows()
                if w.get_name() == caption and k[0] != self.pid]

    def wait_gone(self, caption):
        '''Until no other process shows a window of that caption: one still
        closing is waited for, one that stays fails the step, named.'''
        try:
            wait_until(lambda: not self.others_showing(caption), '%s from before to close' % caption)
        except AssertionError:
            raise AssertionError('%s is still showing from before: %s'
                                 % (caption, ', '.join(self.others_showing(caption))))

    def shown(self):
        '''What the display server itself shows, as {key: how a reader knows
        it}: the X server's viewable top-level windows, or on Wayland the
        compositor's views. Evidence that does not rest on the
        accessibility tree; without it, "no dialog" cannot be told.'''
        x = self.d.x_windows()
        if x is not None:
            return {w: self.x_describe for w in x}
        if 'WAYLAND_DISPLAY' in self.session.env:
            return {v.key(): lambda key, v=v: '%s of %s' % (v, self.owner(v.pid)) for v in self.session.views()}
        raise AssertionError('neither an X server nor a compositor to ask what is shown: '
                             '"no dialog" has no evidence')

    def check_no_window(self, before):
        '''"No dialog" must hold in the display server's own list too: a
        window the accessibility tree does not show is no proof of nothing.'''
        now = self.shown()
        new = sorted(set(now) - set(before))
        if new:
            raise AssertionError('no new window in the accessibility tree, but the %s shows %s'
                                 % ('X server' if 'DISPLAY' in self.session.env else 'compositor',
                                    ', '.join(now[k](k) for k in new)))

    def x_name(self, window):
        return xdotool(self.env, 'getwindowname', window, check=False).stdout.strip()

    def x_describe(self, window):
        name = self.x_name(window)
        pid = xdotool(self.env, 'getwindowpid', window, check=False).stdout.strip()
        return '%s %r of %s' % (window, name, executable(int(pid)) if pid.isdigit() else 'an unknown process')

    def slow_starter(self, since):
        '''The name of a program of SLOW_STARTERS that runs on this
        session's bus and began after since (time.monotonic()), or None.
        Read once, when a dialog came late or none came.'''
        bus = ('DBUS_SESSION_BUS_ADDRESS=%s' % self.env['DBUS_SESSION_BUS_ADDRESS']).encode()
        ticks, uptime = os.sysconf('SC_CLK_TCK'), time.clock_gettime(time.CLOCK_BOOTTIME)
        began_after = uptime - (time.monotonic() - since)
        for pid in os.listdir('/proc'):
            if not pid.isdigit():
                continue
            name = os.path.basename(executable(int(pid)))
            if name not in SLOW_STARTERS:
                continue
            try:
                with open('/proc/%s/environ' % pid, 'rb') as f:
                    if bus not in f.read().split(b'\0'):
                        continue
                with open('/proc/%s/stat' % pid) as f:
                    started = int(f.read().rsplit(')', 1)[1].split()[19]) / ticks
            except OSError:
                continue  # gone
            if started >= began_after - 1:
                return name
        return None

    # --- through X11, as a person would: xdotool, and the clipboard ----------

    def xdo(self, *args, timeout=STEP_TIMEOUT):
        return xdotool(self.env, *args, timeout=timeout).stdout

    def wait_x_window(self, title, pid=None):
        pid_args = ['--pid', str(pid)] if pid else []
        try:
            out = self.xdo('search', '--sync', '--onlyvisible', *pid_args, '--name', '^%s$' % title)
        except subprocess.TimeoutExpired:
            raise AssertionError('no window titled %r came up' % title)
        return out.split()[0]

    def x_is_open(self, title):
        found = xdotool(self.env, 'search', '--onlyvisible', '--name', '^%s$' % title, check=False)
        return found.returncode == 0 and found.stdout.strip() != ''

    def x_wait_closed(self, title):
        wait_until(lambda: not self.x_is_open(title), 'window %r to close' % title)

    def x_placement(self, window):
        """x, y, width, height of a window on the screen."""
        return x_geometry(self.env, window)

    def x_click(self, window, x, y):
        # Separate calls: chained ones can leave a key or button held on Xvfb.
        self.xdo('mousemove', '--window', window, str(x), str(y))
        self.xdo('click', '1')

    def x_click_button_slot(self, index):
        '''Clicks the index-th of the five equal buttons in the top row, left to right.'''
        width = self.x_placement(self.x_window)[2]
        margin, spacing = 11, 6
        button = (width - 2 * margin - 4 * spacing) / 5
        self.x_click(self.x_window, int(margin + button / 2 + index * (button + spacing)), margin + 14)

    def x_key(self, window, *keys):
        self.xdo('windowfocus', '--sync', window)
        for k in keys:
            self.xdo('key', k)

    def x_type(self, window, text):
        self.xdo('windowfocus', '--sync', window)
        self.xdo('type', '--delay', '5', text)

    def x_accept(self, window, title):
        """Presses Return until the dialog closes: GTK's location entry
        completes asynchronously and may take a Return for itself."""
        time.sleep(0.5)  # let the typed text settle, as a person would
        for _ in range(3):
            try:
                self.x_key(window, 'Return')
            except subprocess.CalledProcessError:
                if not self.x_is_open(title):
                    return  # closed between the last look and this key
                raise
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                if not self.x_is_open(title):
                    return
                time.sleep(0.05)
        raise AssertionError('window %r did not close on Return' % title)

    def x_is_gtk_window(self, window):
        # GTK names the class after the program with a capital, Qt does not.
        instance, klass = x_window_class(self.env, window)
        return instance != klass

    def x_open_test(self, number):
        self.x_click_button_slot(number - 1)
        return self.wait_x_window('Test%d' % number)

    def x_log(self):
        """The log's text, as select all and copy give it."""
        # A placeholder owns the clipboard first, so a copy that did not land
        # (a click eaten while a closing dialog still grabbed the pointer) is
        # seen and tried again instead of returning the previous copy.
        placeholder = b'<no copy from the log yet>'
        owner = own_clipboard(self.env, placeholder)
        try:
            width, height = self.x_placement(self.x_window)[2:]
            for _ in range(5):
                self.x_click(self.x_window, width // 2, height * 2 // 3)
                self.x_key(self.x_window, 'ctrl+a')
                self.x_key(self.x_window, 'ctrl+c')
                deadline = time.monotonic() + 1
                while time.monotonic() < deadline:
                    copied = read_clipboard(self.env)
                    if copied is not None and copied != placeholder:
                        return copied.decode('utf-8', 'surrogateescape')
                    time.sleep(0.05)
            raise AssertionError('could not copy the log')
        finally:
            if owner.poll() is None:
                owner.kill()
            owner.wait()

    def close(self, timeout=60):
        '''Escape on the window, as a person closes it, and what it did, told
        by the program rather than by a wait: _NET_WM_PING round trips after
        the key, each followed by asking the X server whether the window is
        still shown. Qt answers a ping in the pass that reads its X events
        and hands a key on once that pass ends; three answers in turn, each
        after the last came back, leave the key unhandled only if the
        program stalled through all three of our round trips. 'stays' when
        the window is still shown then; else (its exit code, seconds from
        its window going to its exit), the code None when it is still
        running timeout s after (a program may first wait for a bus call to
        time out: 25 s).'''
        self.x_key(self.x_window, 'Escape')
        for _ in range(3):
            if self.proc.poll() is not None or not x_mapped(self.env, self.x_window):
                break
            try:
                x_ping(self.env, self.x_window)
            except AssertionError:
                if self.proc.poll() is None and x_mapped(self.env, self.x_window):
                    raise  # up, and not answering
                break
        if self.proc.poll() is None and x_mapped(self.env, self.x_window):
            return 'stays'
        went = time.monotonic()
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            code = None
        return code, round(time.monotonic() - went, 1)

    def stop(self):
        stop(self.proc)
