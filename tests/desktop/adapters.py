'''One small adapter per dialog type (the toolkit's own QFileDialog, GTK's
file chooser, KDE's KFileWidget, libfm-qt's dialog): how to read it, choose
a file type, go to a folder, wait for its view, pick files, cancel. The
scenarios in tst_dialogs.py are written once, over these.

A dialog is known by the process that shows it: the harness's own process
(then by the toolkit and widgets of the window), or a known executable
(read from /proc/PID/exe, not from the name the application gives itself).
Any other window is an Unknown, recorded with its application and program.'''
import os
import subprocess
import time
import warnings

from driver import executable
from fixture import entry_label, readable
from session import STEP_TIMEOUT, stop, wait_until

# The accessor names libatspi 2.46 marks deprecated are the ones its
# replacements do not exist for on older libatspi.
warnings.filterwarnings('ignore', category=DeprecationWarning)

# A view whose rows stay the same this long, once its own evidence says it
# is loaded, is read.
STABLE = 0.3


class Refused(AssertionError):
    '''The dialog would not take what was picked, and showed it: observed
    says what it showed (an Open button seen disabled, say).'''

    def __init__(self, observed):
        super().__init__(observed)
        self.observed = observed


class Adapter:
    '''A dialog of one type, found open on the screen.'''
    dialog = ''  # the dialog type, as the page and the expected file name it
    view_timeout = STEP_TIMEOUT  # for a view to load and hold still
    # How its file list is read: the rows it shows, or another way.
    read_as = 'rows'

    def __init__(self, driver, app, window, caption, process):
        self.d, self.app, self.window, self.caption = driver, app, window, caption
        self.process = process  # 'harness', or the executable that shows it
        self.R = driver.Role
        # Read while the process is there: once it has gone, the tree no
        # longer tells whose the dialog was.
        self._pid = app.get_process_id()

    @classmethod
    def recognise(cls, driver, window):
        return True

    def label(self):
        return self.dialog

    def pid(self):
        return self._pid

    def states_of(self, acc):
        return acc.get_state_set().get_states()

    def showing_now(self):
        '''Whether the dialog is still up. The accessibility tree's "showing"
        is believed; its silence or an error proves nothing: then the
        dialog's process gone, or no window of its caption in the X
        server's list, says it closed.'''
        try:
            self.app.clear_cache()
            said = any(self.d.window_showing(w) and w.get_name() == self.caption
                       for w in self.d.children(self.app))
        except Exception:
            said = None
        if said:
            return True
        if not self.d.process_running(self.pid()):
            return False
        windows = self.d.x_windows(self.pid(), self.caption)
        if windows is not None:
            return bool(windows)
        # No X server (Wayland): the tree's own word, when it gave one.
        if said is None:
            raise AssertionError('cannot tell whether %r is still up: its process runs, and the accessibility '
                                 'interface failed' % self.caption)
        return False

    def wait_closed(self):
        wait_until(lambda: not self.showing_now(), 'dialog %r to close' % self.caption)

    def cancel(self):
        self.d.press(self.d.find(self.window, self.R.PUSH_BUTTON, 'Cancel'))
        self.wait_closed()

    def type_combo(self):
        '''The file-type list: the dialog's last combo box.'''
        combos = self.d.find_all(self.window, self.R.COMBO_BOX)
        if not combos:
            self.d.find(self.window, self.R.COMBO_BOX)  # raises, naming what is there
        return combos[-1]

    def current_filter(self):
        return self.type_combo().get_name()

    def entry_index(self, label):
        '''The file-type entry whose name before its parenthesis is label.'''
        filters = self.filters()
        for i, f in enumerate(filters):
            if entry_label(f) == label:
                return i
        raise AssertionError('no file-type entry %r in %r' % (label, filters))

    def loaded(self, folder):
        '''(True, '') once the dialog itself says it shows folder fully,
        else (False, what is missing).'''
        raise NotImplementedError

    def wait_view(self, folder, before, trust_empty=False):
        '''The file names shown once the view is loaded. before: the names
        shown before the last change (None after going to the folder). An
        empty view counts only once it was seen to change from a non-empty
        one after the change: an empty read alone may be a view that has
        not been filled yet. trust_empty, where there was nothing to come
        from: an empty view counts once it stayed empty for a second.
        Fails at the deadline.'''
        deadline = time.monotonic() + self.view_timeout
        rows, since, changed = None, None, False
        why = ''
        while True:
            try:
                ok, why = self.loaded(folder)
                now_rows = self.shown_files() if ok else None
            except Exception as e:  # a view being replaced while the folder changes
                ok, why = False, str(e)
            if ok:
                if now_rows != rows:
                    rows, since = now_rows, time.monotonic()
                if before and rows != before:
                    changed = True
                if time.monotonic() - since >= STABLE:
                    if rows or changed or (trust_empty and time.monotonic() - since >= 1.0):
                        return rows
                    why = 'the view is empty and was not seen to change from %r' % (before,)
            if time.monotonic() > deadline:
                raise AssertionError('the view of %s did not load within %d s: %s (last rows read: %r)'
                                     % (folder, self.view_timeout, why, rows))
            time.sleep(0.05)

    def close_drop_down(self):
        self.d.focus_window(self.pid(), self.caption)
        self.d.key('Escape')
        time.sleep(STABLE)

    def return_until(self, check, what):
        '''Return, given to the dialog, until check() holds: a location
        entry's completion may take a Return or two for itself.'''
        for _ in range(3):
            self.d.focus_window(self.pid(), self.caption)
            self.d.key('Return')
            try:
                return wait_until(check, what, timeout=3)
            except AssertionError:
                continue
        return wait_until(check, what)

    def start_folder(self):
        '''The folder the dialog shows on opening, as it shows it.'''
        return self.location()

    def click_opens(self):
        '''Whether a plain click on a file opens it: KDE's single-click
        default, which its platform theme gives Qt's own views too.'''
        try:
            with open('/proc/%d/environ' % self.pid(), 'rb') as f:
                return b'QT_QPA_PLATFORMTHEME=kde' in f.read().split(b'\0')
        except OSError:
            return False

    def select_rows(self, rows):
        '''These rows of the view selected as a person does, in the order
        given: a click on the first, Ctrl and a click on each other; where
        a plain click opens the file, Ctrl and a click on each. (Selecting
        through the table interface reaches Qt's view but not KDE's name
        field. Qt's own dialog under KDE's theme would need the typed names
        instead: with every row Ctrl-clicked there, Open did not close it.)'''
        def selected():
            return sorted(self.table_rows(self.files_view()).get_selected_rows())
        ctrl_all = self.click_opens()
        for i, r in enumerate(rows):
            # A click may rebuild the view's accessibles: looked up afresh.
            self.d.click(self.table_rows(self.files_view()).get_accessible_at(r, 0), ctrl=i > 0 or ctrl_all)
        wait_until(lambda: selected() == sorted(rows), 'rows %s selected' % rows)
        if not self.d.is_enabled(self.ok_button()):
            wait_until(lambda: self.d.is_enabled(self.ok_button()), 'the Open button to be enabled')
        time.sleep(STABLE)  # the selection reaches the name field and the button

    def pick_rows(self, rows):
        '''Picks the view's rows by index: names that cannot be typed.'''
        self.select_rows(rows)
        self.d.press(self.ok_button())
        self.wait_closed()

    def table_rows(self, view):
        table = view.get_table_iface()
        if table is None:
            raise AssertionError('%s has no table interface' % self.d.describe(view))
        return table


