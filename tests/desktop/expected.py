'''What each dialog and toolkit is expected to do, kept in one reviewed data
file per Debian release and Qt version (expected/debian-12-qt6.json), and
the comparison of a run's observations with it.

A file holds, per dialog kind (and "wayland"), per test, per field, one
observed value. scripts/compare.sh writes it from the observations, so a
changed behaviour shows as a small diff to review.'''
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = os.path.join(HERE, 'expected')


def release():
    '''"debian-12", from /etc/os-release (the codename where a release has
    no number yet, as testing).'''
    fields = {}
    with open('/etc/os-release') as f:
        for line in f:
            key, _, value = line.strip().partition('=')
            fields[key] = value.strip('"')
    return '%s-%s' % (fields.get('ID', 'unknown'), fields.get('VERSION_ID') or fields.get('VERSION_CODENAME', 'unknown'))


def path(major, rel=None):
    return os.path.join(FOLDER, '%s-qt%d.json' % (rel or release(), major))


def shown_path(major):
    '''The file's path as the repository names it.'''
    return os.path.relpath(path(major), os.path.join(HERE, '..', '..'))


def failed(error):
    '''The value of a cell whose step failed: never an expectation.'''
    return {'failed': '%s: %s' % (type(error).__name__, error) if isinstance(error, BaseException) else str(error)}


def is_failed(value):
    return isinstance(value, dict) and set(value) == {'failed'}


def load(major):
    p = path(major)
    if not os.path.exists(p):
        raise AssertionError(
            'no expected behaviour for this release and Qt %d: %s is missing. Create it with scripts/compare.sh '
            '(it runs every dialog kind and writes the file from what they did), then review it and commit it.'
            % (major, shown_path(major)))
    with open(p, encoding='utf-8') as f:
        return json.load(f)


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


def rewrite(major, sections, rel=None):
    '''Writes the file for this release from observed sections ({kind:
    {test: {field: value}}}). A failed cell keeps the value the file had
    (a failure is no expectation); returns the cells kept that way.'''
    p = path(major, rel)
    old = {}
    if os.path.exists(p):
        with open(p, encoding='utf-8') as f:
            old = json.load(f)
    out, kept = {}, []
    for kind, section in sections.items():
        now = cells(section)
        failed_cells = [c for c, v in now.items() if is_failed(v)]
        # A run with a failed step did not see what came after it: its
        # section keeps the old values of every cell it did not observe.
        merged = dict(cells(old.get(kind, {}))) if failed_cells else {}
        merged.update({c: v for c, v in now.items() if not is_failed(v)})
        kept += ['%s / %s / %s' % (kind, t, f) for t, f in sorted(set(merged) - set(now) | set(failed_cells))
                 if (t, f) in merged]
        for (test, field), value in merged.items():
            out.setdefault(kind, {}).setdefault(test, {})[field] = value
    for kind in old:
        if kind not in out:  # a kind that did not run at all this time
            out[kind] = old[kind]
            kept.append('%s (did not run)' % kind)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, 'w', encoding='utf-8') as f:
        f.write(dumps(out))
    return kept


def check(testcase, major, section, observed, results):
    '''Fails testcase with every difference from the expected file, and
    keeps them in results for the page.'''
    try:
        diffs = compare(major, section, observed)
    except AssertionError as e:  # no expected file, or no section for this kind
        results['differences'] = [str(e)]
        raise
    results['differences'] = diffs
    if diffs:
        testcase.fail('observed behaviour differs from %s:\n  %s' % (shown_path(major), '\n  '.join(diffs)))
