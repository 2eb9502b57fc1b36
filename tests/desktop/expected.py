'''What each dialog and toolkit is expected to do, kept in one reviewed data
file per Debian release and Qt version (expected/debian-12-qt6.json), and
the comparison of a run's observations with it.

A file holds, per dialog kind (and "wayland"), per test, per field, one
observed value; beside a test's fields, "read as": how the test read the
dialog's file list, as the cells read off that list mean something else
when it was read another way. It changes only by a deliberate step,
scripts/compare.sh --accept, which lists every cell it changes and will not
drop a cell or take a failed run unless told to; a changed behaviour shows
as a small diff to review.'''
import json
import os

from record import DIALOG, LISTED, PROCESS, RETURNED_ORDER, SHOWN, is_failed

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = os.path.join(HERE, 'expected')


def os_release():
    fields = {}
    with open('/etc/os-release') as f:
        for line in f:
            key, _, value = line.strip().partition('=')
            fields[key] = value.strip('"')
    return fields


def release():
    '''"debian-12", from /etc/os-release (the codename where a release has
    no number yet, as testing: "debian-forky").'''
    fields = os_release()
    return '%s-%s' % (fields.get('ID', 'unknown'), fields.get('VERSION_ID') or fields.get('VERSION_CODENAME', 'unknown'))


def testing():
    '''Whether this is a release still taking shape (no number yet).'''
    return not os_release().get('VERSION_ID')


def path(major, rel=None):
    return os.path.join(FOLDER, '%s-qt%d.json' % (rel or release(), major))


def shown_path(major):
    '''The file's path as the repository names it.'''
    return os.path.relpath(path(major), os.path.join(HERE, '..', '..'))


def holds(major, section, test=None):
    '''Whether this release's expected file for that Qt holds the section
    (a dialog kind), and of it the test where one is named: what was
    accepted runs without being asked for.'''
    if not os.path.exists(path(major)):
        return False
    with open(path(major), encoding='utf-8') as f:
        held = json.load(f).get(section)
    return held is not None and (test is None or test in held)


def load(major):
    p = path(major)
    if not os.path.exists(p):
        raise AssertionError(
            'no expected behaviour for this release and Qt %d: %s is missing. Create it with scripts/compare.sh '
            '(it runs every dialog kind and writes the file from what they did), then review it and commit it.'
            % (major, shown_path(major)))
    with open(p, encoding='utf-8') as f:
        return json.load(f)


# The field beside a test's cells that says how its file list was read.
READ_AS = 'read as'


# Cells read off a test's file list; and the openings whose every cell but
# the dialog's own follows from rows picked in the list read.
FROM_LIST = (SHOWN, LISTED, RETURNED_ORDER)
PICKED_FROM_LIST = ('link', 'not UTF-8', 'awkward names')


def read_off_list(test, field):
    '''Whether a cell depends on how its test read the file list: the same
    value read another way is another observation.'''
    return field in FROM_LIST or (test in PICKED_FROM_LIST and field not in (DIALOG, PROCESS, READ_AS))


def as_kept(observed, read_as):
    '''A run's cells as the expected file keeps them: observed ({test:
    {field: value}}) with, in each test that read a file list, how (read_as:
    {test: "rows", "copied paths"}). A reading that changes is then a
    difference like any cell's, and one accept writes it.'''
    out = {test: dict(fields) for test, fields in observed.items()}
    for test, how in (read_as or {}).items():
        out.setdefault(test, {})[READ_AS] = how
    return out


def cells(section):
    '''{(test, field): value} of one kind's section.'''
    return {(test, field): value for test, fields in section.items() for field, value in fields.items()}


def differences(kind, expected, observed):
    '''One line per cell that differs: kind, test, field, expected, observed.'''
    want, got = cells(expected), cells(observed)
    out = []
    for test, field in sorted(set(want) | set(got)):
        if (test, field) not in want:
            out.append('%s / %s / %s: no expected value, observed %s' % (kind, test, field, show(got[test, field])))
        elif (test, field) not in got:
            out.append('%s / %s / %s: expected %s, not observed' % (kind, test, field, show(want[test, field])))
        elif want[test, field] != got[test, field]:
            w, g = want[test, field], got[test, field]
            how_w, how_g = want.get((test, READ_AS)), got.get((test, READ_AS))
            if read_off_list(test, field) and not is_failed(g) and how_w != how_g:
                # Another reading: the values side by side, not compared.
                out.append('%s / %s / %s: not compared, read as %s, the expected value as %s: expected %s, observed %s'
                           % (kind, test, field, how_g or '(not recorded)', how_w or '(not recorded)', show(w), show(g)))
                continue
            if isinstance(w, dict) and isinstance(g, dict) and not is_failed(w) and not is_failed(g):
                # Per entry ("shown"): the entry that changed is named.
                for key in sorted(set(w) | set(g), key=str):
                    if w.get(key) != g.get(key):
                        out.append('%s / %s / %s / %s: %sexpected %s, observed %s' % (
                            kind, test, field, key, summary(w.get(key), g.get(key)),
                            show(w[key]) if key in w else '(none)', show(g[key]) if key in g else '(none)'))
                continue
            out.append('%s / %s / %s: %sexpected %s, observed %s' % (kind, test, field, summary(w, g), show(w), show(g)))
    return out


