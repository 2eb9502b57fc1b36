'''GTK 3's file chooser.'''
import os
import time

from session import wait_until

from .base import STABLE, Adapter


class GtkAdapter(Adapter):
    '''GTK's file chooser: through the GTK platform theme (a second
    accessible application of the harness's process) or through the portal
    in xdg-desktop-portal-gtk.'''
    dialog = 'gtk'

    @classmethod
    def recognise(cls, driver, window):
        return driver.role(window) == driver.Role.FILE_CHOOSER

    def filters(self):
        return [m.get_name() for m in self.d.find_all(self.type_combo(), self.R.MENU_ITEM, strict=True)]

    def choose_filter(self, label):
        # The combo box's "changed" handler refilters the list in place
        # (the file system model's refilter_all), before the combo box can
        # answer with the new name.
        index = self.entry_index(label)
        self.type_combo().get_selection_iface().select_child(index)
        return self.filters()[index]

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
            names.append(next((c.get_name() for c in self.d.children(cell, strict=True) if c.get_name()),
                              cell.get_name()))
        return names

    def location(self):
        '''The path bar's pressed button: the folder shown.'''
        pressed = [b.get_name() for b in self.d.find_all(self.window, self.R.TOGGLE_BUTTON, strict=True)
                   if b.get_state_set().contains(self.d.Atspi.StateType.CHECKED)]
        return pressed[0] if pressed else None

    def loaded(self, folder):
        # GTK 3 never says it is busy: its columns and busy state stay the
        # same while a big folder loads, so wait_view's stable rows carry
        # the weight.
        return self.path_bar_loaded(folder)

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
        places = self.d.find_all(self.window, self.R.LIST_ITEM, strict=True)
        return self.location() or next((r.get_name() for r in places
                                        if self.d.states(r).contains(self.d.Atspi.StateType.SELECTED)),
                                       '(no folder shown)')

    def pick_rows(self, rows):
        self.select_rows(rows)
        self.accept()

    def accept(self):
        buttons = self.d.find_all(self.window, self.R.PUSH_BUTTON, 'Open', showing=True)
        if buttons:
            self.press_and_wait(buttons[0])
            return
        self.return_until(lambda: not self.showing_now(), 'dialog %r to close' % self.caption)