class Unknown(Adapter):
    '''A window of a process no adapter knows: recorded, not driven.'''

    def __init__(self, driver, app, window, caption, process):
        super().__init__(driver, app, window, caption, process)
        self.dialog = 'unknown: %s (%s)' % (app.get_name(), process)


class QtAdapter(Adapter):
    '''The toolkit's own QFileDialog, in the harness's process.'''
    dialog = 'qt'

    @classmethod
    def recognise(cls, driver, window):
        # Not the empty dialog Qt shows behind a native one, nor KDE's.
        return driver.has(window, driver.Role.TEXT, 'File name:')

    def name_field(self):
        return self.d.find(self.window, self.R.TEXT, 'File name:')

    def filters(self):
        return [i.get_name() for i in self.d.children(self.d.find(self.type_combo(), self.R.LIST))]

    def set_filter(self, label):
        index = self.entry_index(label)
        items = self.d.children(self.drop_down_types())
        name = items[index].get_name()
        self.d.click(items[index])
        wait_until(lambda: self.current_filter() == name, 'file type %r' % name)

    def drop_down_types(self):
        '''Opens the file-type list; the accessible of what dropped down.'''
        combo = self.type_combo()
        self.d.act(combo, 'ShowMenu')
        return self.d.wait_find(combo, self.R.LIST, showing=True)

    def close_drop_down(self):
        self.d.click(self.d.children(self.d.find(self.type_combo(), self.R.LIST))[0])

    def goto(self, folder):
        self.d.set_text(self.name_field(), folder)
        self.d.press(self.ok_button())
        wait_until(lambda: self.location() == folder, 'folder %s' % folder)

    def location(self):
        return self.d.find(self.window, self.R.COMBO_BOX).get_name()  # "Look in:"

    def files_view(self):
        return self.d.find(self.window, (self.R.TREE, self.R.TREE_TABLE, self.R.TABLE), 'Files')

    def loaded(self, folder):
        # QFileDialog exposes no loading state: the folder it names in "Look
        # in", a view that is not busy, and a table whose row count matches
        # the rows it hands out (a model being reset answers neither).
        if self.location() != folder:
            return False, '"Look in" shows %r' % self.location()
        return self.view_loaded()

    def view_loaded(self):
        '''The Qt item view itself: not busy, and handing out every row it
        reports.'''
        view = self.files_view()
        if self.d.is_busy(view):
            return False, 'the view is busy'
        table = self.table_rows(view)
        n = table.get_n_rows()
        if n and table.get_accessible_at(n - 1, 0) is None:
            return False, 'the view reports %d rows but has no last row' % n
        return True, ''

    def shown_files(self):
        table = self.table_rows(self.files_view())
        return [table.get_accessible_at(r, 0).get_name() for r in range(table.get_n_rows())]

    def ok_button(self):
        return self.d.find(self.window, self.R.PUSH_BUTTON, 'Open')

    def typed(self, folder, names):
        '''The file-name field's text for these files: whole paths.'''
        return [folder.rstrip('/') + '/' + n for n in names]

    def pick(self, folder, names):
        typed = self.typed(folder, names)
        self.d.set_text(self.name_field(), ' '.join('"%s"' % t for t in typed) if len(typed) > 1 else typed[0])
        self.d.press(self.ok_button())
        self.wait_closed()


