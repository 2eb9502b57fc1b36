#!/usr/bin/python3
'''The comparison page, from what tests/desktop/tst_dialogs.py and
tst_wayland.py recorded: one results folder per Debian release (one JSON
file per run, its exit status beside it, and release.json naming the
release, its packages and the kinds it ran). Each release's expected files
change only by accept, a deliberate step after the page was read.

Every cell shows what that run observed, whatever it was: a failed step
shows as failed, a run that failed is named with its reasons, and a kind
whose set-up failed keeps its column, marked failed. A run has passed only
when it exited 0, or failed in nothing but its comparison with the
expected file, and every cell it declared holds a value.

With FDT_FILTER and FDT_FILES set (scripts/compare.sh --filter), the page
is about that filter and those names.

The runs a page is written from are kept in the repository (docs/runs/):
a folder per release holding the records and exit statuses (no raw logs),
and missing.json, naming each release that was asked for and left no
complete set, and why. The page reads nothing else of the runs, so it can
be written again from them alone.

usage: comparison.py record RESULTS_DIR     writes RESULTS_DIR/release.json
       comparison.py page OUTPUT.md RUNS...
                     RUNS: a kept-runs folder (docs/runs/comparison), or
                     results folders
       comparison.py keep RESULTS PICTURES RUNS PICTURES_KEPT SHORT LOG
                     takes a complete set of runs of release SHORT (12, 13,
                     testing) into RUNS in place of its kept set, and its
                     pictures into PICTURES_KEPT; a set that is not
                     complete changes nothing kept and is named in
                     RUNS/missing.json (LOG: where its output went)
       comparison.py accept [--allow-dropped-cells] [--allow-failed-runs] RESULTS_DIR...
                     writes each release's expected files from its runs,
                     listing every cell that changes'''
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'desktop'))
import fixture  # noqa: E402
from cells import NOT_SEEN, code, table, text  # noqa: E402
from kinds import KINDS  # noqa: E402
from page_changes import Changes  # noqa: E402
from page_sections import Sections  # noqa: E402
from page_status import Status  # noqa: E402
from runs import MAJORS, Release, accept, keep, kept_sets, record, release_order  # noqa: E402
from summary import summary  # noqa: E402


