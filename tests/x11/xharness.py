"""A private Xvfb and one run of the harness on it, driven as a person would
with xdotool, its log read back through the clipboard with xclip.

Shared by the X11 tests and the screenshot script. Every helper process is
stopped by its own process id, and every wait is bounded."""
import os
import shutil
import subprocess
import time

TITLE = 'File Dialog Test V1'
STEP_TIMEOUT = 20


def run(*args, timeout=STEP_TIMEOUT, check=True, env=None):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout,
                          check=check, env=env)


class Xvfb:
    def __init__(self, size='1280x800'):
        if not shutil.which('Xvfb'):
            raise RuntimeError('Xvfb is missing: install xvfb')
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_fd), '-screen', '0', size + 'x24', '-nolisten', 'tcp'],
            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError('Xvfb did not start')
        self.display = ':' + number

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Harness:
    '''One run of the executable, and what a person does with it.'''

    def __init__(self, program, xvfb, home, args=(), theme=''):
        for tool in ('xdotool', 'xclip', 'xprop'):
            if not shutil.which(tool):
                raise RuntimeError('%s is missing: install xdotool, xclip and x11-utils' % tool)
        self.env = dict(os.environ, DISPLAY=xvfb.display, QT_QPA_PLATFORM='xcb',
                        QT_QPA_PLATFORMTHEME=theme, HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, '.config'),
                        XDG_RUNTIME_DIR=home, GSETTINGS_BACKEND='memory', NO_AT_BRIDGE='1')
        self.env.pop('WAYLAND_DISPLAY', None)
        self.proc = subprocess.Popen([program, *args], env=self.env, cwd=home,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.window = self.wait_for_window(TITLE)
        except BaseException:
            self.stop()  # nobody else holds this process yet
            raise

    def xdo(self, *args, timeout=STEP_TIMEOUT):
        return run('xdotool', *args, env=self.env, timeout=timeout).stdout

    def wait_for_window(self, title):
        try:
            out = self.xdo('search', '--sync', '--onlyvisible', '--name', '^%s$' % title)
        except subprocess.TimeoutExpired:
            raise AssertionError('no window titled %r came up' % title)
        return out.split()[0]

    def is_open(self, title):
        found = run('xdotool', 'search', '--onlyvisible', '--name', '^%s$' % title,
                    env=self.env, check=False)
        return found.returncode == 0 and found.stdout.strip() != ''

    def wait_closed(self, title):
        deadline = time.monotonic() + STEP_TIMEOUT
        while self.is_open(title):
            if time.monotonic() > deadline:
                raise AssertionError('window %r did not close' % title)
            time.sleep(0.05)

    def placement(self, window):
        """x, y, width, height of a window on the screen."""
        values = {}
        for line in self.xdo('getwindowgeometry', '--shell', window).split():
            key, _, value = line.partition('=')
            values[key] = value
        return tuple(int(values[k]) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))

    def geometry(self, window):
        return self.placement(window)[2:]

    def click(self, window, x, y):
        # Separate calls: chained ones can leave a key or button held on Xvfb.
        self.xdo('mousemove', '--window', window, str(x), str(y))
        self.xdo('click', '1')

    def click_button_slot(self, index):
        '''Clicks the index-th of the five equal buttons in the top row, left to right.'''
        width, _ = self.geometry(self.window)
        margin, spacing = 11, 6
        button = (width - 2 * margin - 4 * spacing) / 5
        self.click(self.window, int(margin + button / 2 + index * (button + spacing)), margin + 14)

    def key(self, window, *keys):
        self.xdo('windowfocus', '--sync', window)
        for k in keys:
            self.xdo('key', k)

    def type(self, window, text):
        self.xdo('windowfocus', '--sync', window)
        self.xdo('type', '--delay', '5', text)

    def accept(self, window, title):
        """Presses Return until the dialog closes: GTK's location entry
        completes asynchronously and may take a Return for itself."""
        time.sleep(0.5)  # let the typed text settle, as a person would
        for _ in range(3):
            try:
                self.key(window, 'Return')
            except subprocess.CalledProcessError:
                if not self.is_open(title):
                    return  # closed between the last look and this key
                raise
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                if not self.is_open(title):
                    return
                time.sleep(0.05)
        raise AssertionError('window %r did not close on Return' % title)

    def is_gtk_window(self, window):
        # GTK names the class after the program with a capital, Qt does not.
        out = run('xprop', '-id', window, 'WM_CLASS', env=self.env).stdout
        parts = [p.strip(' "\n') for p in out.split('=', 1)[1].split(',')]
        return parts[0] != parts[1]

    def open_test(self, number):
        self.click_button_slot(number - 1)
        return self.wait_for_window('Test%d' % number)

    def log(self):
        """The log's text, as select all and copy give it."""
        # A placeholder owns the clipboard first, so a copy that did not land
        # (a click eaten while a closing dialog still grabbed the pointer) is
        # seen and tried again instead of returning the previous copy.
        placeholder = '<no copy from the log yet>'
        owner = subprocess.Popen(['xclip', '-quiet', '-selection', 'clipboard', '-i'],
                                 env=self.env, stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            owner.stdin.write(placeholder.encode())
            owner.stdin.close()
            width, height = self.geometry(self.window)
            for _ in range(5):
                self.click(self.window, width // 2, height * 2 // 3)
                self.key(self.window, 'ctrl+a')
                self.key(self.window, 'ctrl+c')
                deadline = time.monotonic() + 1
                while time.monotonic() < deadline:
                    text = run('xclip', '-o', '-selection', 'clipboard', env=self.env,
                               timeout=5, check=False).stdout
                    if text != placeholder:
                        return text
                    time.sleep(0.05)
            raise AssertionError('could not copy the log')
        finally:
            if owner.poll() is None:
                owner.kill()
            owner.wait()

    def close(self):
        self.key(self.window, 'Escape')
        return self.proc.wait(timeout=STEP_TIMEOUT)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
