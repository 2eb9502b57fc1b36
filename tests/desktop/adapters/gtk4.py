'''GTK 4's file chooser, in GNOME's portal backend 43 (Debian 12).'''
import os
import time

from fixture import readable
from session import stop, wait_until

from .base import STABLE, Adapter
from .gtk4dropdown import DropDownTypes


class Gtk4Adapter(DropDownTypes, Adapter):
    '''GTK 4's file chooser, in xdg-desktop-portal-gnome. GTK 4 speaks
    AT-SPI itself, less than GTK 3 did: 4.8 names a button by its mnemonic
    and its label ("_Open Open"), marks the path bar's button "pressed",
    and its file list (a GtkTreeView) has no accessible rows at all; the
    rows are read as a person copies them out, by selecting them and the
    list's "Copy Location".'''
    dialog = 'gtk4'
    read_as = 'copied paths'
    last_shown = []  # the view as last read, which pick_rows() counts in
    type_button_role, type_list_kept = 'PUSH_BUTTON', True
    # One read of the view is seconds of keys and menus (row by row in a
    # chooser of one file), and two alike are needed: more time than 20 s.
    view_timeout = 60

    @classmethod
    def recognise(cls, driver, window):
        return driver.has(window, None, 'GtkFileChooserWidget') or driver.role(window) == driver.Role.FILE_CHOOSER

    def button(self, label):
        '''A push button by its label ("_Open Open" on 4.8, "Open" later).'''
        for b in self.d.find_all(self.window, self.R.PUSH_BUTTON):
            if b.get_name() == label or any(c.get_name() == label for c in self.d.children(b)):
                return b
        return self.d.find(self.window, self.R.PUSH_BUTTON, label)  # raises, naming what is there

    def cancel(self):
        self.d.press(self.button('Cancel'))
        self.wait_closed()

    # --- where it is ------------------------------------------------------------

    def path_bar(self):
        return self.cached('path bar', lambda: self.d.find(self.window, self.R.FILLER, 'GtkPathBar'))

    def pressed(self, acc):
        states = acc.get_state_set()
        return states.contains(self.d.Atspi.StateType.PRESSED) or states.contains(self.d.Atspi.StateType.CHECKED)

    def path_buttons(self):
        '''The path bar's folder buttons, as (label or None for an icon alone,
        pressed); the arrows that scroll it hold nothing.'''
        out = []
        for b in self.d.find_all(self.path_bar(), (self.R.PUSH_BUTTON, self.R.TOGGLE_BUTTON), strict=True):
            if self.d.children(b, strict=True):
                labels = [l.get_name() for l in self.d.find_all(b, self.R.LABEL, strict=True)]
                out.append((labels[0] if labels else None, self.pressed(b)))
        return out

    def location(self):
        '''The label of the path bar's pressed button: the folder shown.'''
        return next((label for label, pressed in self.path_buttons() if pressed), None)

    def start_folder(self):
        '''The path the path bar spells up to its pressed button (its first
        button an icon alone: the root), or else the place the sidebar has
        selected ("Recent", whose button is an icon alone).'''
        buttons = self.path_buttons()
        pressed = [i for i, (_, p) in enumerate(buttons) if p]
        if pressed and buttons[pressed[0]][0] is not None:
            names = [label for label, _ in buttons[:pressed[0] + 1]]
            if names[0] is None and None not in names[1:]:
                return '/' + '/'.join(names[1:])
            return names[-1]
        for item in self.d.find_all(self.window, self.R.LIST_ITEM):
            if item.get_state_set().contains(self.d.Atspi.StateType.SELECTED) and item.get_description():
                return self.item_label(item)
        return None

    def goto(self, folder):
        self.d.focus_window(self.pid(), self.caption)
        self.d.key('ctrl+l')
        self.folder = folder
        entry = wait_until(lambda: next((e for e in self.d.find_all(self.window, self.R.TEXT)
                                         if e.get_name() == 'GtkFileChooserEntry'), None), 'the location entry')
        self.d.set_text(entry, folder.rstrip('/') + '/')
        time.sleep(STABLE)  # the entry's completion runs first
        name = os.path.basename(folder.rstrip('/'))
        self.return_until(lambda: self.location() == name, 'folder %s' % folder)

    def loaded(self, folder):
        # As with GTK 3: 4.8 sets no busy state, so wait_view's stable rows
        # carry the weight.
        return self.path_bar_loaded(folder)

    # --- the file list ------------------------------------------------------------

    def files_view(self):
        return self.cached('view', lambda: self.d.find(self.window, self.R.FILLER, 'GtkTreeView'))

    def focus_view(self):
        '''The keyboard to the file list, by Tab as a person moves it; a
        list without rows takes no Tab, and gets a click on its empty
        space instead.'''
        view = self.files_view()
        self.d.focus_window(self.pid(), self.caption)
        for _ in range(30):
            if view.get_state_set().contains(self.d.Atspi.StateType.FOCUSED):
                return view
            self.d.key('Tab')
        self.d.click(view, below=10)
        try:
            return wait_until(lambda: view.get_state_set().contains(self.d.Atspi.StateType.FOCUSED) and view,
                              'the file list to take the keyboard', timeout=3)
        except AssertionError:
            raise AssertionError('neither Tab nor a click brought the keyboard to the file list')

    def focused_items(self, items):
        '''The items that have the keyboard, their states read afresh (never
        a state left from the menu's last opening).'''
        out = []
        for i in items:
            i.clear_cache()
            if self.d.Atspi.StateType.FOCUSED in self.states_of(i):
                out.append(i)
        return out

    def copy_location(self):
        '''The selected rows' paths, as bytes, from the list's context menu
        (shift+F10, "Copy Location"). The chooser enables that item only
        while a row is selected: disabled, it is the chooser's own word that
        nothing is, and gives []. Enabled, it is taken through its own
        action (whichever item has the keyboard), and the copy must reach
        the clipboard.'''
        focused = self.focused_items
        if 'menu' in self.__dict__.get('_widgets', {}):
            # The menu's last opening over: no item has the keyboard.
            wait_until(lambda: not focused(self.cached('menu', None)), "the list's menu to close")
        self.d.key('shift+F10')
        item = self.cached('copy', lambda: self.d.wait_find(self.window, self.R.MENU_ITEM, 'Copy Location'))
        items = self.cached('menu', lambda: self.d.find_all(self.window, self.R.MENU_ITEM))
        # Open once an item of it has the keyboard.
        wait_until(lambda: focused(items), "the list's menu")
        item.clear_cache()
        if self.d.Atspi.StateType.SENSITIVE not in self.states_of(item):
            self.d.key('Escape')
            wait_until(lambda: not focused(items), "the list's menu to close")
            return []
        # A marker of ours first, so that the copy is seen to land.
        marker = b'(nothing copied)'
        owner = self.d.own_clipboard(marker)
        try:
            wait_until(lambda: self.d.clipboard() == marker, 'our marker on the clipboard')
            self.d.press(item)
            wait_until(lambda: owner.poll() is not None, 'Copy Location to reach the clipboard')
            copied = wait_until(self.d.clipboard, 'the copied locations')
        finally:
            stop(owner)
        prefix = self.folder.rstrip('/').encode() + b'/'
        if not copied.startswith(prefix):
            raise AssertionError('Copy Location gave %r, not paths in %s' % (copied, self.folder))
        # Paths joined by spaces, each beginning with the folder.
        return [prefix + p for p in copied[len(prefix):].split(b' ' + prefix)]

    def shown_files(self):
        '''GTK 4.8's list has no accessible rows: every row selected
        (ctrl+A; a chooser of one file selects one row at a time, Home then
        Down until the last) and their locations copied. An invalid byte
        of a name comes as a surrogate escape and is written \\xNN.'''
        self.focus_view()
        self.d.key('ctrl+a')
        paths = self.copy_location()
        if len(paths) <= 1:
            # One row, or a chooser of one file: row by row.
            self.focus_view()
            self.d.key('Home')
            paths = []
            for _ in range(1000):  # a view of more rows is not read
                copied = self.copy_location()
                if not copied or copied[0] in paths:
                    break
                paths += copied
                self.focus_view()
                self.d.key('Down')
        self.last_shown = [readable(os.path.basename(p)) for p in paths]
        return self.last_shown

    def pick_rows(self, rows):
        '''Rows of the last shown_files() selected by keys (Home, Down and Up,
        then Down to the first, ctrl+Down and ctrl+space to each further one), then Open
        once the list's own "Copy Location" names just those rows: the
        reading left every row selected, and keys may not clear it all.'''
        rows = sorted(rows)
        wanted = sorted(self.last_shown[r] for r in rows)
        for _ in range(3):
            self.focus_view()
            # Home keeps the rows the reading selected; a step down and up
            # again selects the first alone.
            self.d.key('Home', 'Down', 'Up', *['Down'] * rows[0])
            for here, there in zip(rows, rows[1:]):
                self.d.key(*['ctrl+Down'] * (there - here), 'ctrl+space')
            time.sleep(STABLE)  # the selection reaches the accept button
            selected = sorted(readable(os.path.basename(p)) for p in self.copy_location())
            if selected == wanted:
                break
        else:
            raise AssertionError('rows %s are %r; the list selects %r' % (rows, wanted, selected))
        self.press_and_wait(self.accept_button())

    def accept_button(self):
        '''The button beside Cancel: "Open", or "Select" in a chooser of
        one file once a row is selected (GTK 4.8).'''
        cancel = self.button('Cancel')
        others = [b for b in self.d.children(cancel.get_parent())
                  if self.d.role(b) == self.R.PUSH_BUTTON and b.get_name() != cancel.get_name()]
        if len(others) != 1:
            raise AssertionError('beside Cancel: %s' % [self.d.describe(b) for b in others])
        return others[0]

    def pick(self, folder, names):
        self.pick_by_rows(folder, names)