def show(value):
    return json.dumps(value, ensure_ascii=False)


def summary(want, got):
    '''What changed between two lists, ahead of the whole values.'''
    if not (isinstance(want, list) and isinstance(got, list)):
        return ''
    missing = [x for x in want if x not in got]
    extra = [x for x in got if x not in want]
    if not missing and not extra:
        return 'the same entries in another order; '
    parts = (['missing %s' % show(missing)] if missing else []) + (['extra %s' % show(extra)] if extra else [])
    return ', '.join(parts) + '; '


def compare(major, kind, observed):
    '''The differences between a run and the expected file (raises when the
    file or the kind's section is missing).'''
    data = load(major)
    if kind not in data:
        raise AssertionError('%s has no section %r: run scripts/compare.sh to add it, then review it'
                             % (shown_path(major), kind))
    return differences(kind, data[kind], observed)


def dumps(data):
    # One value per line and sorted keys: a changed behaviour is a small diff.
    return json.dumps(data, indent=1, sort_keys=True, ensure_ascii=False) + '\n'


def has_failure(value):
    '''A failed cell, or a cell holding one (an entry of "shown").'''
    return is_failed(value) or (isinstance(value, dict) and any(is_failed(v) for v in value.values()))


def without_failures(value, old):
    '''What of an observed value can be taken: a failed value never; a
    dict's failed entries keep the old entries.'''
    if is_failed(value):
        return old
    if isinstance(value, dict) and has_failure(value):
        # An entry failed, or never read because one before it failed:
        # the old entry stays.
        kept = {k: v for k, v in (old if isinstance(old, dict) else {}).items()
                if k not in value or is_failed(value[k])}
        taken = {k: v for k, v in value.items() if not is_failed(v)}
        return dict(kept, **taken) if kept or taken else old
    return value


class NotAccepted(Exception):
    '''accept would drop cells or take a failed run: nothing was written.'''


def merge(old, sections, failed_runs, allow_dropped=False, allow_failed=False):
    '''The expected data once the observed sections ({kind: {test: {field:
    value}}}) are taken over old. failed_runs: {kind: reason} for the runs
    that failed. Returns (data, changes, refusals): a line per cell that
    changes, and what is taken only when told, as ('failed', line) for a
    failed run and ('dropped', line) for a cell that would go. A failure
    is never taken as a value: its cell keeps what it had.'''
    data, changes, refusals = {}, [], []
    for kind in sorted(set(old) | set(sections)):
        before = cells(old.get(kind, {}))
        if kind not in sections:
            refusals.append(('dropped', '%s: not run, its whole section would go' % kind))
            after = {} if allow_dropped else dict(before)
        else:
            now = cells(sections[kind])
            if kind in failed_runs:
                refusals.append(('failed', '%s: the run failed: %s' % (kind, failed_runs[kind])))
            if kind in failed_runs and not allow_failed:
                after = dict(before)
            else:
                after = {c: without_failures(v, before.get(c)) for c, v in now.items()}
                after = {c: v for c, v in after.items() if v is not None}
                # A cell the run did not observe: dropped only when told to,
                # and never for a run that failed (it stopped before it).
                for c in sorted(set(before) - set(after)):
                    if kind in failed_runs or has_failure(now.get(c)):
                        after[c] = before[c]
                    else:
                        refusals.append(('dropped', '%s / %s / %s: not observed, would be dropped' % ((kind,) + c)))
                        if not allow_dropped:
                            after[c] = before[c]
        for c in sorted(set(before) | set(after)):
            if before.get(c) != after.get(c):
                changes.append('%s / %s / %s: %s -> %s' % (kind, c[0], c[1],
                                                           show(before[c]) if c in before else '(none)',
                                                           show(after[c]) if c in after else '(dropped)'))
        for (test, field), value in after.items():
            data.setdefault(kind, {}).setdefault(test, {})[field] = value
    return data, changes, refusals


def accept(major, sections, failed_runs, rel=None, allow_dropped=False, allow_failed=False, file=None):
    '''Writes the file for this release (see merge), or the file given,
    unless a refusal was not allowed: then it raises NotAccepted and writes
    nothing. Returns the changes.'''
    p = file or path(major, rel)
    old = {}
    if os.path.exists(p):
        with open(p, encoding='utf-8') as f:
            old = json.load(f)
    data, changes, refusals = merge(old, sections, failed_runs, allow_dropped, allow_failed)
    allowed = {'failed': allow_failed, 'dropped': allow_dropped}
    blocked = [line for what, line in refusals if not allowed[what]]
    if blocked:
        raise NotAccepted('%s not written:\n  %s' % (os.path.basename(p), '\n  '.join(blocked)))
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, 'w', encoding='utf-8') as f:
        f.write(dumps(data))
    return changes


def check(testcase, major, section, observed, results):
    '''Fails testcase with every difference from the expected file (how
    each list was read included), and keeps them in results for the page.'''
    try:
        diffs = compare(major, section, as_kept(observed, results.get('read as')))
    except AssertionError as e:  # no expected file, or no section for this kind
        results['differences'] = [str(e)]
        raise
    results['differences'] = diffs
    if diffs:
        testcase.fail('observed behaviour differs from %s:\n  %s' % (shown_path(major), '\n  '.join(diffs)))
