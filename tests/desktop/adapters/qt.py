'''The toolkit's own file dialog (QFileDialog), read through its Qt item
view: the base of the other Qt dialogs here.'''
from session import wait_until

from .base import Adapter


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
        return [i.get_name() for i in self.d.children(self.d.find(self.type_combo(), self.R.LIST), strict=True)]

    def choose_filter(self, label):
        # QFileSystemModel refilters on its next pass through the event
        # loop (setNameFilters sorts on a zero timer), after the combo box
        # has changed.
        index = self.entry_index(label)
        listed = self.drop_down_types()
        item = self.d.children(listed, strict=True)[index]
        name = item.get_name()  # before the click closes the list
        if self.d.centre_inside(item, listed):
            self.d.click(item)
            return name
        # Past the rows the dropped-down list shows (ten, in a combo box):
        # walked to with the keys, as a person scrolls to it, and taken
        # only once the list says that row is the current one.
        self.d.key('Home', *['Down'] * index)
        states = self.d.Atspi.StateType
        try:
            wait_until(lambda: {states.FOCUSED, states.SELECTED} & set(self.states_of(item)),
                       'the keys to reach %r in the list' % name)
        except AssertionError:
            self.d.key('Escape')
            raise
        self.d.key('Return')
        return name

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
        self.typed_names_decide(folder, typed)
        self.press_and_wait(self.ok_button())

    def typed_names_decide(self, folder, typed):
        '''QFileDialog returns its view's selection over the typed text, and
        the rows its completion selected for the names typed could lose one
        before Open (2rr beside 2RR): the selection is cleared, so that the
        typed names come back. Not with one name (a single-file dialog keeps
        its row), nor under Wayland, where the view shows another folder and
        its table interface does not reach the rows selected.'''
        if len(typed) < 2 or self.location() != folder:
            return
        field = self.name_field()
        text = self.d.text(field)
        table = self.table_rows(self.files_view())

        def cleared():
            rows = table.get_selected_rows()
            for r in sorted(rows, reverse=True):
                table.remove_row_selection(r)
            return not rows
        wait_until(cleared, 'the view\'s selection cleared')
        # Without the keyboard focus the field takes the names left selected.
        if self.d.text(field) != text:
            raise AssertionError('clearing the view\'s selection changed the file-name field to %r'
                                 % self.d.text(field))
