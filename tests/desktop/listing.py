'''Whether a dialog's process has read a folder to its end, seen from
outside: strace attached to the processes that may show the dialog, from
before the press that opens it. No dialog here says itself when it has
listed a folder, and an empty view is believed only on this evidence.

The evidence, for one process: an openat of exactly that folder returning
fd N, then getdents64(N, ...) = 0 (the directory's end), before a close(N).
strace -f names each line by its thread: a thread counts as the process's
when it was there at the attach, or was made by one of its threads with
CLONE_THREAD (a child process, forked or spawned, is another process).

Layers: reading strace's lines into calls (calls), the evidence in a list
of calls (read_to_end), and the tracer itself (Trace).'''
import collections
import os
import re
import subprocess
import tempfile
import time

from session import BACKEND_NAME, STEP_TIMEOUT, bus_name_pid, require_packages, stop, wait_until

# --- strace's lines --------------------------------------------------------------

LINE = re.compile(r'^(?P<tid>\d+)\s+(?P<body>.*)$')
UNFINISHED = ' <unfinished ...>'
RESUMED = re.compile(r'^<\.\.\. (?P<name>\w+) resumed>(?P<rest>.*)$')
CALL = re.compile(r'^(?P<name>\w+)\((?P<args>.*)$')
# The result closes the line; greedy, so that a ") = " inside a quoted
# path is not taken for it.
RESULT = re.compile(r'^(?P<args>.*)\)\s+= (?P<result>-?\d+|\?)(?: .*)?$')
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')
ESCAPE = re.compile(rb'\\(x[0-9a-fA-F]{2}|[0-7]{1,3}|.)')
NAMED = {b'n': b'\n', b't': b'\t', b'r': b'\r', b'v': b'\v', b'f': b'\f', b'\\': b'\\', b'"': b'"'}
FORKS = ('clone', 'clone3', 'fork', 'vfork')

# One system call once it returned: its thread, name, arguments as strace
# wrote them, result (None: strace never saw it return, "?": unknown), and
# the positions of its first and last lines in the trace.
Call = collections.namedtuple('Call', 'tid name args result entered returned')


def unquote(text):
    '''A string as strace quotes it (octal or hex escapes for bytes it
    cannot print, C's for the rest): its bytes.'''
    def one(m):
        code = m.group(1)
        if code[:1] == b'x' and len(code) == 3:
            return bytes([int(code[1:], 16)])
        if code[:1].isdigit():
            return bytes([int(code, 8)])
        return NAMED.get(code, code)
    return ESCAPE.sub(one, text.encode('latin-1') if isinstance(text, str) else text)


def complete(tid, name, text, entered, returned):
    m = RESULT.match(text)
    if m is None:
        return Call(tid, name, text, None, entered, returned)
    result = m.group('result')
    return Call(tid, name, m.group('args'), result if result == '?' else int(result), entered, returned)


def ptrace_limit(path='/proc/sys/kernel/yama/ptrace_scope'):
    '''Why an ordinary account may not attach strace to a process that is
    not its descendant (the harness, a portal backend), where the kernel
    says.'''
    try:
        with open(path) as f:
            scope = int(f.read())
    except (OSError, ValueError):
        return ''
    if scope == 0:
        return ''
    return ('; kernel.yama.ptrace_scope is %d, so an ordinary account traces only its own descendants, and '
            'strace attaches here from beside the processes (sysctl kernel.yama.ptrace_scope=0 lets it)' % scope)


class Reader:
    '''strace -f's lines, fed as they come, into calls: a call another
    thread's line cut in two ("<unfinished ...>", then "<... NAME
    resumed>") is paired by its thread. Lines of no call (signals, exits)
    are passed over.'''

    def __init__(self):
        self.calls = []
        self.pending = {}  # tid: (name, arguments so far, position)
        self.position = 0

    def feed(self, line):
        self.position += 1
        m = LINE.match(line.rstrip('\n'))
        if m is None:
            return
        tid, body = int(m.group('tid')), m.group('body')
        resumed = RESUMED.match(body)
        if resumed:
            name, start = resumed.group('name'), self.pending.pop(tid, None)
            if start is None or start[0] != name:
                return  # begun before the attach
            rest = resumed.group('rest')
            if rest.endswith(UNFINISHED):  # cut again (the tracer detached)
                return
            self.calls.append(complete(tid, name, start[1] + rest, start[2], self.position))
            return
        call = CALL.match(body)
        if call is None:
            return
        if body.endswith(UNFINISHED):
            self.pending[tid] = (call.group('name'), call.group('args')[:-len(UNFINISHED)], self.position)
        else:
            self.calls.append(complete(tid, call.group('name'), call.group('args'), self.position, self.position))


def calls(text):
    '''The calls of a whole trace.'''
    reader = Reader()
    for line in text.splitlines():
        reader.feed(line)
    return reader.calls


# --- the evidence -----------------------------------------------------------------

def threads_of(calls_, first):
    '''The threads of the traced process: first (those there at the
    attach) and every thread one of them made with CLONE_THREAD.'''
    made = {c.result: (c.tid, c.name in ('clone', 'clone3') and 'CLONE_THREAD' in c.args)
            for c in calls_ if c.name in FORKS and isinstance(c.result, int) and c.result > 0}
    threads = set(first)
    grown = True
    while grown:
        grown = False
        for tid, (parent, thread) in made.items():
            if thread and parent in threads and tid not in threads:
                threads.add(tid)
                grown = True
    return threads


def fd_of(args):
    try:
        return int(args.split(',', 1)[0])
    except ValueError:
        return None


