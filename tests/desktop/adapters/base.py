'''What every adapter shares: the dialog found open, whether it is still
up, waiting for its view, and the rules each dialog type may set for
itself (the button that cancels it, whether an empty view with nothing to
come from is believed, how its list is read).'''
import os
import time
import warnings

from fixture import entry_label
from session import STEP_TIMEOUT, wait_until

# The accessor names libatspi 2.46 marks deprecated are the ones its
# replacements do not exist for on older libatspi.
warnings.filterwarnings('ignore', category=DeprecationWarning)

# A view whose rows stay the same this long, once its own evidence says it
# is loaded, is read.
STABLE = 0.3
# After a change, rows the same as before it: held this long first, as the
# change may not have reached the view yet.
UNCHANGED = 1.0
# An empty view, once the dialog's process has read the folder to its end:
# held this long after that was seen, as the rows reach the view from the
# thread that read them.
AFTER_LISTED = 1.0


class NotWhole(AssertionError):
    '''A view that cannot be read whole: its read fails at once, never
    tried again as a view still being filled is.'''


class NamedOther(AssertionError):
    '''The dialog, its file-type entry label chosen, was seen to name
    another of its entries instead: named, as it names it. Raised only
    where the dialog moved to that entry on the choice (from the one it
    named before, or from another chosen first); a dialog that names what
    it named before, whatever the wait, fails the step instead.'''

    def __init__(self, label, named):
        super().__init__('chose %r: the dialog names %r instead' % (label, named))
        self.label, self.named = label, named


class Refused(AssertionError):
    '''The dialog would not take what was picked, and showed it: observed
    says what it showed (an Open button read disabled once the dialog had
    taken the selection, say), said what its own message box said, where
    it had one. Raised only on such evidence: a dialog that never shows it
    has taken what was picked, or that says nothing by the deadline, fails
    the step instead.'''

    def __init__(self, observed, said=None):
        super().__init__(observed)
        self.observed, self.said = observed, said


