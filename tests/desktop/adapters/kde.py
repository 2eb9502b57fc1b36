'''KDE's file widget (KFileWidget), a Qt item-view dialog like QFileDialog.'''
from session import wait_until

from .qt import QtAdapter


class KdeAdapter(QtAdapter):
    '''KDE's KFileWidget: through the KDE platform theme in the harness's
    process, or through the portal in xdg-desktop-portal-kde.'''
    dialog = 'kde'
    # Its file-type combo box refilters in its own handler (the file
    # widget's slotFilterChanged ends in the operator's updateDir).

    def click_opens(self):
        return True

    def typed_names_decide(self, folder, typed):
        pass  # KFileWidget takes the typed names as they are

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

    def typed(self, folder, names):
        return names  # relative to the folder goto() opened

