'''libfm-qt's file dialog, shown by LXQt's platform theme and its portal
backend.'''
import re
import time

from session import wait_until

from .base import STABLE, Refused
from .qt import QtAdapter

# GLib's display name of a name that is not valid UTF-8 ends so: libfm-qt's
# view shows it, its name field the name alone.
INVALID_NOTE = ' (invalid encoding)'


def field_names(text, several):
    '''The names libfm-qt's name field holds: several quoted, each
    quotation mark inside escaped by a backslash, or one as it is.'''
    if not several:
        return [text]
    return [m.replace('\\"', '"') for m in re.findall(r'"((?:[^"\\]|\\.)*)"', text)]


class LxqtAdapter(QtAdapter):
    '''libfm-qt's file dialog, which LXQt's platform theme (lxqt-qtplugin)
    shows in the harness's process, and LXQt's portal backend
    (xdg-desktop-portal-lxqt) in its own. Its file-name field has no
    accessible name (the label beside it is not tied to it), so fields are
    found by role beside their label. Open is enabled only by what a person does:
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
            self.d.type_text(text)
        else:
            self.d.key('BackSpace')
        wait_until(lambda: self.d.text(self.name_field()) == text,
                   'the name field to read %r (it reads %r)' % (text, self.d.text(self.name_field())))

    def open_for_typed(self, what):
        '''Open, for what was typed (the field reads it), once enabled: it
        is once the view lists the names, which may come after the keys,
        when the folder's listing ends. Pressed through its action (a first
        Return only closes the field's completion list). Never enabled by
        the deadline: a failed step.'''
        button = self.ok_button()
        try:
            wait_until(lambda: self.d.is_enabled(button), 'Open to be enabled')
        except AssertionError:
            raise AssertionError('Open was not enabled with %s (the name field reads %r)'
                                 % (what, self.d.text(self.name_field())))
        return button

    def open_selected(self, rows, names):
        '''Open for the rows selected, whose names the view shows: once
        the name field names them, the dialog has taken the selection, and
        Open's state is its answer (libfm-qt fills the field and sets Open
        in one handler of each selection change). Open read disabled then
        is a refusal; a field that never names them fails the step.'''
        field, button = self.name_field(), self.ok_button()
        wanted = sorted(n[:-len(INVALID_NOTE)] if n.endswith(INVALID_NOTE) else n for n in names)
        seen = {}

        def answered():
            # The field read on both sides of Open: the two from one pass
            # of the dialog's handler.
            text = self.d.text(field)
            button.clear_cache()
            enabled = self.d.is_enabled(button)
            seen['text'] = self.d.text(field)
            if seen['text'] != text or sorted(field_names(text, len(rows) > 1)) != wanted:
                return None
            return ('enabled' if enabled else 'disabled'), text
        try:
            state, text = wait_until(answered, 'the name field to name the rows selected')
        except AssertionError:
            raise AssertionError('the dialog did not take rows %r %r: its name field reads %r'
                                 % (rows, names, seen.get('text')))
        if state == 'disabled':
            raise Refused('Open stayed disabled with rows %r selected (the name field reads %r)' % (rows, text))
        self.press_and_wait(button)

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
            self.d.press(self.open_for_typed('the folder name %r typed' % name))
            wait_until(lambda: self.location() == path, 'folder %s' % path)
        self.type_into_field('')

    def pick(self, folder, names):
        # Names in the folder goto() opened: libfm-qt 1.2 enables Open for
        # names its view shows, never for a typed path.
        self.type_into_field(' '.join('"%s"' % n for n in names) if len(names) > 1 else names[0])
        self.press_and_wait(self.open_for_typed('%r typed' % (names,)))

    def pick_rows(self, rows):
        if self.d.text(self.name_field()):
            # Emptied first, so that names read there next are the selection's.
            self.type_into_field('')
        table = self.table_rows(self.files_view())
        for r in range(table.get_n_rows()):
            if r not in rows and table.is_row_selected(r):
                table.remove_row_selection(r)
        for r in rows:
            table.add_row_selection(r)
        wait_until(lambda: [r for r in range(table.get_n_rows()) if table.is_row_selected(r)] == sorted(rows),
                   'rows %r selected' % (rows,))
        self.open_selected(rows, [table.get_accessible_at(r, 0).get_name() for r in rows])

