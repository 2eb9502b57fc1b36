'''One small adapter per dialog kind: how to recognise it, read it, choose a
file type, go to a folder, pick files, cancel. The scenarios in
tst_dialogs.py are written once, over these.'''
import time
import warnings

from driver import Role
from session import STEP_TIMEOUT, wait_until

# The accessor names libatspi 2.46 marks deprecated are the ones pyatspi's
# own code uses; their replacements do not exist on older libatspi.
warnings.filterwarnings('ignore', category=DeprecationWarning)

SETTLE = 0.4  # a view refilling after a change has no event to wait for


class Adapter:
    '''A dialog of one kind, found open on the screen.'''
    kind = ''
    # The accessible application that shows the dialog: the harness itself,
    # or the portal backend's own process.
    backend = None

    def __init__(self, driver, app, window, caption):
        self.d, self.app, self.window, self.caption = driver, app, window, caption

    @classmethod
    def find(cls, driver, harness_app, caption):
        '''The open dialog of this kind titled caption, or None.'''
        for app in cls.candidate_apps(driver, harness_app):
            for window in driver.windows(app, cls.window_role, caption):
                if driver.is_showing(window) and cls.recognise(driver, window):
                    return cls(driver, app, window, caption)
        return None

    @classmethod
    def recognise(cls, driver, window):
        return True

    @classmethod
    def candidate_apps(cls, driver, harness_app):
        if cls.backend is None:
            return [harness_app]
        return [a for a in driver.applications() if a.get_name() == cls.backend]

    def pid(self):
        return self.app.get_process_id()

    def showing_now(self):
        return any(self.d.is_showing(w) for w in self.d.windows(self.app, None, self.caption))

    def wait_closed(self):
        wait_until(lambda: not self.showing_now(), 'dialog %r to close' % self.caption)

    def cancel(self):
        self.d.press(self.d.find(self.window, Role.PUSH_BUTTON, 'Cancel'))
        self.wait_closed()

    def type_combo(self):
        '''The file-type list: the dialog's last combo box.'''
        return self.d.find_all(self.window, Role.COMBO_BOX)[-1]

    def current_filter(self):
        return self.type_combo().get_name()

    def wait_rows(self):
        '''The file names shown, once the view has settled.'''
        time.sleep(SETTLE)
        previous = None
        deadline = time.monotonic() + STEP_TIMEOUT
        while True:
            current = self.shown_files()
            if current == previous or time.monotonic() > deadline:
                return current
            previous = current
            time.sleep(SETTLE)


class QtAdapter(Adapter):
    '''The toolkit's own QFileDialog, in the harness's process.'''
    kind = 'qt'
    window_role = Role.DIALOG

    @classmethod
    def recognise(cls, driver, window):
        # Not the empty dialog Qt shows behind a native one, nor KDE's.
        return driver.first(window, Role.TEXT, 'File name:') is not None

    def name_field(self):
        return self.d.find(self.window, Role.TEXT, 'File name:')

    def filters(self):
        return [i.get_name() for i in self.d.children(self.d.find(self.type_combo(), Role.LIST))]

    def set_filter(self, index):
        items = self.d.children(self.drop_down_types())
        name = items[index].get_name()
        self.d.click(items[index])
        wait_until(lambda: self.current_filter() == name, 'file type %r' % name)

    def drop_down_types(self):
        '''Opens the file-type list; the accessible of what dropped down.'''
        combo = self.type_combo()
        self.d.act(combo, 'ShowMenu')
        return wait_until(lambda: next((lst for lst in [self.d.first(combo, Role.LIST)]
                                        if lst is not None and self.d.is_showing(lst)), None),
                          'the file-type list to drop down')

    def close_drop_down(self):
        self.d.click(self.d.children(self.d.find(self.type_combo(), Role.LIST))[0])

    def goto(self, folder):
        self.d.set_text(self.name_field(), folder)
        self.d.press(self.d.find(self.window, Role.PUSH_BUTTON, 'Open'))
        wait_until(lambda: self.look_in() == folder, 'folder %s' % folder)

    def look_in(self):
        return self.d.find_all(self.window, Role.COMBO_BOX)[0].get_name()

    def files_view(self):
        return self.d.find(self.window, Role.TREE, 'Files')

    def shown_files(self):
        table = self.files_view().get_table_iface()
        return [table.get_accessible_at(r, 0).get_name() for r in range(table.get_n_rows())]

    def ok_button(self):
        return self.d.find(self.window, Role.PUSH_BUTTON, 'Open')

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
    kind = 'kde'

    @classmethod
    def recognise(cls, driver, window):
        return driver.first(window, Role.COMBO_BOX, 'Name:') is not None

    def name_field(self):
        return wait_until(lambda: self.d.first(self.d.first(self.window, Role.COMBO_BOX, 'Name:'), Role.TEXT),
                          'the "Name:" field')

    def type_combo(self):
        # The last visible combo box with a list, past "Name:" and the location.
        return [c for c in self.d.find_all(self.window, Role.COMBO_BOX)
                if c.get_name() != 'Name:' and self.d.first(c, Role.LIST) is not None
                and self.d.is_showing(c)][-1]

    def current_filter(self):
        return self.d.text(self.d.find(self.type_combo(), Role.TEXT))

    def location(self):
        for combo in self.d.find_all(self.window, Role.COMBO_BOX):
            text = self.d.first(combo, Role.TEXT)
            if text is not None and (self.d.text(text) or '').startswith('/'):
                return self.d.text(text)
        return None

    def goto(self, folder):
        self.d.set_text(self.name_field(), folder + '/')
        self.d.press(self.ok_button())
        wait_until(lambda: (self.location() or '').rstrip('/') == folder.rstrip('/'), 'folder %s' % folder)
        self.d.set_text(self.name_field(), '')

    def ok_button(self):
        return next(b for b in self.d.find_all(self.window, Role.PUSH_BUTTON) if b.get_name() in ('Open', '&Open', 'OK'))

    def files_view(self):
        return next(t for t in self.d.find_all(self.window, Role.TREE) if self.d.is_showing(t))

    def typed(self, folder, names):
        return names  # relative to the folder goto() opened