class Page(Status, Changes, Sections):
    def __init__(self, releases, output, missing=None):
        self.releases, self.output = releases, output
        # {short release name: why}: asked for, and no complete set recorded.
        self.missing = missing or {}
        # Per Qt version, a column per kind and release, the releases of a
        # kind side by side.
        self.cols = {m: [(r, k) for k in KINDS for r in releases if k in r.kinds.get(m, [])] for m in MAJORS}
        self.md = []

    def heading(self, rel, k, m):
        return '%s, %s%s' % (KINDS[k]['heading'], rel.short, ' (failed)' if rel.runs[k, m].failed() else '')

    def tables(self, rows, cols=None):
        '''rows(m, cols) → table rows: one table per Qt version.'''
        for m in MAJORS:
            c = (cols or self.cols)[m]
            if not c:
                continue
            body = rows(m, c)
            if body:
                self.md += ['Qt %d:' % m, '', table([''] + [self.heading(r, k, m) for r, k in c], body)]

    def row(self, label, test, field, show=text):
        return lambda m, cols: [label] + [show(r.runs[k, m].cell(test, field)) for r, k in cols]

    def read_as_row(self, test, field):
        '''How the list was read, where one was (field: the list's cell).'''
        def how(run):
            return run.read_as(test) if run.cell(test, field) is not None else None
        return lambda m, cols: ['read as'] + [text(how(r.runs[k, m])) for r, k in cols]

    def rows(self, *makers):
        return lambda m, cols: [make(m, cols) for make in makers]

    def write(self):
        md = self.md
        labels = [r.label for r in self.releases]
        rels = ', '.join(labels[:-1]) + ' and ' + labels[-1] if len(labels) > 1 else labels[0]
        key = ', '.join('%s: %s' % (r.short, r.label) for r in self.releases)
        own = fixture.OWN_FILTER is not None
        if own:
            md += ['# One filter in the Linux file dialogs', '', 'The filter, given with `--filter`:', '',
                   '```', fixture.OWN_FILTER, '```', '',
                   'The fixture folder holds %s (and the hidden `%s`, which every run\'s folder has); the first '
                   'three are picked. The filter\'s cells only: its entries, the files each shows, what comes '
                   'back.' % (', '.join('`%s`' % n for n in fixture.FILES), fixture.HIDDEN), '']
        else:
            md += ['# The Linux file dialogs, side by side', '']
        md += [
               'Generated by `scripts/compare.sh%s` (which runs `tests/desktop/tst_dialogs.py` for every dialog kind '
               'and Qt version%s, on %s, then `scripts/comparison.py`); nothing here is '
               'typed by hand. Every cell is what that run observed, whatever it was; `%s`: not measured there (the '
               'test or the cell does not apply to that column); a step that failed shows as **failed**, with '
               'why. A column is one dialog kind on one '
               'release (%s).%s'
               % (' --filter' if own else '', '' if own else ', and `tst_wayland.py`', rels, NOT_SEEN, key,
                  ' Every run was made on one machine%s, where a release\'s runs may have run beside '
                  'another\'s: its times include any such load.' % (
                      ' (%d cores)' % self.releases[0].cores if self.releases[0].cores else '')
                  if len(self.releases) > 1 else ''),
               '']
        if not own:
            md += ['Which dialog each desktop gives a Qt program, and what decided it: '
                   '[desktops.md](desktops.md).', '']
        for r in self.releases:
            md += ['%s: run on %s from commit `%s`, as %s; packages: %s.'
                   % (r.label, r.date, r.commit[:12] + r.commit[40:], ' and '.join(r.accounts()),
                      ', '.join(r.versions)), '']
        md += self.missing_lines()
        missing = self.missing_kinds()
        if missing:
            md += ['Dialog kinds a release does not have, so no column: %s.' % '; '.join(missing), '']
        new = self.new_kinds()
        if new:
            md += ['New kinds not in these recordings (recorded with `scripts/compare.sh --pending` until '
                   'accepted): %s.' % '; '.join(new), '']
        md += [] if own else ['Each column is one run of the harness in a private session (Xvfb, its own bus, HOME and runtime '
               'directory; the harness\'s working folder is HOME, as a desktop launcher starts it), driven '
               'through the accessibility interface. The fixture folder holds %s (`%s` is hidden); a second '
               'folder beside it, `%s`, holds %s: a symbolic link to `%s`, and two names that are not UTF-8 '
               '(their invalid byte written `\\xNN`); a third, `%s`, holds %s.'
               % (', '.join('`%s`' % n for n in fixture.FILES + [fixture.HIDDEN]), fixture.HIDDEN, fixture.ODD,
                  ', '.join('`%s`' % n for n in fixture.odd_names()), fixture.TARGET, fixture.AWKWARD_FOLDER,
                  ', '.join(code(n) for n in fixture.AWKWARD)), '']
        self.status()
        if not own:
            self.md += summary(self.releases)
        self.pictures()
        self.dialogs()
        self.start()
        if not own:
            self.start_given()
        self.filters()
        self.shown()
        self.returned()
        if not own:
            self.link()
            self.undecodable()
            self.awkward()
        self.cancel()
        if not own:
            self.portal()
        self.timings()
        if not own:
            self.wayland()
            self.sandboxed()
        # What changed between the releases, then what went wrong, last.
        self.changes()
        self.failures()
        with open(self.output, 'w', encoding='utf-8') as f:
            f.write('\n'.join(md))

def of_this_filter(release):
    '''Whether a release's kept runs were made with this FDT_FILTER and
    FDT_FILES (runs that recorded neither are taken as the default's).'''
    return not release.filter_recorded or (release.filter, release.files) == (
        fixture.OWN_FILTER, os.environ.get('FDT_FILES') if fixture.OWN_FILTER is not None else None)


def main():
    args = sys.argv[1:]
    if args[:1] == ['record'] and len(args) == 2:
        record(args[1])
    elif args[:1] == ['page'] and len(args) >= 3:
        folders, missing = kept_sets(args[2:])
        if not folders:
            sys.exit('comparison.py: no release has runs in %s%s' % (' '.join(args[2:]), ''.join(
                '; Debian %s: %s' % kv for kv in sorted(missing.items()))))
        releases = sorted((Release(d) for d in folders), key=release_order)
        names = [r.name for r in releases]
        if len(set(names)) < len(names):
            sys.exit('comparison.py: two results folders of one release: %s' % ' '.join(folders))
        for r in releases:
            # A page of one filter, written with another, would be wrong throughout.
            if not of_this_filter(r):
                sys.exit('comparison.py: the runs of %s were made with FDT_FILTER=%r FDT_FILES=%r: set them so'
                         % (r.name, r.filter, r.files))
        Page(releases, args[1], missing).write()
    elif args[:1] == ['of-filter'] and len(args) == 2:
        # 0: the kept runs in that folder are of FDT_FILTER and FDT_FILES; 3: they are not.
        sys.exit(0 if of_this_filter(Release(args[1])) else 3)
    elif args[:1] == ['keep'] and len(args) == 7:
        sys.exit(0 if keep(*args[1:]) else 1)
    elif args[:1] == ['accept']:
        flags = {'--allow-dropped-cells', '--allow-failed-runs'}
        folders = [a for a in args[1:] if a not in flags]
        if not folders or any(a.startswith('--') for a in folders):
            sys.exit(__doc__)
        ok = all([accept(Release(d), '--allow-dropped-cells' in args, '--allow-failed-runs' in args)
                  for d in folders])
        sys.exit(0 if ok else 1)
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