class KdeAdapter(QtAdapter):
    '''KDE's KFileWidget: through the KDE platform theme in the harness's
    process, or through the portal in xdg-desktop-portal-kde.'''
    dialog = 'kde'

    def click_opens(self):
        return True

    @classmethod
    def recognise(cls, driver, window):
        return driver.has(window, driver.Role.COMBO_BOX, 'Name:')

    def name_field(self):
        # Changing folder rebuilds part of the tree: both levels are looked
        # up afresh until they are back, never a combo box gone stale.
        return wait_until(lambda: next((t for c in self.d.find_all(self.window, self.R.COMBO_BOX, 'Name:')
                                        for t in self.d.find_all(c, self.R.TEXT)), None),
                          'the "Name:" field')

    def type_combo(self):
        # The last visible combo box with a list, past "Name:" and the location.
        combos = [c for c in self.d.find_all(self.window, self.R.COMBO_BOX)
                  if c.get_name() != 'Name:' and self.d.has(c, self.R.LIST) and self.d.is_showing(c)]
        if not combos:
            raise AssertionError('no file-type list in %s: %s' % (self.d.describe(self.window), self.d.missing(
                self.window, self.R.COMBO_BOX, None, True)))
        return combos[-1]

    def current_filter(self):
        return self.d.text(self.d.find(self.type_combo(), self.R.TEXT))

    def location(self):
        for combo in self.d.find_all(self.window, self.R.COMBO_BOX):
            for text in self.d.find_all(combo, self.R.TEXT):
                if (self.d.text(text) or '').startswith('/'):
                    return self.d.text(text).rstrip('/') or '/'
        return None

    def goto(self, folder):
        self.d.set_text(self.name_field(), folder + '/')
        self.d.press(self.ok_button())
        wait_until(lambda: self.location() == folder.rstrip('/'), 'folder %s' % folder)
        self.d.set_text(self.name_field(), '')

    def loaded(self, folder):
        # KDirOperator shows a progress bar while it lists a folder; its
        # view is a Qt item view like QFileDialog's.
        if self.location() != folder.rstrip('/'):
            return False, 'the location shows %r' % self.location()
        if self.d.has(self.window, self.R.PROGRESS_BAR, showing=True):
            return False, 'the listing progress bar shows'
        return self.view_loaded()

    def ok_button(self):
        buttons = [b for b in self.d.find_all(self.window, self.R.PUSH_BUTTON) if b.get_name() in ('Open', '&Open', 'OK')]
        return buttons[0] if buttons else self.d.find(self.window, self.R.PUSH_BUTTON, 'Open')

    def files_view(self):
        # Not a list: the location's drop-down list shows too.
        return self.d.find(self.window, (self.R.TREE, self.R.TREE_TABLE, self.R.TABLE), showing=True)

    def shown_files(self):
        table = self.table_rows(self.files_view())
        return [table.get_accessible_at(r, 0).get_name() for r in range(table.get_n_rows())]

    def typed(self, folder, names):
        return names  # relative to the folder goto() opened


