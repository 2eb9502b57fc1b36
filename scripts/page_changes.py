#!/usr/bin/python3
'''The comparison page's "What changed" and "What will change": every
cell that differs between two releases, the desktops' accepted ones too.'''
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'desktop'))
import expected  # noqa: E402
import fixture  # noqa: E402
from cells import text  # noqa: E402
from kinds import KINDS, SANDBOXED  # noqa: E402
from runs import MAJORS  # noqa: E402


class Changes:
    '''Page sections comparing releases (mixed into comparison.Page).'''

    def changes(self):
        '''What changed between each stable release and the next, then what
        will change: the last stable release against testing.'''
        stable = [r for r in self.releases if not r.testing]
        for old, new in zip(stable, stable[1:]):
            self.md += ['## What changed from %s to %s' % (old.label, new.label), '',
                        'Every observed cell that differs between the two releases, for the kinds both have, with '
                        'both values (times left out: they vary from run to run). A failed cell on either side is '
                        'listed too.', '']
            self.md += (self.change_lines(old, new) or ['Nothing.']) + [''] + self.desktop_changes(old, new)
        for new in (r for r in self.releases if r.testing):
            if not stable:
                continue
            old = stable[-1]
            self.md += ['## What will change in the next release', '',
                        'Every observed cell that differs between %s and Debian testing, the next release taking '
                        'shape, as it was on %s (it changes every day), for the kinds both have, with both values '
                        '(times left out). A failed cell on either side is listed too.' % (old.label, new.date), '']
            self.md += (self.change_lines(old, new) or ['Nothing.']) + [''] + self.desktop_changes(old, new)

    def change_lines(self, old, new):
        lines = []
        for m in MAJORS:
            for k in KINDS:
                a, b = old.runs.get((k, m)), new.runs.get((k, m))
                if a is None and b is None:
                    continue
                name = '%s, Qt %d' % (KINDS[k]['heading'], m)
                if a is None or b is None:
                    lines.append('- **%s**: only on %s' % (name, (new if a is None else old).label))
                    continue
                lines += self.differing(name, a, b, old, new)
            if fixture.OWN_FILTER is None:  # --filter runs no Wayland
                lines += self.differing('Wayland, Qt %d' % m, old.wayland[m], new.wayland[m], old, new)
        for k in SANDBOXED:
            a, b = old.sandboxed.get(k), new.sandboxed.get(k)
            if a is not None and b is not None:
                lines += self.differing('%s, Qt 6' % SANDBOXED[k]['heading'], a, b, old, new)
            elif a is not None or b is not None:
                lines.append('- **%s, Qt 6**: only on %s' % (SANDBOXED[k]['heading'], (new if a is None else old).label))
        return lines

    def differing(self, name, a, b, old, new):
        '''The cells that differ between runs a and b, how each list was
        read included, compared like with like: a cell read off a list read
        one way on one release and another way (or a way not recorded) on
        the other is not compared, and says so; nor is a run whose set-up
        failed. A failed cell is listed as it is.'''
        broken = [(rel, run) for rel, run in ((old, a), (new, b)) if run.setup_failure()]
        if broken:
            return ['- **%s**: not compared: %s' % (name, '; '.join(
                'the run on %s failed: %s' % (rel.label, run.setup_failure()) for rel, run in broken))]
        want, got = expected.cells(a.kept()), expected.cells(b.kept())
        out = []
        for test, field in sorted(set(want) | set(got)):
            w, g = want.get((test, field)), got.get((test, field))
            if w == g:
                continue
            if (expected.read_off_list(test, field) and w is not None and g is not None and not expected.is_failed(w)
                    and not expected.is_failed(g) and a.read_as(test) != b.read_as(test)):
                out.append('- **%s** / %s / %s: not compared, read as %s on %s and as %s on %s' % (
                    name, test, field, a.read_as(test) or '(not recorded)', old.short,
                    b.read_as(test) or '(not recorded)', new.short))
                continue
            out.append('- **%s** / %s / %s: %s %s; %s %s' % (name, test, field, old.short, text(w), new.short, text(g)))
        return out

    def desktop_changes(self, old, new):
        '''The same for docs/desktops.md\'s cells, as accepted
        (tests/desktop/expected/desktops-RELEASE.json): each desktop's
        dialogs, and of what decided them, all but the packages' versions.'''
        if fixture.OWN_FILTER is not None:
            return []
        from desktops import DESKTOPS
        files = [os.path.join(expected.FOLDER, 'desktops-%s.json' % r.name) for r in (old, new)]
        if not any(os.path.exists(f) for f in files):
            return []
        md = ['On the desktops ([desktops.md](desktops.md), as accepted):', '']
        absent = [r.label for r, f in zip((old, new), files) if not os.path.exists(f)]
        if absent:
            return md + ['- not compared: no desktops of %s accepted (`scripts/compare.sh --desktops`)'
                         % ' nor '.join(absent), '']
        sections = []
        for f in files:
            with open(f, encoding='utf-8') as g:
                data = json.load(g)
            data.pop('about', None)
            sections.append(data)
        lines = []
        for key in sorted(set(sections[0]) | set(sections[1])):
            desktop, major = key.rsplit('-qt', 1)
            name = 'desktops, %s, Qt %s' % (DESKTOPS[desktop][0] if desktop in DESKTOPS else desktop, major)
            want, got = (expected.cells(s.get(key, {})) for s in sections)
            for test, field in sorted(set(want) | set(got)):
                if test == 'decided by' and field in ('installed', 'there before', 'task packages'):
                    continue  # versions, new every day
                w, g = want.get((test, field)), got.get((test, field))
                if w != g:
                    lines.append('- **%s** / %s / %s: %s %s; %s %s' % (name, test, field, old.short, text(w),
                                                                     new.short, text(g)))
        return md + (lines or ['Nothing.']) + ['']