class Adapter:
    '''A dialog of one type, found open on the screen.'''
    dialog = ''  # the dialog type, as the page and the expected file name it
    view_timeout = STEP_TIMEOUT  # for a view to load and hold still
    # How its file list is read: the rows it shows, or another way.
    read_as = 'rows'
    # The buttons that cancel it, by the last word of their names (GTK 4.8
    # names a button by its mnemonic and its label: "_Cancel Cancel").
    cancel_labels = ('Cancel',)
    # strace on its process from before the press (listing.Trace), set by
    # whoever opened it: the only word that it has listed a folder to the end.
    listing = None
    viewed = None  # the folder wait_view read last
    chosen = None  # the file-type entry last chosen, as the dialog names it
    # Where its dropped-down file-type list stands on the screen: its
    # accessible's box, or (True) only its own X window says.
    list_box_from_x = False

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
            windows = [self.app.get_child_at_index(i) for i in range(self.app.get_child_count())]
            said = any(w is not None and self.d.window_showing(w) and w.get_name() == self.caption for w in windows)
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

    def cached(self, key, find):
        '''A widget that lives as long as the dialog, looked up once: a
        search of GTK 4's whole tree takes half a second.'''
        cache = self.__dict__.setdefault('_widgets', {})
        if key not in cache:
            cache[key] = find()
        return cache[key]

    def item_label(self, item):
        '''A GTK 4 list item's text: its label's, else its own name.'''
        return next((l.get_name() for l in self.d.find_all(item, self.R.LABEL, strict=True)), item.get_name())

    def cancel_button(self):
        return cancel_button(self.d, self.window, self.cancel_labels)

    def wait_closed(self):
        # "Cannot tell" (Wayland, a tree that failed) is "not yet" until the deadline.
        last = ['']

        def closed():
            try:
                return not self.showing_now()
            except AssertionError as e:
                last[0] = ' (%s)' % e
                return False
        try:
            wait_until(closed, 'dialog %r to close' % self.caption)
        except AssertionError as e:
            raise AssertionError(str(e) + last[0])

    def press_and_wait(self, button):
        '''Presses the button that accepts; then the dialog closes, or it
        answers with a message of its own (a window of its process, new
        since the press, with a button): read, dismissed, and raised as
        Refused, the dialog's own word that it would not take what was
        picked. Anything else by the deadline fails the step.'''
        before = {key for key, _, _ in self.d.top_windows()}
        self.d.press(button)
        last = ['']

        def outcome():
            try:
                if not self.showing_now():
                    return 'closed'
            except AssertionError as e:  # cannot tell yet: a message may still tell
                last[0] = ' (%s)' % e
            return next(((key, w) for key, _, w in self.d.top_windows()
                         if key not in before and key[0] == self.pid() and self.d.has(w, self.R.PUSH_BUTTON)), None)
        try:
            result = wait_until(outcome, 'dialog %r to close, or a message of its own' % self.caption)
        except AssertionError as e:
            raise AssertionError(str(e) + last[0])
        if result == 'closed':
            return
        key, box = result
        labels = self.d.find_all(box, self.R.LABEL)
        said = '%s: %s' % (box.get_name(), ' '.join(t.get_name() or self.d.text(t) or '' for t in labels).strip())
        self.d.press(self.d.find(box, self.R.PUSH_BUTTON))
        wait_until(lambda: all(k != key for k, _, _ in self.d.top_windows()), 'its message %r to close' % said)
        raise Refused('the dialog stayed open and said: %s' % said, said=said)

    def cancel(self):
        self.d.press(self.d.find(self.window, self.R.PUSH_BUTTON, 'Cancel'))
        self.wait_closed()

    def type_combo(self):
        '''The file-type list: the dialog's last combo box.'''
        combos = self.d.find_all(self.window, self.R.COMBO_BOX, strict=True)
        if not combos:
            self.d.find(self.window, self.R.COMBO_BOX)  # raises, naming what is there
        return combos[-1]

    def current_filter(self):
        return self.type_combo().get_name()

    def choose_filter(self, label):
        '''Chooses the entry as a person does; the name the dialog then
        shows for it.'''
        raise NotImplementedError

    def set_filter(self, label):
        '''The entry chosen, and seen chosen: from then on, wait_view reads
        the view only while the dialog names it. NamedOther where the
        dialog was seen to name another entry instead (wait_view then
        reads that one's view).'''
        # Chosen again while the tree cannot be read whole (a chooser still
        # rebuilding after a change of folder): choosing is idempotent.
        # (wait_until tries again on a Transient read; the list holds any name, '' too.)
        before = self.named_now()
        name, taken = self.choose(label, lambda now, name: now == name)
        if taken:
            self.chosen = name
            return
        entries = [entry_label(f) for f in self.filters()]

        def another(named):
            # One of the dialog's own entries, not the one chosen.
            return named is not None and entry_label(named) in entries and entry_label(named) != label
        now = self.held_name()
        if now != name and now is not None and entry_label(now) == label:
            raise AssertionError('chose %r: the dialog names it %r, not %r' % (label, now, name))
        if now != name and not (another(before) and another(now) and now != before):
            # No sign the choice was taken: come to it from another entry,
            # which the dialog must be seen to name first.
            other = next((e for e in entries if e != label and e != entry_label(now or '')), None)
            if other is None:
                raise AssertionError('chose %r: the dialog names %r, and has no other entry' % (label, now))
            before, taken = self.choose(other, lambda now, name: now == name)
            if not taken:
                raise AssertionError('chose %r, then %r: the dialog names %r, not %r'
                                     % (label, other, self.named_now(), before))
            name, _ = self.choose(label, lambda now, _: now not in (None, before))
            now = self.held_name()
            if now != name and not (another(now) and now != before):
                raise AssertionError('chose %r coming from %r: the dialog names %r' % (label, other, now))
        if now == name:
            self.chosen = name
            return
        self.chosen = now
        raise NamedOther(label, now)

    def held_name(self):
        '''The entry the dialog names once that has held for STABLE (None:
        what cannot be read).'''
        last = {}

        def held():
            now = self.named_now()
            if last.get('name', object()) != now:
                last.update(name=now, since=time.monotonic())
            return [now] if time.monotonic() - last['since'] >= STABLE else None
        return wait_until(held, 'the file-type list to hold still')[0]

    def named_now(self):
        '''The entry the dialog names, or None where that cannot be read now.'''
        try:
            return self.current_filter()
        except Exception:
            return None

    def choose(self, label, seen):
        '''Chooses the entry labelled label: (the name the dialog gave it,
        whether seen(the entry the dialog names, that name) came true by
        the deadline).'''
        name = wait_until(lambda: [self.choose_filter(label)], 'the file types, to choose %r' % label)[0]
        try:
            wait_until(lambda: seen(self.named_now(), name), 'file type %r' % name)
        except AssertionError:
            return name, False
        return name, True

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

    def listed_whole(self, folder):
        '''(when, '') once the dialog's process was seen to read folder to
        its end (when: time.monotonic() then), which alone lets an empty
        view with nothing before it count; else (None, why not). No dialog
        here says so itself (QFileSystemModel's directoryLoaded, say, shows
        in no widget), so the word is its process's, traced; a view that
        stayed empty for a while is none: a loaded machine fills it later.'''
        if self.listing is None:
            return None, 'the process of %s was not traced while it listed %s' % (self.dialog or 'the dialog', folder)
        when, why = self.listing.read_to_end(self.pid(), folder)
        if when is None:
            return None, 'no sign that %s listed %s to its end: %s' % (self.dialog or 'the dialog', folder, why)
        return when, ''

    def filter_holds(self):
        '''(True, '') while the dialog names the entry last chosen, if any:
        every dialog here applies an entry in the handler of its own
        change, or on its next pass through its event loop; rows read
        after the change is seen, and holding still, are the new entry's.'''
        if self.chosen is None:
            return True, ''
        now = self.current_filter()
        if now != self.chosen:
            return False, 'the file-type list names %r, not %r' % (now, self.chosen)
        return True, ''

    def path_bar_loaded(self, folder):
        '''The GTK choosers' evidence: the path bar shows the folder (it
        presses no button, or a stale one, while the chooser changes
        folder, and the file list is replaced meanwhile: a find then fails,
        and wait_view tries again), and nothing says it is busy (GTK sets
        no busy state here, but would be believed).'''
        if self.location() != os.path.basename(folder.rstrip('/')):
            return False, 'the path bar shows %r' % self.location()
        if self.d.is_busy(self.window) or self.d.is_busy(self.files_view()):
            return False, 'the chooser is busy'
        return True, ''

    def wait_view(self, folder, before, trust_empty=False):
        '''The file names shown once the view is loaded. before: the names
        shown before the last change (None after going to the folder). An
        empty view counts only once it was seen to change from a non-empty
        one after the change: an empty read alone may be a view that has
        not been filled yet. trust_empty, where there was nothing to come
        from: an empty view counts once it held still for AFTER_LISTED
        after the dialog's process was seen to read the folder to its end
        (listed_whole); how long it stayed empty before decides nothing.
        Rows the same as before the change count once they held for
        UNCHANGED, and only while the dialog names the entry last chosen.
        Fails at the deadline, saying why.'''
        self.viewed = folder
        deadline = time.monotonic() + self.view_timeout
        rows, since, changed, last = None, None, False, None
        why = ''
        while True:
            ok, why, now_rows = self.read_view(folder)
            if not ok:
                rows, since = None, None  # rows count only from the dialog's own word on
            else:
                last = now_rows
                if now_rows != rows:
                    rows, since = now_rows, time.monotonic()
                if before and rows != before:
                    changed = True
                held = time.monotonic() - since
                if held >= STABLE and (rows != before or held >= UNCHANGED):
                    if rows or changed:
                        return rows
                    why = 'the view is empty and was not seen to change from %r' % (before,)
                    if trust_empty:
                        held_after, sign = self.held_after_listing(folder, since)
                        if held_after:
                            return rows
                        why += ', and ' + sign
            if time.monotonic() > deadline:
                raise AssertionError('the view of %s did not load within %d s: %s (last rows read: %r)'
                                     % (folder, self.view_timeout, why, last))
            time.sleep(0.05)

    def read_view(self, folder):
        '''(True, '', rows) where the dialog says it shows folder under the
        entry last chosen, and its rows could be read; else (False, why
        not, None). A view being replaced while the folder changes fails a
        read: the caller reads again.'''
        try:
            ok, why = self.filter_holds()
            if ok:
                ok, why = self.loaded(folder)
            return ok, why, self.shown_files() if ok else None
        except NotWhole:
            raise
        except Exception as e:
            return False, str(e), None

    def held_after_listing(self, folder, since):
        '''(True, '') once rows unchanged since since have held for
        AFTER_LISTED after the dialog's process was seen to read folder to
        its end (listed_whole): rows reach a view from the reading thread
        after that, so the second bounds how long they may take; else
        (False, why not).'''
        ended, sign = self.listed_whole(folder)
        if ended is None:
            return False, sign
        if time.monotonic() - max(since, ended) >= AFTER_LISTED:
            return True, ''
        return False, 'for less than %.1f s since its folder was read to its end' % AFTER_LISTED

    def view_once_listed(self):
        '''The view of the folder wait_view read last, read again, with the
        dialog's own word that it shows that folder under the entry chosen,
        until it held still as held_after_listing asks: what a name missing
        from a view needs before it counts as not listed, since a view that
        held still a moment may still be filling. Fails without a trace of
        the dialog's process, or at the deadline.'''
        folder = self.viewed
        if self.listing is None:
            raise AssertionError('cannot tell a name missing from the view of %s from one not shown yet: %s'
                                 % (folder, self.listed_whole(folder)[1]))
        deadline = time.monotonic() + self.view_timeout
        rows, since, why = None, None, ''
        while True:
            ok, why, now_rows = self.read_view(folder)
            if not ok:
                rows, since = None, None
            else:
                if now_rows != rows or since is None:
                    rows, since = now_rows, time.monotonic()
                held, why = self.held_after_listing(folder, since)
                if held:
                    return rows
            if time.monotonic() > deadline:
                raise AssertionError('cannot tell a name missing from the view of %s from one not shown yet: %s '
                                     '(last rows read: %r)' % (folder, why, rows))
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
        except OSError as e:
            raise AssertionError('the environment of process %d, which shows the dialog: %s' % (self.pid(), e))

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

    def pick_by_rows(self, folder, names):
        '''Picks names by their rows in the view, where names cannot be typed.'''
        shown = self.shown_files()
        missing = [n for n in names if n not in shown]
        if missing:
            raise AssertionError('%r not in the view %r' % (missing, shown))
        self.pick_rows([shown.index(n) for n in names])

    def pick_rows(self, rows):
        '''Picks the view's rows by index: names that cannot be typed.'''
        self.select_rows(rows)
        self.press_and_wait(self.ok_button())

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


def cancel_button(driver, window, labels=('Cancel',)):
    '''A window's button that cancels it, by the last word of its name.'''
    buttons = driver.find_all(window, driver.Role.PUSH_BUTTON)
    for word in labels:
        found = [b for b in buttons if (b.get_name() or '').split(' ')[-1] == word]
        if found:
            return found[0]
    return driver.find(window, driver.Role.PUSH_BUTTON, labels[0])  # raises, naming what is there
