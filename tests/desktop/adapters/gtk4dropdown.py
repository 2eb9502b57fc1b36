'''GTK 4's file-type drop-down (a GtkDropDown), shared by the GTK 4
choosers: its list read, and an entry chosen with the keys a person uses
in the open list (selecting in the list through AT-SPI leaves the
drop-down's own choice as it was).'''
import time

from session import wait_until

from .base import STABLE


class DropDown:
    '''adapter: the dialog it belongs to. button_role: the role of the
    button that drops it down (a push button in GTK 4.8, a toggle button in
    4.18). list_kept: whether its list stays in the tree once made (4.8),
    or leaves it whenever it closes (4.18).'''

    def __init__(self, adapter, button_role, list_kept):
        self.a, self.d = adapter, adapter.d
        self.button_role, self.list_kept = button_role, list_kept

    def combo(self):
        return self.a.cached('combo', lambda: self.d.find(self.a.window, self.d.Role.COMBO_BOX))

    def button(self):
        return self.a.cached('type button', lambda: self.d.find(self.combo(), self.button_role))

    def made_list(self):
        '''GTK 4.8: the list, made the first time it drops down, kept after.'''
        def find():
            self.d.press(self.button())
            found = self.d.wait_find(self.combo(), self.d.Role.LIST)
            self.a.close_drop_down()
            return found
        return self.a.cached('type list', find)

    def drop_down(self):
        '''The list, dropped down.'''
        if self.list_kept:
            listed = self.made_list()
            self.d.press(self.button())
        else:
            self.d.press(self.button())
            listed = wait_until(lambda: next((l for l in self.d.find_all(self.combo(), self.d.Role.LIST)
                                              if self.d.children(l)), None), 'the file types dropped down')
        time.sleep(STABLE)  # GTK 4.8 tells no popover's showing: given time to show
        return listed

    def labels(self):
        '''The entries' labels, in order.'''
        def read():
            listed = self.made_list() if self.list_kept else self.drop_down()
            try:
                return [self.a.item_label(i) for i in self.d.children(listed, strict=True)
                        if i.get_role() == self.d.Role.LIST_ITEM]
            finally:
                if not self.list_kept:
                    self.a.close_drop_down()
        return self.a.cached('filters', read)

    def current(self):
        # The button shows the chosen item in a list item of its own, or
        # "(None)" when there is none.
        shown = [l.get_name() for l in self.d.find_all(self.button(), self.d.Role.LABEL, strict=True)]
        return next((n for n in shown if n != '(None)'), shown[0] if shown else None)

    def choose(self, index):
        name = self.labels()[index]
        self.drop_down()
        self.d.focus_window(self.a.pid(), self.a.caption)
        self.d.key('Home', *['Down'] * index, 'Return')
        return name


class DropDownTypes:
    '''The file-type methods of an adapter whose file types are a GTK 4
    drop-down: type_button_role names the Atspi.Role of its button, and
    type_list_kept says whether its list stays in the tree (see DropDown).'''
    type_button_role, type_list_kept = 'PUSH_BUTTON', True
    # Where its dropped-down list stands on the screen: only its own X
    # window says (the popover's accessible reports a box off its drawing).
    list_box_from_x = True

    @property
    def types(self):
        return self.cached('drop-down', lambda: DropDown(self, getattr(self.R, self.type_button_role),
                                                         self.type_list_kept))

    def type_combo(self):
        return self.types.combo()

    def filters(self):
        return self.types.labels()

    def current_filter(self):
        return self.types.current()

    def choose_filter(self, label):
        # GTK 4.8 refilters in the chooser's own model when the drop-down's
        # choice changes; Nautilus's filter model does it on its next idle
        # pass at the latest (a batch holds far more than a fixture).
        return self.types.choose(self.entry_index(label))

    def drop_down_types(self):
        return self.types.drop_down()