def read_to_end(calls_, threads, folder):
    '''(True, '') where the calls of these threads read folder (a path)
    to its end: openat of it returning N, then getdents64(N) = 0 before
    close(N). Else (False, how far they got).'''
    wanted = os.fsencode(folder.rstrip('/') or '/')
    events = []  # (position, call): a result counts when it came, a close when it began
    for c in calls_:
        if c.tid in threads and c.name in ('openat', 'getdents64'):
            events.append((c.returned, c))
        elif c.tid in threads and c.name == 'close':
            events.append((c.entered, c))
    open_fds, opened = set(), False
    for _, c in sorted(events, key=lambda e: e[0]):
        if c.name == 'openat':
            if not isinstance(c.result, int) or c.result < 0:
                continue
            path = QUOTED.search(c.args)
            here = path is not None and (unquote(path.group(1)).rstrip(b'/') or b'/') == wanted
            if here:
                open_fds.add(c.result)
                opened = True
            else:
                open_fds.discard(c.result)  # the number reused without a close seen
        elif c.name == 'getdents64':
            if fd_of(c.args) in open_fds and c.result == 0:
                return True, ''
        elif fd_of(c.args) in open_fds:
            open_fds.discard(fd_of(c.args))
    if opened:
        return False, 'it opened %s but was not seen to read it to its end' % folder
    return False, 'it was not seen to open %s' % folder


# --- the tracer -------------------------------------------------------------------

def tracer_of(tid):
    '''The process tracing a thread (0: none); None once it is gone.'''
    try:
        with open('/proc/%d/status' % tid) as f:
            for line in f:
                if line.startswith('TracerPid:'):
                    return int(line.split()[1])
    except OSError:
        return None
    return 0


def tasks(pid):
    try:
        return {int(t) for t in os.listdir('/proc/%d/task' % pid)}
    except OSError:
        return set()


def dialog_processes(session, harness_pid):
    '''The processes that may show the next dialog: the harness, and the
    portal backend where the session has one on its bus now. A program
    started later (Nautilus, which GNOME's backend hands the chooser to)
    is not among them: its listing goes unseen.'''
    pids = [harness_pid]
    if getattr(session, 'backend', None):
        try:
            pids.append(bus_name_pid(session, BACKEND_NAME + session.backend))
        except AssertionError:
            pass  # not on the bus now: one started by the press is not traced
    return pids


class Trace:
    '''strace attached to each process in pids, from start() (which
    returns once every thread of each is traced) to stop(). read_to_end(
    pid, folder): (when the end was first seen, by time.monotonic(), '')
    or (None, why not). Used as a context manager, it stops whatever
    happens.'''

    def __init__(self, pids):
        self.pids = list(dict.fromkeys(pids))
        self.procs, self.readers, self.first, self.files, self.seen = {}, {}, {}, {}, {}
        self.folder = None
        self.stopped = False

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        require_packages('strace')
        self.folder = tempfile.mkdtemp(prefix='fdt-trace-')
        try:
            for pid in self.pids:
                self.attach(pid)
        except BaseException:
            self.stop()
            raise

    def attach(self, pid):
        out, err = (os.path.join(self.folder, '%d.%s' % (pid, e)) for e in ('trace', 'err'))
        with open(err, 'w') as errors:
            proc = subprocess.Popen(['strace', '-f', '-qq', '-e', 'trace=openat,getdents64,close,' + ','.join(FORKS),
                                     '-e', 'signal=none', '-p', str(pid), '-o', out],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors)
        self.procs[pid] = proc

        def attached():
            if proc.poll() is not None:
                with open(err) as f:
                    said = f.read().strip() or 'it said nothing'
                raise AssertionError('strace could not trace process %d (exit status %d): %s%s'
                                     % (pid, proc.returncode, said, ptrace_limit()))
            threads = tasks(pid)
            if not threads:
                raise AssertionError('process %d, to be traced, has ended' % pid)
            return threads if all(tracer_of(t) in (proc.pid, None) for t in threads) else None
        self.first[pid] = wait_until(attached, 'strace to trace every thread of process %d' % pid)
        self.files[pid] = open(out, 'rb')
        self.readers[pid] = Reader()

    def read_to_end(self, pid, folder):
        if self.stopped:
            return None, 'its process is no longer traced'
        if pid not in self.readers:
            return None, ('process %d was not traced from before the press (traced: %s)'
                          % (pid, ', '.join(map(str, self.pids))))
        if (pid, folder) in self.seen:
            return self.seen[pid, folder], ''
        reader, f = self.readers[pid], self.files[pid]
        while True:
            position = f.tell()
            line = f.readline()
            if not line.endswith(b'\n'):
                f.seek(position)  # the rest of it is still being written
                break
            reader.feed(line.decode('latin-1'))  # strace escapes every byte it cannot print
        if self.procs[pid].poll() is not None:
            return None, 'strace, tracing process %d, ended (exit status %d)' % (pid, self.procs[pid].returncode)
        whole, why = read_to_end(reader.calls, threads_of(reader.calls, self.first[pid]), folder)
        if not whole:
            return None, 'process %d: %s' % (pid, why)
        self.seen[pid, folder] = time.monotonic()
        return self.seen[pid, folder], ''

    def stop(self):
        '''Each strace stopped by its own process id; the tracees go on.'''
        self.stopped = True
        for proc in self.procs.values():
            stop(proc, timeout=STEP_TIMEOUT)
        for f in self.files.values():
            f.close()
        if self.folder:
            for name in os.listdir(self.folder):
                os.unlink(os.path.join(self.folder, name))
            os.rmdir(self.folder)
            self.folder = None
