'''The tests' fixture folder, the file-type entries whose files are read
and the files picked: one copy for every test that drives a dialog.'''
import os

# Names that tell the filters apart: case, an exact name, no extension, the
# last pattern of an entry (before the space ahead of its parenthesis) and a
# pattern of one entry only.
FILES = ['a.nmr', 'B.NMR', '2rr', 'plain', 's.mat', 'y.ft4']

# The entries read, by their name before the parenthesis: the first, the
# Bruker entry (exact names), "NNR Pipe Spectrum" (y.ft4 matches only its
# last pattern, before the space) and the catch-all, last.
ENTRIES = ['Spectrum', 'Bruker Spectrum', 'NNR Pipe Spectrum', 'All Formats']
ALL = 'All Formats'

# In this order, which is neither the folder's nor a sorted one, so that the
# order the log shows tells whose order it is.
PICK = ['s.mat', 'B.NMR', 'y.ft4']


def picks(number):
    '''Test 5 chooses one file, the others three.'''
    return PICK[:1] if number == 5 else PICK


def make(parent):
    folder = os.path.join(parent, 'spectra')
    os.makedirs(folder)
    for name in FILES:
        open(os.path.join(folder, name), 'w').close()
    return folder