class GtkAdapter(Adapter):
    '''GTK's file chooser: through the GTK platform theme (a second
    accessible application of the harness's process) or through the portal
    in xdg-desktop-portal-gtk.'''
    dialog = 'gtk'

    @classmethod
    def recognise(cls, driver, window):
        return driver.role(window) == driver.Role.FILE_CHOOSER

    def filters(self):
        return [m.get_name() for m in self.d.find_all(self.type_combo(), self.R.MENU_ITEM)]

    def set_filter(self, label):
        index = self.entry_index(label)
        combo = self.type_combo()
        combo.get_selection_iface().select_child(index)
        name = self.filters()[index]
        wait_until(lambda: combo.get_name() == name, 'file type %r' % name)

    def drop_down_types(self):
        combo = self.type_combo()
        self.d.click(combo)
        return self.d.wait_find(combo, self.R.MENU, showing=True)

    def location_entry(self):
        '''GTK shows its location entry on ctrl+L, given the keyboard.'''
        self.d.focus_window(self.pid(), self.caption)
        self.d.key('ctrl+l')
        return wait_until(lambda: next((e for e in self.d.find_all(self.window, self.R.TEXT, showing=True)
                                        if e.get_name() != 'Search'), None), 'the location entry')

    def files_view(self):
        return self.d.find(self.window, (self.R.TABLE, self.R.TREE_TABLE), 'Files')

    def shown_files(self):
        table = self.table_rows(self.files_view())
        names = []
        for r in range(table.get_n_rows()):
            cell = table.get_accessible_at(r, 0)
            names.append(next((c.get_name() for c in self.d.children(cell) if c.get_name()), cell.get_name()))
        return names

    def location(self):
        '''The path bar's pressed button: the folder shown.'''
        pressed = [b.get_name() for b in self.d.find_all(self.window, self.R.TOGGLE_BUTTON)
                   if b.get_state_set().contains(self.d.Atspi.StateType.CHECKED)]
        return pressed[0] if pressed else None

    def loaded(self, folder):
        # The path bar presses no button while the chooser changes folder
        # and the folder's once it shows it; the file list is replaced
        # meanwhile (a find then fails, and wait_view tries again). GTK 3
        # sets no busy state on the chooser, but would be believed.
        if self.location() != os.path.basename(folder.rstrip('/')):
            return False, 'the path bar shows %r' % self.location()
        view = self.files_view()
        if self.d.is_busy(view) or self.d.is_busy(self.window):
            return False, 'the chooser is busy'
        return True, ''

    def goto(self, folder):
        entry = self.location_entry()
        self.d.set_text(entry, folder.rstrip('/') + '/')
        wait_until(lambda: self.d.text(entry) == folder.rstrip('/') + '/', 'the typed folder')
        time.sleep(STABLE)  # the entry's completion runs first
        name = os.path.basename(folder.rstrip('/'))
        self.return_until(lambda: self.location() == name, 'folder %s' % folder)

    def pick(self, folder, names):
        if len(names) == 1:
            # A whole path: a folder path and Return may pick a folder's only file.
            entry = self.location_entry()
            self.d.set_text(entry, folder.rstrip('/') + '/' + names[0])
            time.sleep(STABLE)  # the entry completes
        else:
            shown = self.shown_files()
            self.select_rows([shown.index(n) for n in names])
        self.accept()

    def select_rows(self, rows):
        view = self.files_view()
        view.get_selection_iface().clear_selection()
        table = view.get_table_iface()
        for r in rows:
            table.add_row_selection(r)
        wait_until(lambda: sorted(table.get_selected_rows()) == sorted(rows), 'rows %s selected' % rows)
        time.sleep(STABLE)  # the selection reaches the button

    def start_folder(self):
        # No path bar button pressed: a place of the sidebar, such as Recent.
        return self.location() or next((r.get_name() for r in self.d.find_all(self.window, self.R.LIST_ITEM)
                                        if self.d.states(r).contains(self.d.Atspi.StateType.SELECTED)),
                                       '(no folder shown)')

    def pick_rows(self, rows):
        self.select_rows(rows)
        self.accept()

    def accept(self):
        buttons = self.d.find_all(self.window, self.R.PUSH_BUTTON, 'Open', showing=True)
        if buttons:
            self.d.press(buttons[0])
            self.wait_closed()
            return
        self.return_until(lambda: not self.showing_now(), 'dialog %r to close' % self.caption)


