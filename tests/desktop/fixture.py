'''The tests' fixture folder, the file-type entries whose files are read
and the files picked: one copy for every test that drives a dialog.'''
import os
import shlex
import unicodedata

# Names that tell the filters apart: case, an exact name, no extension, the
# last pattern of an entry (before the space ahead of its parenthesis) and a
# pattern of one entry only.
FILES = ['a.nmr', 'B.NMR', '2rr', 'plain', 's.mat', 'y.ft4']

# Shown or not: a dialog's choice.
HIDDEN = '.x.nmr'

# A second folder, for the names that upset some views (KDE's lists two
# names shown alike twice each, and under the wrong entries): the filter
# observations stay clean in the first.
ODD = 'odd'

# A link to a spectrum in a folder beside it: whether a dialog returns the
# link or the file it points to.
LINK = 'link.nmr'
TARGET = os.path.join('..', 'elsewhere', 't.nmr')

# Linux names are bytes: two that are not UTF-8 and differ only in the
# invalid byte. Each file holds its own name, so that a returned path can be
# told to open one of them.
UNDECODABLE = [b'caf\xe9.nmr', b'caf\xe8.nmr']
UNDECODABLE_SHOWN_AS = 'caf'  # what every dialog's row for them starts with

# A third folder, of names a dialog may show or hand back changed: a space,
# a letter outside ASCII, a right-to-left override and a zero width space.
# Each with the text the harness's log shows for it (the last two as its
# marks), which is how a returned name is read.
AWKWARD_FOLDER = 'awkward'
AWKWARD = {'peak list.nmr': 'peak list.nmr', 'Donn\u00e9es.nmr': 'Donn\u00e9es.nmr',
           '\u202eevil.nmr': '<U+202E>evil.nmr', 'a\u200bb.nmr': 'a<U+200B>b.nmr'}

# The entries read, by their name before the parenthesis: the first, the
# Bruker entry (exact names), "NNR Pipe Spectrum" (y.ft4 matches only its
# last pattern, before the space) and the catch-all, last.
ENTRIES = ['Spectrum', 'Bruker Spectrum', 'NNR Pipe Spectrum', 'All Formats']
ALL = 'All Formats'

# In this order, which is neither the folder's nor a sorted one, so that the
# order the log shows tells whose order it is.
PICK = ['s.mat', 'B.NMR', 'y.ft4']


def entry_label(entry):
    '''How the tests name a file-type entry, in a filter and in every
    dialog alike: the text before its first parenthesis (Qt's GTK theme
    shows no more of a name), stripped.'''
    return entry.split('(')[0].strip()


def entry_patterns(entry):
    if '(' not in entry:
        return entry.split()
    return entry[entry.rfind('(') + 1:].rstrip().rstrip(')').split()


# Another filter, and a folder of other names, for scripts/compare.sh
# --filter STRING --files "NAMES…": every entry is read, each coming from
# the entry that lists everything when there is one.
OWN_FILTER = os.environ.get('FDT_FILTER')
if OWN_FILTER is not None:
    FILES = shlex.split(os.environ.get('FDT_FILES', ''))
    ENTRIES = [entry_label(e) for e in OWN_FILTER.split(';;')]
    ALL = next((entry_label(e) for e in OWN_FILTER.split(';;') if {'*', '*.*'} & set(entry_patterns(e))), None)
    PICK = FILES[:3]


def picks(number):
    '''Test 5 chooses one file, the others three.'''
    return PICK[:1] if number == 5 else PICK


def readable(name):
    '''A name as the page writes it: invalid bytes (or their surrogate
    escapes) as \\xNN.'''
    if isinstance(name, str):
        name = name.encode('utf-8', 'surrogateescape')
    return name.decode('utf-8', 'backslashreplace')


def odd_names():
    '''The second folder's entries, as the page writes them.'''
    return [LINK] + [readable(n) for n in UNDECODABLE]


# The folder a program names as its dialogs' start (--directory): neither
# HOME nor the fixture, as the folder a program used last; one file in it.
GIVEN_FOLDER, GIVEN_FILE = 'last used', 'peak list 1.nmr'


def make_given(parent):
    folder = os.path.join(parent, GIVEN_FOLDER)
    os.makedirs(folder)
    open(os.path.join(folder, GIVEN_FILE), 'w').close()
    return folder


def make(parent):
    '''The fixture folder; the second one beside it.'''
    folder = os.path.join(parent, 'spectra')
    os.makedirs(folder)
    for name in FILES + [HIDDEN]:
        open(os.path.join(folder, name), 'w').close()
    odd = os.path.join(parent, ODD)
    os.makedirs(odd)
    target = os.path.normpath(os.path.join(odd, TARGET))
    os.makedirs(os.path.dirname(target))
    open(target, 'w').close()
    os.symlink(TARGET, os.path.join(odd, LINK))
    for name in UNDECODABLE:
        with open(os.path.join(os.fsencode(odd), name), 'wb') as f:
            f.write(name)
    awkward = os.path.join(parent, AWKWARD_FOLDER)
    os.makedirs(awkward)
    for name in AWKWARD:
        open(os.path.join(awkward, name), 'w').close()
    return folder


def visible(name):
    '''A name without its format characters (direction, zero width), as a
    dialog may show it: how a row is matched to its file.'''
    return ''.join(c for c in unicodedata.normalize('NFC', name) if unicodedata.category(c) != 'Cf')


def opens(path):
    '''Which fixture file a returned path opens: a byte name as the page
    writes it, or why none. The path is the log's text, written to the file
    system as UTF-8 (a U+FFFD goes as its three bytes, as Qt would write it).'''
    try:
        with open(path.encode('utf-8', 'surrogatepass'), 'rb') as f:
            content = f.read()
    except OSError as e:
        return 'no: %s' % (e.strerror or e)
    return readable(content) if content in UNDECODABLE else 'another file'
