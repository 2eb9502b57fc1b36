#!/usr/bin/python3
'''The desktops a Qt program meets, and what each of them installs that
decides its file dialog: Qt platform themes, portal backends that offer a
file chooser, the portal itself and the portal's configuration files.

What a desktop installs is read from its Debian task package with apt's
simulated install, and what each package holds from the archive's Contents
index: nothing of it is typed here. What is typed is how each
desktop's session starts programs: the variables its session scripts and
display manager set, each with where it comes from.

Run as root in a release root (scripts/desktops.sh), never on a machine
whose packages matter:

usage: desktops.py names                  the desktops, one a line
       desktops.py index INDEX.json       the archive's packages holding the files that decide the dialog
       desktops.py plan DESKTOP INDEX.json OUT.json   what to install and place for it
       desktops.py apply OUT.json         places its files, once apt installed its packages'''
import glob
import gzip
import json
import os
import re
import subprocess
import sys
import tempfile

PORTALS = '/usr/share/xdg-desktop-portal'
THEMES = re.compile(r'^/usr/lib/[^/]+/qt[56]/plugins/platformthemes/')
PORTAL_FILES = re.compile(r'^/usr/share/xdg-desktop-portal/(portals/[^/]+\.portal|[^/]+-portals\.conf|portals\.conf)$')

# name: (the page's row, the package that installs it, the variables its
# session sets). The variables: DESKTOP_SESSION is the session file's
# name, as the display managers set it, and so is XDG_SESSION_DESKTOP but
# where the session program sets its own (Plasma's "KDE");
# XDG_CURRENT_DESKTOP its DesktopNames, or what its session program sets;
# XDG_SESSION_TYPE logind's, for the X11 session run here.
DESKTOPS = {
    'gnome': ('GNOME', 'task-gnome-desktop',
              {'XDG_CURRENT_DESKTOP': 'GNOME', 'XDG_SESSION_DESKTOP': 'gnome', 'DESKTOP_SESSION': 'gnome'}),
    # startplasma sets KDE_FULL_SESSION and KDE_SESSION_VERSION (Plasma's
    # major version, added from the package below); the session file is
    # plasma.desktop on Plasma 5, plasmax11.desktop on 6.
    'plasma': ('KDE Plasma', 'task-kde-desktop',
               {'XDG_CURRENT_DESKTOP': 'KDE', 'XDG_SESSION_DESKTOP': 'KDE', 'KDE_FULL_SESSION': 'true'}),
    # startlxqt exports the platform theme and the desktop's name.
    'lxqt': ('LXQt', 'task-lxqt-desktop',
             {'XDG_CURRENT_DESKTOP': 'LXQt', 'XDG_SESSION_DESKTOP': 'lxqt', 'DESKTOP_SESSION': 'lxqt',
              'QT_QPA_PLATFORMTHEME': 'lxqt', 'QT_PLATFORM_PLUGIN': 'lxqt'}),
    'xfce': ('Xfce', 'task-xfce-desktop',
             {'XDG_CURRENT_DESKTOP': 'XFCE', 'XDG_SESSION_DESKTOP': 'xfce', 'DESKTOP_SESSION': 'xfce'}),
    # cinnamon.desktop names no desktop; cinnamon-session sets it.
    'cinnamon': ('Cinnamon', 'task-cinnamon-desktop',
                 {'XDG_CURRENT_DESKTOP': 'X-Cinnamon', 'XDG_SESSION_DESKTOP': 'cinnamon',
                  'DESKTOP_SESSION': 'cinnamon'}),
    'mate': ('MATE', 'task-mate-desktop',
             {'XDG_CURRENT_DESKTOP': 'MATE', 'XDG_SESSION_DESKTOP': 'mate', 'DESKTOP_SESSION': 'mate'}),
    # A window manager alone: openbox.desktop names no desktop.
    'openbox': ('a bare window manager (Openbox)', 'openbox',
                {'XDG_SESSION_DESKTOP': 'openbox', 'DESKTOP_SESSION': 'openbox'}),
}


def simulated_install(package):
    '''{package: version} that installing package here would bring in,
    with its recommends, as tasksel installs a task.'''
    out = subprocess.run(['apt-get', 'install', '-s', '-q', package], capture_output=True, text=True,
                         env=dict(os.environ, LANG='C'))
    if out.returncode != 0:
        raise RuntimeError('apt-get install -s %s: %s' % (package, out.stderr.strip() or out.stdout[-500:]))
    return installs(out.stdout)


