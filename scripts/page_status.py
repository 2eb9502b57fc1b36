#!/usr/bin/python3
'''The comparison page's account of its runs: which passed, which failed
and why, and the releases and kinds it meant to show and could not.'''
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'desktop'))
import fixture  # noqa: E402
from cells import marked  # noqa: E402
from kinds import KINDS, SANDBOXED  # noqa: E402
from runs import MAJORS  # noqa: E402


class Status:
    '''Page sections on the runs themselves (mixed into comparison.Page).'''

    def missing_kinds(self):
        '''Each kind, Qt version and release without a run, and why, so
        that no column goes missing unsaid.'''
        out = []
        for r in self.releases:
            for m in MAJORS:
                for k in KINDS:
                    if k not in r.kinds.get(m, []) and not (KINDS[k].get('pending') and (k, m) not in r.absent):
                        out.append('%s, Qt %d, on %s: %s' % (KINDS[k]['heading'], m, r.short,
                                                           r.absent.get((k, m), 'not run')))
            if fixture.OWN_FILTER is None:
                out += ['%s, Qt 6, on %s: %s' % (SANDBOXED[k]['heading'], r.short, r.absent.get((k, 6), 'not run'))
                        for k in SANDBOXED if k not in r.sandboxed]
        return out

    def new_kinds(self):
        '''New kinds a release's recording did not run (they run only when
        asked for, until accepted): named apart from kinds it lacks.'''
        return ['%s, Qt %d, on %s' % (KINDS[k]['heading'], m, r.short) for r in self.releases for m in MAJORS
                for k in KINDS if KINDS[k].get('pending') and k not in r.kinds.get(m, []) and (k, m) not in r.absent]

    def outcomes(self):
        '''(every run named, the failed ones, the ones that passed and
        differ from their expected files).'''
        runs = []
        for r in self.releases:
            runs += [('%s, Qt %d, %s' % (KINDS[k]['heading'], m, r.label), run) for (k, m), run in r.runs.items()]
            if fixture.OWN_FILTER is None:  # --filter runs no Wayland
                runs += [('Wayland, Qt %d, %s' % (m, r.label), run) for m, run in r.wayland.items()]
            runs += [('%s, Qt 6, %s' % (SANDBOXED[k]['heading'], r.label), run) for k, run in r.sandboxed.items()]
        return (runs, [(name, run) for name, run in runs if run.failed()],
                [(name, run) for name, run in runs if not run.failed() and run.differences_now()])

    def missing_lines(self):
        '''Each release asked for that left no complete set, and why: with
        the set kept from before, or with no column.'''
        shown = {r.short: r for r in self.releases}
        out = []
        for short, why in sorted(self.missing.items()):
            if short in shown:
                out += ['**%s: recorded again, and that recording was not kept**: %s. Its columns are its runs of %s.'
                        % (shown[short].label, marked(why), shown[short].date), '']
            else:
                out += ['**Debian %s: no column**: it was asked for, and %s.' % (short, marked(why)), '']
        return out

    def status(self):
        '''One line at the top: whether every run passed, and every release
        asked for was recorded; the failed runs themselves are listed last.'''
        runs, failed, differed = self.outcomes()
        line = ('**%d of the %d runs failed**: they are listed with their reasons at the end of the page.'
                % (len(failed), len(runs)) if failed else 'All %d runs passed.' % len(runs))
        if self.missing:
            line = '**%s not recorded** (said above, with why). %s' % (
                ' and '.join('Debian %s' % s for s in sorted(self.missing)),
                line if failed else 'The %d runs shown passed.' % len(runs))
        if fixture.OWN_FILTER is None:
            line += (' %d passed and differ from their expected files (listed at the end).' % len(differed)
                     if differed else ' Every run that passed did what its expected file says.')
        self.md += [line, '']

    def failures(self):
        _, failed, differed = self.outcomes()
        self.md += ['## Runs that failed', '']
        if not failed:
            self.md += ['None: every run passed.', '']
        for name, run in failed:
            why = run.why()
            self.md.append('- **%s** (`%s`): %s' % (name, run.name, marked(why[0])))
            self.md += ['  - %s' % marked(w) for w in why[1:12]]
            if len(why) > 12:
                self.md.append('  - … and %d more' % (len(why) - 12))
        if failed:
            self.md.append('')
        if fixture.OWN_FILTER is not None:
            return
        self.md += ['## Runs that differ from the expected files', '']
        if not differed:
            self.md += ['None: every run that passed did what its expected file says.', '']
            return
        self.md += ['These runs passed, and observed something other than their expected files '
                    '(`tests/desktop/expected/`) say. The expected files are unchanged; once the page is read, '
                    '`scripts/compare.sh --accept` takes these observations into them and lists every cell '
                    'it changes.', '']
        for name, run in differed:
            diffs = run.differences_now()
            self.md.append('- **%s** (`%s`), %d cells:' % (name, run.name, len(diffs)))
            self.md += ['  - %s' % marked(d) for d in diffs[:12]]
            if len(diffs) > 12:
                self.md.append('  - … and %d more' % (len(diffs) - 12))
        self.md.append('')