class Gtk4Adapter(Adapter):
    '''GTK 4's file chooser, in xdg-desktop-portal-gnome. GTK 4 speaks
    AT-SPI itself, less than GTK 3 did: 4.8 names a button by its mnemonic
    and its label ("_Open Open"), marks the path bar's button "pressed",
    and its file list (a GtkTreeView) has no accessible rows at all; the
    rows are read as a person copies them out, by selecting them and the
    list's "Copy Location".'''
    dialog = 'gtk4'
    read_as = 'copied paths'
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

    # --- the file-type drop-down ----------------------------------------------

    def cached(self, key, find):
        '''A widget that lives as long as the dialog, looked up once: a
        search of GTK 4's whole tree takes half a second.'''
        cache = self.__dict__.setdefault('_widgets', {})
        if key not in cache:
            cache[key] = find()
        return cache[key]

    def type_combo(self):
        return self.cached('combo', lambda: self.d.find(self.window, self.R.COMBO_BOX))

    def type_button(self):
        return self.cached('type button', lambda: self.d.find(self.type_combo(), self.R.PUSH_BUTTON))

    def type_list(self):
        '''The drop-down's list: made the first time it drops down, kept after.'''
        def find():
            self.d.press(self.type_button())
            found = self.d.wait_find(self.type_combo(), self.R.LIST)
            self.close_drop_down()
            return found
        return self.cached('type list', find)

    def item_label(self, item):
        return next((l.get_name() for l in self.d.find_all(item, self.R.LABEL)), item.get_name())

    def filters(self):
        return self.cached('filters', lambda: [self.item_label(i) for i in self.d.children(self.type_list())
                                               if self.d.role(i) == self.R.LIST_ITEM])

    def current_filter(self):
        # The button shows the chosen item in a list item of its own, or
        # "(None)" when there is none.
        shown = [l.get_name() for l in self.d.find_all(self.type_button(), self.R.LABEL)]
        return next((n for n in shown if n != '(None)'), shown[0] if shown else None)

    def set_filter(self, label):
        # Selecting in the list through AT-SPI leaves the drop-down's own
        # choice as it was: the keys a person uses in the open list.
        index = self.entry_index(label)
        name = self.filters()[index]
        self.type_list()
        self.d.press(self.type_button())
        time.sleep(STABLE)  # GTK 4.8 tells no popover's showing: given time to
        self.d.focus_window(self.pid(), self.caption)
        self.d.key('Home', *['Down'] * index, 'Return')
        wait_until(lambda: self.current_filter() == name, 'file type %r' % name)

    def drop_down_types(self):
        listed = self.type_list()
        self.d.press(self.type_button())
        time.sleep(STABLE)
        return listed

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
        for b in self.d.find_all(self.path_bar(), (self.R.PUSH_BUTTON, self.R.TOGGLE_BUTTON)):
            if self.d.children(b):
                labels = [l.get_name() for l in self.d.find_all(b, self.R.LABEL)]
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
        # As with GTK 3: the path bar presses the folder's button once it
        # shows it; a busy state would be believed, though 4.8 sets none.
        if self.location() != os.path.basename(folder.rstrip('/')):
            return False, 'the path bar shows %r' % self.location()
        if self.d.is_busy(self.window) or self.d.is_busy(self.files_view()):
            return False, 'the chooser is busy'
        return True, ''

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

    def copy_location(self):
        '''The selected rows' paths, as bytes, from the list's context menu
        (shift+F10, "Copy Location"). The chooser enables that item only
        while a row is selected: disabled, it is the chooser's own word that
        nothing is, and gives []. Enabled, the copy must reach the clipboard.'''
        self.d.key('shift+F10')
        item = self.cached('copy', lambda: self.d.wait_find(self.window, self.R.MENU_ITEM, 'Copy Location'))
        wait_until(lambda: self.d.Atspi.StateType.FOCUSED in self.states_of(item) or
                   self.d.Atspi.StateType.SENSITIVE not in self.states_of(item), "the list's menu")
        if self.d.Atspi.StateType.SENSITIVE not in self.states_of(item):
            self.d.key('Escape')
            time.sleep(STABLE)  # GTK 4.8 tells no popover's showing
            return []
        # A marker of ours first, so that the copy is seen to land.
        marker = b'(nothing copied)'
        owner = subprocess.Popen(['xclip', '-quiet', '-selection', 'clipboard', '-i'], env=self.d.session.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            owner.stdin.write(marker)
            owner.stdin.close()
            wait_until(lambda: self.clipboard() == marker, 'our marker on the clipboard')
            self.d.key('Return')
            wait_until(lambda: owner.poll() is not None, 'Copy Location to reach the clipboard')
            copied = wait_until(self.clipboard, 'the copied locations')
        finally:
            stop(owner)
        prefix = self.folder.rstrip('/').encode() + b'/'
        if not copied.startswith(prefix):
            raise AssertionError('Copy Location gave %r, not paths in %s' % (copied, self.folder))
        # Paths joined by spaces, each beginning with the folder.
        return [prefix + p for p in copied[len(prefix):].split(b' ' + prefix)]

    def clipboard(self):
        out = subprocess.run(['xclip', '-o', '-selection', 'clipboard'], env=self.d.session.env,
                             capture_output=True, timeout=STEP_TIMEOUT)
        return out.stdout if out.returncode == 0 else None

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
        return [readable(os.path.basename(p)) for p in paths]

    def pick_rows(self, rows):
        '''Rows of shown_files() selected by keys (Home and Down to the first,
        ctrl+Down and ctrl+space to each further one), then Open.'''
        rows = sorted(rows)
        self.focus_view()
        self.d.key('Home', *['Down'] * rows[0])
        for here, there in zip(rows, rows[1:]):
            self.d.key(*['ctrl+Down'] * (there - here), 'ctrl+space')
        time.sleep(STABLE)  # the selection reaches the accept button
        self.d.press(self.accept_button())
        self.wait_closed()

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
        shown = self.shown_files()
        missing = [n for n in names if n not in shown]
        if missing:
            raise AssertionError('%r not in the view %r' % (missing, shown))
        self.pick_rows([shown.index(n) for n in names])

class NautilusAdapter(Gtk4Adapter):
    '''Nautilus's file chooser (Nautilus 48, GTK 4.18), to which GNOME's
    portal backend 48 hands the chooser: a window of /usr/bin/nautilus, not
    of the backend. Its file-type drop-down is GTK 4's, as in the chooser
    above; the rest reads well through AT-SPI: the view is a table whose
    rows are named by the files' display names and that selects rows
    through the Selection interface. It has no Cancel button: its header
    bar's Close ends the request as a cancel.'''
    dialog = 'nautilus'

    # Its accept button: "Open", or "Select" when it chooses one file.
    ACCEPT_LABELS = ('Open', 'Select')

    @classmethod
    def recognise(cls, driver, window):
        # A browsing window has the same view; only the chooser accepts.
        return any(b.get_name() in cls.ACCEPT_LABELS for b in driver.find_all(window, driver.Role.PUSH_BUTTON))

    def type_button(self):
        return self.cached('type button', lambda: self.d.find(self.type_combo(), self.R.TOGGLE_BUTTON))

    def cancel(self):
        self.d.press(self.d.find(self.window, self.R.PUSH_BUTTON, 'Close'))
        self.wait_closed()

    def listed_types(self):
        '''The drop-down's list, dropped down: GTK 4.18 takes it out of the
        tree when it closes.'''
        self.d.press(self.type_button())
        return wait_until(lambda: next((l for l in self.d.find_all(self.type_combo(), self.R.LIST)
                                        if self.d.children(l)), None), 'the file types dropped down')

    def filters(self):
        def read():
            listed = self.listed_types()
            labels = [self.item_label(i) for i in self.d.children(listed) if self.d.role(i) == self.R.LIST_ITEM]
            self.close_drop_down()
            return labels
        return self.cached('filters', read)

    def set_filter(self, label):
        # The keys a person uses in the open list, as in GTK 4's chooser.
        index = self.entry_index(label)
        name = self.filters()[index]
        self.listed_types()
        self.d.focus_window(self.pid(), self.caption)
        self.d.key('Home', *['Down'] * index, 'Return')
        wait_until(lambda: self.current_filter() == name, 'file type %r' % name)

    def drop_down_types(self):
        listed = self.listed_types()
        time.sleep(STABLE)
        return listed

    # --- where it is ----------------------------------------------------------------

    def path_bar(self):
        '''What holds the path bar's folder buttons and, last, the button
        of the current folder's menu.'''
        menu = self.cached('folder menu', lambda: self.d.find(self.window, self.R.PUSH_BUTTON, 'Current Folder Menu'))
        return menu.get_parent()

    def path_labels(self):
        '''The path bar's folder buttons by their labels, first to last: an
        icon and a name for the place it starts from (the root, named by the
        system's name, or "Home"), then a button a folder.'''
        out = []
        for b in self.d.find_all(self.path_bar(), self.R.PUSH_BUTTON):
            if b.get_name() != 'Current Folder Menu':
                labels = [l.get_name() for l in self.d.find_all(b, self.R.LABEL)]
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
        return [r for r in self.d.children(view) if self.d.role(r) == self.R.TABLE_CELL]

    def shown_files(self):
        '''The view's rows by name, in its order: the rows GTK has made,
        which are all of them in a folder that fits in the window. A name
        that is not valid UTF-8 reads as Nautilus shows it, with
        "(invalid encoding)" after it.'''
        return [r.get_name() for r in self.rows()]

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
        self.d.press(accept)
        self.wait_closed()


class LxqtAdapter(QtAdapter):
    '''libfm-qt's file dialog, which LXQt's platform theme (lxqt-qtplugin)
    shows in the harness's process. Its file-name field has no accessible
    name (the label beside it is not tied to it), so fields are found by
    role beside their label. Open is enabled only by what a person does:
    keys typed into the field (textEdited, which a set text does not emit)
    naming files the view shows, or a selection in the view.'''
    dialog = 'lxqt'

    @staticmethod
    def outside_views(driver, root, roles, name=None):
        '''The objects of roles (and name) below root, without looking
        inside item views. With Qt 5, reading the file view's cells while
        libfm-qt re-filters it (its proxy model invalidated, the view not
        laid out again yet) crashes the program in
        QSortFilterProxyModel::parent, called by the accessibility bridge.'''
        R = driver.Role
        views = (R.TREE, R.TREE_TABLE, R.TABLE, R.LIST)
        found, stack = [], [root]
        while stack:
            acc = stack.pop()
            try:
                role = acc.get_role()
                if role in roles and (name is None or acc.get_name() == name):
                    found.append(acc)
            except Exception:
                continue  # gone while it was read
            if role not in views:
                stack.extend(reversed(driver.children(acc)))
        return found

    @classmethod
    def recognise(cls, driver, window):
        # The path bar's "Path:" with its folder buttons, where Qt's own
        # dialog has "Look in:".
        R = driver.Role
        labels = [a.get_name() for a in cls.outside_views(driver, window, (R.LABEL,))]
        return 'Path:' in labels and 'File name:' in labels and bool(cls.outside_views(driver, window, (R.CHECK_BOX,)))

    def widgets(self, role, name=None):
        return self.outside_views(self.d, self.window, (role,), name)

    def widget(self, role, name):
        found = self.widgets(role, name)
        if not found:
            raise AssertionError('no %s %r in %s' % (self.d.Atspi.role_get_name(role), name, self.caption))
        return found[0]

    def cancel(self):
        self.d.press(self.widget(self.R.PUSH_BUTTON, 'Cancel'))
        self.wait_closed()

    def ok_button(self):
        return self.widget(self.R.PUSH_BUTTON, 'Open')

    def set_filter(self, label):
        super().set_filter(label)
        # The view is laid out again on the program's next pass through its
        # event loop; its cells are read only after that (see outside_views).
        time.sleep(STABLE)

    def beside(self, label, role):
        '''The showing object of role nearest right of the label, on its row.'''
        box = self.widget(self.R.LABEL, label).get_extents(self.d.Atspi.CoordType.SCREEN)
        row = []
        for acc in self.widgets(role):
            if not self.d.is_showing(acc):
                continue
            e = acc.get_extents(self.d.Atspi.CoordType.SCREEN)
            if e.x >= box.x + box.width and box.y <= e.y + e.height // 2 <= box.y + box.height:
                row.append((e.x, acc))
        if not row:
            raise AssertionError('nothing right of the label %r: %s'
                                 % (label, self.d.missing(self.window, role, None, True)))
        return min(row, key=lambda r: r[0])[1]

    def name_field(self):
        return self.beside('File name:', self.R.TEXT)

    def type_combo(self):
        return self.beside('File type:', self.R.COMBO_BOX)

    def crumbs(self):
        '''The path bar's buttons left to right: (the path each stands for,
        whether it is pressed, the button). Buttons scrolled out of the bar
        keep their places left of it.'''
        try:
            buttons = sorted(self.widgets(self.R.CHECK_BOX),
                             key=lambda b: b.get_extents(self.d.Atspi.CoordType.SCREEN).x)
            out, path = [], ''
            for b in buttons:
                path = b.get_name() if not path else path.rstrip('/') + '/' + b.get_name()
                out.append((path, b.get_state_set().contains(self.d.Atspi.StateType.CHECKED), b))
            return out
        except Exception:
            return []  # a path bar whose buttons are being replaced

    def location(self):
        pressed = [path for path, checked, _ in self.crumbs() if checked]
        return pressed[0] if pressed else None

    def files_view(self):
        # The item view whose first column is "Name", not the side pane's tree.
        roles = (self.R.TREE, self.R.TREE_TABLE, self.R.TABLE, self.R.LIST)
        for view in self.outside_views(self.d, self.window, roles):
            if not self.d.is_showing(view):
                continue
            table = view.get_table_iface()
            header = table.get_column_header(0) if table is not None and table.get_n_columns() else None
            if header is None and table is not None and table.get_n_columns() and not table.get_n_rows():
                # A view without rows hands out no header through its table;
                # its header cells are still its first children (no cells
                # to read, so nothing for the bridge to trip over).
                first = view.get_child_at_index(0)
                header = first if first is not None and self.d.role(first) == self.R.TABLE_COLUMN_HEADER else None
            if header is not None and header.get_name() == 'Name':
                return view
        raise AssertionError('no file view with a "Name" column: %s'
                             % self.d.missing(self.window, roles, None, True))

    def loaded(self, folder):
        # libfm-qt shows no loading state. It empties the view before it
        # sets the path bar, and gives the view the new folder's model right
        # after, so with the folder's button pressed the rows are that
        # folder's; they come in as it is listed, which wait_view's stable
        # rows cover.
        if self.location() != folder.rstrip('/'):
            return False, 'the path bar shows %r' % self.location()
        return self.view_loaded()

    def type_into_field(self, text):
        '''The name field's text replaced as a person types it: focused,
        ctrl+A, the keys (or BackSpace for none).'''
        self.d.focus_window(self.pid(), self.caption)
        field = self.name_field()
        self.d.act(field, 'SetFocus')
        wait_until(lambda: self.d.states(field).contains(self.d.Atspi.StateType.FOCUSED), 'the name field focused')
        self.d.key('ctrl+a')
        if text:
            subprocess.run(['xdotool', 'type', '--delay', '5', text], env=self.d.session.env,
                           timeout=STEP_TIMEOUT, check=True)
        else:
            self.d.key('BackSpace')
        wait_until(lambda: self.d.text(self.name_field()) == text,
                   'the name field to read %r (it reads %r)' % (text, self.d.text(self.name_field())))

    def press_open(self, what):
        '''Open, once what was typed or selected enables it. Through its
        action: a first Return only closes the field's completion list.
        The dialog decides at once, on each key and selection change.'''
        button = self.ok_button()
        try:
            wait_until(lambda: self.d.is_enabled(button), 'Open to be enabled', timeout=5)
        except AssertionError:
            raise Refused('Open stayed disabled with %s (the name field reads %r)'
                                 % (what, self.d.text(self.name_field())))
        self.d.press(button)

    def goto(self, folder):
        # As a person: the path bar's button of the deepest folder on the
        # way, then each folder below it typed by name and opened.
        folder = folder.rstrip('/') or '/'
        crumbs = wait_until(self.crumbs, 'the path bar\'s buttons')
        on_way = [c for c in crumbs if folder == c[0] or folder.startswith(c[0].rstrip('/') + '/')]
        if not on_way:
            raise AssertionError('no path bar button on the way to %s: %r' % (folder, [c[0] for c in crumbs]))
        path, pressed, button = on_way[-1]
        if not pressed:
            self.d.act(button, 'Toggle')
            wait_until(lambda: self.location() == path, 'the path bar to show %s' % path)
        for name in folder[len(path):].strip('/').split('/') if folder != path else []:
            path = path.rstrip('/') + '/' + name
            self.type_into_field(name)
            self.press_open('the folder name %r typed' % name)
            wait_until(lambda: self.location() == path, 'folder %s' % path)
        self.type_into_field('')

    def accept_and_wait(self):
        '''After Open: the dialog closes, or libfm-qt's error box says why
        not (dismissed, and the step fails with its text).'''
        def outcome():
            if not self.showing_now():
                return 'closed'
            return next((w for _, app, w in self.d.top_windows()
                         if app.get_process_id() == self.pid() and w.get_name() == 'Error'), None)
        result = wait_until(outcome, 'dialog %r to close' % self.caption)
        if result == 'closed':
            return
        said = ' '.join(a.get_name() for a in self.d.find_all(result, self.R.LABEL) if a.get_name())
        self.d.press(self.d.find(result, self.R.PUSH_BUTTON, 'OK'))
        raise AssertionError('the dialog stayed open and said: %s' % said)

    def pick(self, folder, names):
        # Names in the folder goto() opened: libfm-qt 1.2 enables Open for
        # names its view shows, never for a typed path.
        self.type_into_field(' '.join('"%s"' % n for n in names) if len(names) > 1 else names[0])
        self.press_open('%r typed' % (names,))
        self.accept_and_wait()

    def pick_rows(self, rows):
        table = self.table_rows(self.files_view())
        for r in range(table.get_n_rows()):
            if r not in rows and table.is_row_selected(r):
                table.remove_row_selection(r)
        for r in rows:
            table.add_row_selection(r)
        wait_until(lambda: [r for r in range(table.get_n_rows()) if table.is_row_selected(r)] == sorted(rows),
                   'rows %r selected' % (rows,))
        self.press_open('rows %r selected' % (rows,))
        self.accept_and_wait()


# Dialogs of other processes, by the program that shows them.
PORTAL_BACKENDS = {
    'xdg-desktop-portal-gtk': GtkAdapter,
    'xdg-desktop-portal-kde': KdeAdapter,
    'xdg-desktop-portal-gnome': Gtk4Adapter,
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