def installs(simulation):
    '''{package: version} of apt-get's "Inst" lines: "Inst NAME[:ARCH]
    [[OLD VERSION]] (VERSION SUITES [ARCH])".'''
    found = {}
    for line in simulation.splitlines():
        m = re.match(r'^Inst (\S+) (?:\[\S+\] )?\((\S+)', line)
        if m:
            found[m.group(1).split(':')[0]] = m.group(2)
    return found


def contents_urls():
    '''The Contents indexes beside the Packages indexes apt reads here:
    one per suite and component, for this architecture and "all".'''
    out = subprocess.run(['apt-get', 'indextargets', '--format', '$(URI)', 'Created-By: Packages'],
                         capture_output=True, text=True, check=True)
    urls = set()
    for uri in out.stdout.split():
        m = re.match(r'^(.*/dists/[^/]+/[^/]+)/binary-([^/]+)/Packages', uri)
        if m:
            urls |= {'%s/Contents-%s.gz' % (m.group(1), m.group(2)), '%s/Contents-all.gz' % m.group(1)}
    return sorted(urls)


def index(out_file):
    '''{path: [packages]} of every path in the archive's Contents indexes
    that THEMES or PORTAL_FILES matches. Fetched by apt's own downloader,
    without apt-file: a mirror whose Contents lag its Release file (apt
    then refuses them) still tells which packages hold these paths.'''
    found, fetched = {}, []
    with tempfile.TemporaryDirectory() as folder:
        for i, url in enumerate(contents_urls()):
            dest = os.path.join(folder, '%d.gz' % i)
            got = subprocess.run(['/usr/lib/apt/apt-helper', 'download-file', url, dest], capture_output=True,
                                 text=True)
            if got.returncode != 0:
                # The release's own indexes are needed; an updates or
                # security suite may have none.
                if re.search(r'/dists/[^/-]+/main/', url):
                    raise RuntimeError('the Contents index %s could not be fetched: %s'
                                       % (url, (got.stderr or got.stdout).strip()))
                continue
            fetched.append(url)
            with gzip.open(dest, 'rt', encoding='utf-8', errors='replace') as f:
                for line in f:
                    path, _, where = line.rstrip('\n').rpartition(' ')
                    path = '/' + path.strip()
                    if THEMES.match(path) or PORTAL_FILES.match(path):
                        found.setdefault(path, set()).update(w.rsplit('/', 1)[-1] for w in where.split(','))
    if not any(THEMES.match(p) for p in found):
        raise RuntimeError('the Contents indexes %s name no Qt platform theme at all' % fetched)
    with open(out_file, 'w', encoding='utf-8') as f:
        json.dump({'fetched': fetched, 'paths': {p: sorted(v) for p, v in sorted(found.items())}}, f, indent=1)


def holding(index_data, paths):
    '''{package: [its paths]} of the packages holding a path that paths (a
    compiled pattern) matches.'''
    found = {}
    for path, packages in index_data['paths'].items():
        if paths.match(path):
            for package in packages:
                found.setdefault(package, []).append(path)
    return found


def unpacked(packages, folder):
    '''The packages' files, unpacked from their .debs into folder/PACKAGE.'''
    subprocess.run(['apt-get', 'download', '-q', *packages], cwd=folder, check=True, capture_output=True)
    for package in packages:
        deb = glob.glob(os.path.join(folder, '%s_*.deb' % package))
        if len(deb) != 1:
            raise RuntimeError('no single .deb of %s in %s' % (package, folder))
        subprocess.run(['dpkg-deb', '-x', deb[0], os.path.join(folder, package)], check=True)


def installed(packages):
    '''{package: version} of those packages that are installed here.'''
    out = subprocess.run(['dpkg-query', '-W', '-f=${db:Status-Abbrev} ${Package} ${Version}\n', *packages],
                         capture_output=True, text=True)
    return {f[1]: f[2] for f in (line.split() for line in out.stdout.splitlines()) if f and f[0] == 'ii'}


