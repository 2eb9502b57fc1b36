'''Nautilus's file chooser, to which GNOME's portal backend 48 (Debian 13)
hands the chooser.'''
import os
import re

from driver import NotFound
from fixture import visible
from session import Transient, wait_until

from .base import Adapter, NotWhole
from .gtk4dropdown import DropDownTypes


def shown_names(folder):
    '''The names in folder as Nautilus shows them: one that is not UTF-8
    with a replacement character for each byte that is not, and
    " (invalid encoding)" after it.'''
    out = set()
    for name in os.listdir(os.fsencode(folder)):
        try:
            out.add(name.decode('utf-8'))
        except UnicodeDecodeError:
            text = re.sub('[\udc80-\udcff]', '\ufffd', name.decode('utf-8', 'surrogateescape'))
            out.add(text + ' (invalid encoding)')
    return out


class NautilusAdapter(DropDownTypes, Adapter):
    '''Nautilus's file chooser (Nautilus 48, GTK 4.18), to which GNOME's
    portal backend 48 hands the chooser: a window of /usr/bin/nautilus, not
    of the backend. Its file-type drop-down is GTK 4's, as in the chooser
    above; the rest reads well through AT-SPI: the view is a table whose
    rows are named by the files' display names (Nautilus 51: and their kind,
    which is not read) and that selects rows
    through the Selection interface. It has no Cancel button: its header
    bar's Close ends the request as a cancel.'''
    dialog = 'nautilus'
    type_button_role, type_list_kept = 'TOGGLE_BUTTON', False
    cancel_labels = ('Cancel', 'Close')
    # As GTK 4.8's chooser has, whose adapter this one began from.
    view_timeout = 60

    folder = None  # the folder it was sent to last

    # Its accept button: "Open", or "Select" when it chooses one file.
    ACCEPT_LABELS = ('Open', 'Select')

    @classmethod
    def recognise(cls, driver, window):
        # A browsing window has the same view; only the chooser accepts.
        return any(b.get_name() in cls.ACCEPT_LABELS for b in driver.find_all(window, driver.Role.PUSH_BUTTON))

    def cancel(self):
        self.d.press(self.d.find(self.window, self.R.PUSH_BUTTON, 'Close'))
        self.wait_closed()

    # --- where it is ----------------------------------------------------------------

    def path_bar(self):
        '''What holds the path bar's folder buttons and, last, the button
        of the current folder's menu.'''
        def find():
            try:
                return self.d.find(self.window, self.R.PUSH_BUTTON, 'Current Folder Menu')
            except NotFound as e:
                # Gone for a moment while Nautilus 51 builds the path bar
                # of the folder it goes to: looked for again.
                raise Transient(str(e)) from None
        return self.cached('folder menu', find).get_parent()

    def path_labels(self):
        '''The path bar's folder buttons by their labels, first to last: an
        icon and a name for the place it starts from (the root, named by the
        system's name, or "Home"), then a button a folder.'''
        out = []
        for b in self.d.find_all(self.path_bar(), self.R.PUSH_BUTTON, strict=True):
            if b.get_name() != 'Current Folder Menu':
                labels = [l.get_name() for l in self.d.find_all(b, self.R.LABEL, strict=True)]
                out.append(labels[0] if labels else b.get_name())
        return out

    def location(self):
        '''The path bar's last button: the folder shown.'''
        labels = self.path_labels()
        return labels[-1] if labels else None

    def start_folder(self):
        '''The path the path bar spells: from the root's button, an absolute
        path; from "Home", as it reads ("Home", "Home/Documents").'''
        labels = self.path_labels()
        if not labels:
            return None
        if labels[0] == 'Home':
            return '/'.join(labels)
        return '/' + '/'.join(labels[1:])

    def goto(self, folder):
        '''ctrl+L, the path into the location entry it opens, Return.'''
        self.folder = folder
        name = os.path.basename(folder.rstrip('/'))
        self.d.focus_window(self.pid(), self.caption)
        self.d.key('ctrl+l')
        entry = wait_until(lambda: next((e for e in self.d.find_all(self.window, self.R.TEXT)
                                         if self.d.Atspi.StateType.EDITABLE in self.states_of(e)
                                         and self.d.Atspi.StateType.FOCUSED in self.states_of(e)), None),
                           'the location entry')
        self.d.set_text(entry, folder)
        self.d.focus_window(self.pid(), self.caption)
        self.d.key('Return')
        wait_until(lambda: self.location() == name, 'folder %s (the path bar shows %r)' % (folder, self.path_labels()))

    # --- the file list ----------------------------------------------------------------

    def files_view(self):
        return self.cached('view', lambda: self.d.find(self.window, self.R.TABLE, 'Content View'))

    def rows(self):
        view = self.files_view()
        view.clear_cache()
        return [r for r in self.d.children(view, strict=True) if r.get_role() == self.R.TABLE_CELL]

    def view_scrolls(self):
        '''Whether the view's scroll pane shows a vertical scroll bar,
        which GTK 4.18 shows only while the rows do not all fit.'''
        pane = self.files_view().get_parent()
        return any(self.d.Atspi.StateType.VERTICAL in self.states_of(b)
                   for b in self.d.find_all(pane, self.R.SCROLL_BAR, showing=True))

    def window_size(self):
        '''Its X window, and that window's height and the screen's.'''
        windows = self.d.x_windows(pid=self.pid(), name=self.caption) or []
        if len(windows) != 1:
            raise AssertionError('%d X windows of %s named %s' % (len(windows), self.pid(), self.caption))
        return windows[0], self.d.x_geometry(windows[0])[3], int(self.d.session.size.split('x')[1])

    def shown_files(self):
        '''The view's rows by name, in its order. GTK makes rows only for
        what fits in the window: while the view scrolls, the window is made
        as tall as the screen, and a view that scrolls in a window that
        tall is not read (NotWhole). A name that is not valid UTF-8 reads
        as Nautilus shows it, with "(invalid encoding)" after it.'''
        if self.view_scrolls():
            window, height, screen = self.window_size()
            if height >= screen:
                raise NotWhole('the view scrolls in a window as tall as the screen (%d pixels): its %d rows '
                               'made may not be all' % (height, len(self.rows())))
            x, y, width, _ = self.d.x_geometry(window)
            self.d.x_move(window, x, 0)
            self.d.x_resize(window, width, screen)
            # Read once it has laid out again at that size: wait_view tries again.
            raise AssertionError('the view scrolled in a window %d pixels high: made %d high' % (height, screen))
        folder = self.viewed or self.folder
        if folder is None:
            raise AssertionError('rows read in a folder not known')
        shown = shown_names(folder)
        return [self.file_named(r.get_name(), shown, folder) for r in self.rows()]

    @staticmethod
    def file_named(label, shown, folder):
        '''The name a row's label shows, as it shows it: the label
        (Nautilus 48), or the label less the kind it ends with after ". "
        (Nautilus 51 names a row "a.nmr. File"). shown: the folder's names
        as Nautilus shows them (shown_names). Matched as every row is (see
        fixture.visible) where no form matches to the letter. A label that
        shows no name in folder, or that could show two, is a misread,
        never an observation: it fails the read.'''
        forms = [label] + [label[:i] for i in range(len(label)) if label.startswith('. ', i)]
        found = [f for f in forms if f in shown]
        if not found:
            seen = {visible(n) for n in shown}
            found = [f for f in forms if visible(f) in seen]
        if len(found) != 1:
            raise AssertionError('a row labelled %r shows %s in %s (%s)' % (
                label, 'no name' if not found else 'any of %r' % found, folder, sorted(shown)))
        return found[0]

    def loaded(self, folder):
        return self.path_bar_loaded(folder)

    def pick(self, folder, names):
        self.pick_by_rows(folder, names)

    def accept_button(self):
        buttons = [b for b in self.d.find_all(self.window, self.R.PUSH_BUTTON) if b.get_name() in self.ACCEPT_LABELS]
        if len(buttons) != 1:
            self.d.find(self.window, self.R.PUSH_BUTTON, self.ACCEPT_LABELS[0])  # raises, naming what is there
            raise AssertionError('accept buttons: %s' % [self.d.describe(b) for b in buttons])
        return buttons[0]

    def pick_rows(self, rows):
        '''Rows of shown_files() selected through the view's Selection
        interface (as ctrl-clicks select them), then the accept button,
        enabled once a row is selected.'''
        view = self.files_view()
        selection = view.get_selection_iface()
        if selection is None:
            raise AssertionError('%s has no selection interface' % self.d.describe(view))
        selection.clear_selection()
        for row in sorted(rows):
            if not selection.select_child(row):
                raise AssertionError('row %d of %r could not be selected' % (row, self.shown_files()))
        chosen = [i for i, r in enumerate(self.rows()) if self.d.Atspi.StateType.SELECTED in self.states_of(r)]
        if chosen != sorted(rows):
            raise AssertionError('rows %s selected, not %s' % (chosen, sorted(rows)))
        accept = self.accept_button()
        # GTK 4.18 marks it SENSITIVE, never ENABLED.
        wait_until(lambda: self.d.Atspi.StateType.SENSITIVE in self.states_of(accept),
                   'the %s button to be enabled' % accept.get_name())
        self.press_and_wait(accept)