class GtkAdapter(Adapter):
    '''GTK's file chooser: through the GTK platform theme (a second
    accessible application of the harness's process) or through the portal
    in xdg-desktop-portal-gtk.'''
    kind = 'gtk'
    window_role = Role.FILE_CHOOSER

    @classmethod
    def candidate_apps(cls, driver, harness_app):
        if cls.backend is None:  # same process, another accessible application
            pid = harness_app.get_process_id()
            return [a for a in driver.applications() if a.get_process_id() == pid]
        return super().candidate_apps(driver, harness_app)

    def filters(self):
        return [m.get_name() for m in self.d.find_all(self.type_combo(), Role.MENU_ITEM)]

    def set_filter(self, index):
        combo = self.type_combo()
        combo.get_selection_iface().select_child(index)
        name = self.filters()[index]
        wait_until(lambda: combo.get_name() == name, 'file type %r' % name)

    def drop_down_types(self):
        combo = self.type_combo()
        self.d.click(combo)
        return wait_until(lambda: next((m for m in self.d.find_all(combo, Role.MENU)
                                        if self.d.is_showing(m)), None), 'the file-type list to drop down')

    def close_drop_down(self):
        self.d.focus_window(self.pid(), self.caption)
        self.d.key('Escape')
        time.sleep(SETTLE)

    def location_entry(self):
        '''GTK shows its location entry on ctrl+L, given the keyboard.'''
        self.d.focus_window(self.pid(), self.caption)
        self.d.key('ctrl+l')
        return wait_until(lambda: next((e for e in self.d.find_all(self.window, Role.TEXT, showing=True)
                                        if e.get_name() != 'Search'), None), 'the location entry')

    def files_view(self):
        return self.d.find(self.window, Role.TABLE, 'Files')

    def shown_files(self):
        table = self.files_view().get_table_iface()
        names = []
        for r in range(table.get_n_rows()):
            cell = table.get_accessible_at(r, 0)
            names.append(next((c.get_name() for c in self.d.children(cell) if c.get_name()), cell.get_name()))
        return names

    def goto(self, folder):
        entry = self.location_entry()
        self.d.set_text(entry, folder.rstrip('/') + '/')
        time.sleep(SETTLE)
        self.d.key('Return')
        wait_until(lambda: self.d.first(self.window, Role.TABLE, 'Files', showing=True),
                   'the folder view')
        time.sleep(SETTLE)

    def pick(self, folder, names):
        if len(names) == 1:
            # A whole path: a folder path and Return may pick a folder's only file.
            entry = self.location_entry()
            self.d.set_text(entry, folder.rstrip('/') + '/' + names[0])
        else:
            view = self.files_view()
            view.get_selection_iface().clear_selection()
            table = view.get_table_iface()
            shown = self.shown_files()
            for n in names:
                table.add_row_selection(shown.index(n))
        time.sleep(SETTLE)
        button = self.d.first(self.window, Role.PUSH_BUTTON, 'Open')
        if button is not None and self.d.is_showing(button):
            self.d.press(button)
            self.wait_closed()
            return
        # The entry's completion may take the first Return for itself.
        for _ in range(3):
            self.d.focus_window(self.pid(), self.caption)
            self.d.key('Return')
            try:
                return wait_until(lambda: not self.showing_now(), 'dialog to close', timeout=3)
            except AssertionError:
                continue
        self.wait_closed()


class GtkPortal(GtkAdapter):
    kind = 'portal-gtk'
    backend = 'xdg-desktop-portal-gtk'


class KdePortal(KdeAdapter):
    kind = 'portal-kde'
    backend = 'xdg-desktop-portal-kde'