def reverse_recommends(package):
    '''The installed packages that recommend package.'''
    out = subprocess.run(['apt-cache', 'rdepends', '--installed', '--no-depends', '--no-suggests', '--no-conflicts',
                          '--no-breaks', '--no-replaces', '--no-enhances', package], capture_output=True, text=True)
    lines = out.stdout.splitlines()
    # "PACKAGE", "Reverse Depends:", then one indented name a line.
    return sorted({line.strip().lstrip('|') for line in lines[2:] if line.startswith(' ')})


def interfaces(portal_file):
    with open(portal_file, encoding='utf-8') as f:
        for line in f:
            if line.startswith('Interfaces='):
                return [i for i in line.strip().split('=', 1)[1].split(';') if i]
    return []


def plan(name, index_file):
    '''What the desktop brings that decides a Qt program's file dialog:
    install: the packages to install (its platform themes, the portal,
    its backends that offer a file chooser); place: the portal's
    configuration files, copied from the packages that ship them
    ({path: package}), without the rest of those packages (a session or
    a shell, which the dialog never meets); variables: the session's.'''
    row, task, variables = DESKTOPS[name]
    brought = simulated_install(task)
    with open(index_file, encoding='utf-8') as f:
        index_data = json.load(f)
    theme_packages, portal_packages = holding(index_data, THEMES), holding(index_data, PORTAL_FILES)
    # Already here, before the desktop, with Qt and the harness's tools as
    # apt installs them (with their recommends), and what asked for each.
    present = installed(sorted(set(theme_packages) | set(portal_packages)))
    wanted_by = {p: reverse_recommends(p) for p in present}
    themes = {p: v for p, v in theme_packages.items() if p in brought}
    portal_files = {p: v for p, v in portal_packages.items() if p in brought}
    install, place, backends = sorted(themes), {}, {}
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)  # apt's download user reads there (it downloads as root then)
        if portal_files:
            unpacked(sorted(portal_files), folder)
        for package, paths in sorted(portal_files.items()):
            for path in paths:
                here = os.path.join(folder, package) + path
                if path.endswith('.portal'):
                    offered = interfaces(here)
                    backends[os.path.basename(path)] = {'package': package, 'interfaces': offered}
                    if 'org.freedesktop.impl.portal.FileChooser' in offered and package not in install:
                        install.append(package)
                else:
                    with open(here, encoding='utf-8') as f:
                        place[path] = {'package': package, 'text': f.read()}
    if 'xdg-desktop-portal' in brought:
        install.append('xdg-desktop-portal')
    if name == 'plasma':
        workspace = brought.get('plasma-workspace')
        if not workspace:
            raise RuntimeError('%s brings no plasma-workspace: no Plasma version to give KDE_SESSION_VERSION' % task)
        variables = dict(variables, KDE_SESSION_VERSION=workspace.split(':')[-1].split('.')[0],
                         DESKTOP_SESSION='plasma' if workspace.split(':')[-1].startswith('5.') else 'plasmax11')
    return {'desktop': name, 'row': row, 'task': task, 'task packages': len(brought), 'present': present,
            'present because': wanted_by,
            'install': sorted(set(install)), 'versions': {p: brought[p] for p in sorted(set(install))},
            'place': place, 'backends': backends, 'variables': dict(variables, XDG_SESSION_TYPE='x11')}


def apply(plan_file):
    '''Places the plan's portal configuration files (the packages are
    installed by apt, before this).'''
    with open(plan_file, encoding='utf-8') as f:
        p = json.load(f)
    for path, what in p['place'].items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(what['text'])
    missing = [pkg for pkg in p['install'] if subprocess.run(
        ['dpkg-query', '-W', '-f=${Status}', pkg], capture_output=True, text=True).stdout != 'install ok installed']
    if missing:
        raise RuntimeError('not installed: ' + ' '.join(missing))


if __name__ == '__main__':
    if sys.argv[1:] == ['names']:
        print('\n'.join(DESKTOPS))
    elif len(sys.argv) == 3 and sys.argv[1] == 'index':
        index(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == 'plan':
        with open(sys.argv[4], 'w', encoding='utf-8') as out:
            json.dump(plan(sys.argv[2], sys.argv[3]), out, indent=1, ensure_ascii=False)
    elif len(sys.argv) == 3 and sys.argv[1] == 'apply':
        apply(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
