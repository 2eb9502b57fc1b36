'''One small adapter per dialog type, one file each: the toolkit's own
QFileDialog (qt), KDE's KFileWidget (kde), libfm-qt's dialog (lxqt), GTK 3's
chooser (gtk3), GTK 4's (gtk4) and Nautilus's (nautilus); what they share
is in base, and GTK 4's file-type drop-down in gtk4dropdown. Each knows how
to read its dialog, choose a file type, go to a folder, wait for its view,
pick files and cancel, and declares its own rules; the scenarios in
tst_dialogs.py are written once, over them.

A dialog is known by the process that shows it: the harness's own process
(then by the toolkit and widgets of the window), or a known executable
(read from /proc/PID/exe, not from the name the application gives itself).
Any other window is an Unknown, recorded with its application and program.'''
import os

from driver import executable

from .base import STABLE, Adapter, NamedOther, Refused, Unknown, cancel_button
from .gtk3 import GtkAdapter
from .gtk4 import Gtk4Adapter
from .kde import KdeAdapter
from .lxqt import LxqtAdapter
from .nautilus import NautilusAdapter
from .qt import QtAdapter

__all__ = ['STABLE', 'Adapter', 'NamedOther', 'Refused', 'Unknown', 'cancel_button', 'identify', 'GtkAdapter', 'Gtk4Adapter',
           'KdeAdapter', 'LxqtAdapter', 'NautilusAdapter', 'QtAdapter']

# Dialogs of other processes, by the program that shows them.
PORTAL_BACKENDS = {
    'xdg-desktop-portal-gtk': GtkAdapter,
    'xdg-desktop-portal-kde': KdeAdapter,
    'xdg-desktop-portal-gnome': Gtk4Adapter,
    # libfm-qt's dialog, as LXQt's platform theme shows it in the harness.
    'xdg-desktop-portal-lxqt': LxqtAdapter,
    # Not a backend: the program GNOME's backend 48 hands the chooser to.
    'nautilus': NautilusAdapter,
}


def identify(driver, harness_pid, app, window, caption):
    '''The adapter for a new top-level window, an Unknown, or None while it
    cannot be told yet (a window still being filled, or the empty dialog Qt
    shows behind a native one).'''
    pid = app.get_process_id()
    if pid == harness_pid:
        if driver.role(window) == driver.Role.FILE_CHOOSER:
            return GtkAdapter(driver, app, window, caption, 'harness')
        for cls in (QtAdapter, KdeAdapter, LxqtAdapter):
            if cls.recognise(driver, window):
                return cls(driver, app, window, caption, 'harness')
        return None
    exe = executable(pid)
    cls = PORTAL_BACKENDS.get(os.path.basename(exe))
    if cls is None:
        return Unknown(driver, app, window, caption, exe)
    return cls(driver, app, window, caption, exe) if cls.recognise(driver, window) else None

