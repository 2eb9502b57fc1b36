#!/usr/bin/python3
'''The dialog kinds: one private session each, with the platform theme the
harness runs under and how the portal comes to be on its bus. The one list
that CMake (tests/CMakeLists.txt), scripts/compare.sh, scripts/comparison.py
and the tests read.

usage: kinds.py QT_MAJOR   prints the kinds that exist for that Qt, one a line
       kinds.py --sandboxed  prints the sandboxed kinds (Qt 6) this release has
       kinds.py --packages   prints the packages of the kinds this release has
                             that only some releases carry, and the platform
                             theme packages it has for each Qt'''
import glob
import os
import subprocess
import sys

# theme: QT_QPA_PLATFORMTHEME. desktop: XDG_CURRENT_DESKTOP on the bus (the
# portal picks its backend by it). portal: activated before the harness
# starts. backend: the portal backend pinned for the desktop, where it is
# not the desktop's usual one (session.BACKENDS). services: False for a bus that can activate nothing. late: the
# portal and its GTK backend started by hand once the harness is up.
# packages: what the kind needs, per Qt major. heading: the page's column. summary: its row at the page's top.
# packaged: a package only some releases carry; without it the release has no such kind.
# pending: new, so run only with FDT_PENDING=1 (see pending()) until the expected file holds it.
# plugin: per Qt major, the packages that may hold the platform theme, in
# order: the first the release builds for that Qt is the one (see Plugin);
# with none, the release has no such kind for that Qt. also: what the kind
# needs beside it.
KINDS = {
    'qt': dict(theme='', heading="toolkit's own", packages={}),
    # GVfs's backends wherever a GIO program shows the dialog: its sidebar
    # lists what GIO knows (see portal-gnome), so their absence is named.
    'gtk-theme': dict(theme='gtk3', heading='GTK theme',
                      packages={6: ['qt6-gtk-platformtheme', 'gvfs-backends'], 5: ['qt5-gtk-platformtheme', 'gvfs-backends']}),
    # Plasma's theme for Qt 5 is plasma5-integration where the release
    # builds one, else plasma-integration where that is built for Qt 5.
    'kde-theme': dict(theme='kde', heading='KDE theme',
                      plugin={6: ['plasma-integration'], 5: ['plasma5-integration', 'plasma-integration']}),
    # Likewise LXQt's: lxqt-qt5plugin beside a Qt 6 lxqt-qtplugin.
    'lxqt-theme': dict(theme='lxqt', heading='LXQt theme', also=['gvfs-backends'],
                       plugin={6: ['lxqt-qtplugin'], 5: ['lxqt-qt5plugin', 'lxqt-qtplugin']}),
    'portal-gtk': dict(theme='xdgdesktopportal', desktop='GNOME', portal=True, heading='portal + GTK',
                       packages={6: ['xdg-desktop-portal', 'xdg-desktop-portal-gtk', 'qt6-xdgdesktopportal-platformtheme'],
                                 5: ['xdg-desktop-portal', 'xdg-desktop-portal-gtk', 'qt5-xdgdesktopportal-platformtheme']}),
    'portal-kde': dict(theme='xdgdesktopportal', desktop='KDE', portal=True, heading='portal + KDE',
                       packages={6: ['xdg-desktop-portal', 'xdg-desktop-portal-kde', 'qt6-xdgdesktopportal-platformtheme'],
                                 5: ['xdg-desktop-portal', 'xdg-desktop-portal-kde', 'qt5-xdgdesktopportal-platformtheme']}),
    # GNOME's own backend, whose chooser is GTK 4's. GVfs's backends as on
    # any GNOME desktop: without recent://, GTK 4.8's sidebar has no
    # "Recent" place yet when the chooser opens there, and none is selected.
    'portal-gnome': dict(theme='xdgdesktopportal', desktop='GNOME', backend='gnome', portal=True,
                         heading='portal + GNOME',
                         packages={6: ['xdg-desktop-portal', 'xdg-desktop-portal-gnome', 'gvfs-backends',
                                       'qt6-xdgdesktopportal-platformtheme'],
                                   5: ['xdg-desktop-portal', 'xdg-desktop-portal-gnome', 'gvfs-backends',
                                       'qt5-xdgdesktopportal-platformtheme']}),
    # LXQt's own backend, whose chooser is libfm-qt's, in the backend's process.
    'portal-lxqt': dict(theme='xdgdesktopportal', desktop='LXQt', backend='lxqt', portal=True,
                        heading='portal + LXQt', packaged='xdg-desktop-portal-lxqt',
                        summary='LXQt, portal theme set (`xdgdesktopportal`): its portal\'s LXQt backend',
                        packages={6: ['xdg-desktop-portal', 'xdg-desktop-portal-lxqt',
                                      'qt6-xdgdesktopportal-platformtheme'],
                                  5: ['xdg-desktop-portal', 'xdg-desktop-portal-lxqt',
                                      'qt5-xdgdesktopportal-platformtheme']}),
    'no-portal': dict(theme='xdgdesktopportal', services=False, heading='no portal',
                      summary='any desktop, portal theme set (`xdgdesktopportal`) and no portal running',
                      packages={6: ['qt6-xdgdesktopportal-platformtheme'], 5: ['qt5-xdgdesktopportal-platformtheme']}),
    # The portal up with no backend at all, so no chooser: what a desktop
    # whose portal lacks one gives a program set to use the portal.
    'portal-no-chooser': dict(theme='xdgdesktopportal', desktop='GNOME', backend='none', portal=True,
                              heading='portal, no chooser', pending=True,
                              summary='portal theme set (`xdgdesktopportal`), a portal with no file chooser',
                              packages={6: ['xdg-desktop-portal', 'qt6-xdgdesktopportal-platformtheme'],
                                        5: ['xdg-desktop-portal', 'qt5-xdgdesktopportal-platformtheme']}),
    'late-portal': dict(theme='xdgdesktopportal', desktop='GNOME', services=False, late=True,
                        heading='portal started later',
                        packages={6: ['xdg-desktop-portal', 'xdg-desktop-portal-gtk',
                                      'qt6-xdgdesktopportal-platformtheme'],
                                  5: ['xdg-desktop-portal', 'xdg-desktop-portal-gtk',
                                      'qt5-xdgdesktopportal-platformtheme']}),
}

# The harness sandboxed, as the Flatpak of scripts/flatpak.sh (Qt 6): a
# sandboxed Qt always asks the portal, whatever the desktop, so one kind a
# backend. access: also run with folder access given (read-only, then
# read-write), and pressed at once after start-up.
SANDBOXED = {
    'sandbox-gtk': dict(desktop='GNOME', heading='sandboxed, portal + GTK', access=True,
                        summary="sandboxed (Flatpak), the portal's GTK backend",
                        packages=['xdg-desktop-portal-gtk']),
    'sandbox-kde': dict(desktop='KDE', heading='sandboxed, portal + KDE', packages=['xdg-desktop-portal-kde'],
                        summary="sandboxed (Flatpak), the portal's KDE backend"),
    'sandbox-gnome': dict(desktop='GNOME', backend='gnome', heading='sandboxed, portal + GNOME',
                          summary="sandboxed (Flatpak), the portal's GNOME backend",
                          packages=['xdg-desktop-portal-gnome', 'gvfs-backends']),
    'sandbox-lxqt': dict(desktop='LXQt', backend='lxqt', heading='sandboxed, portal + LXQt',
                         summary="sandboxed (Flatpak), the portal's LXQt backend",
                         packages=['xdg-desktop-portal-lxqt'], packaged='xdg-desktop-portal-lxqt'),
}

# The library that tells which Qt a package is built for (a prefix: the
# 64-bit time transition renamed libqt5core5a to libqt5core5t64).
QT_CORE = {6: 'libqt6core6', 5: 'libqt5core5'}


def package_depends(package):
    '''The Depends line of an installed package, else of the release's.'''
    out = subprocess.run(['dpkg-query', '-W', '-f=${Depends}', package], capture_output=True, text=True)
    if out.returncode == 0 and out.stdout.strip():
        return out.stdout
    out = subprocess.run(['apt-cache', 'show', '--no-all-versions', package], capture_output=True, text=True)
    return next((line for line in out.stdout.splitlines() if line.startswith('Depends:')), '')


def known(package):
    '''Whether the release carries the package: installed, or in apt's
    lists. None when apt has no lists (before a first apt-get update),
    which tells nothing.'''
    if 'install ok installed' in subprocess.run(['dpkg-query', '-W', '-f=${Status}', package],
                                                capture_output=True, text=True).stdout:
        return True
    if subprocess.run(['apt-cache', 'show', '--no-all-versions', package],
                      capture_output=True, text=True).stdout.strip():
        return True
    lists = subprocess.run(['apt-config', 'shell', 'd', 'Dir::State::Lists/d'], capture_output=True, text=True)
    folder = lists.stdout.strip().partition('=')[2].strip("'") or '/var/lib/apt/lists/'
    return False if glob.glob(os.path.join(folder, '*_Packages*')) else None


def built_for_other(package, major):
    ''''built for Qt N only' when the package's Depends name the other
    Qt's core and not this one's, else None (also when they name none).'''
    depends = package_depends(package)
    if QT_CORE[major] in depends or not any(lib in depends for lib in QT_CORE.values()):
        return None
    return 'built for Qt %d only' % next(m for m in QT_CORE if m != major)


def plugin(kind, major):
    '''(package, None): the package that gives the kind's platform theme to
    that Qt here; (None, why) when none does, each candidate named. A
    candidate whose presence cannot be told (apt has no lists) is taken
    when no other fits, so that a test fails naming it instead of the kind
    vanishing.'''
    why, untold = [], []
    for package in KINDS[kind]['plugin'].get(major, []):
        there = known(package)
        if there is None:
            untold.append(package)
            continue
        unfit = 'not in the release' if there is False else built_for_other(package, major)
        if unfit is None:
            return package, None
        why.append('%s is %s' % (package, unfit))
    if untold:
        return untold[0], None
    return None, '; '.join(why) or 'no package holds it for Qt %d' % major


class Plugin(dict):
    '''A kind's packages per Qt major, its platform theme's package
    chosen from the release's when first asked for.'''

    def __init__(self, kind):
        super().__init__()
        self.kind = kind

    def __missing__(self, major):
        package, why = plugin(self.kind, major)
        if package is None:
            # Run anyway, the kind would record Qt's own dialog as its own.
            raise AssertionError('no %s for Qt %d here: %s' % (self.kind, major, why))
        self[major] = [package] + KINDS[self.kind].get('also', [])
        return self[major]

    def get(self, major, default=None):
        return self[major] if major in KINDS[self.kind]['plugin'] else default


for _kind, _cfg in KINDS.items():
    if 'plugin' in _cfg:
        _cfg['packages'] = Plugin(_kind)


def absent(kind, major=6):
    '''Why the release has no such kind for this Qt, or None when it has.
    When it cannot be told (package neither installed nor known), the kind
    counts as there, so that its test fails naming the package instead of
    vanishing.'''
    cfg = KINDS.get(kind) or SANDBOXED[kind]
    if cfg.get('packaged') and known(cfg['packaged']) is False:
        return 'the release has no package %s' % cfg['packaged']
    if 'plugin' not in cfg:
        return None
    return plugin(kind, major)[1]


def pending():
    '''Whether to run what the expected files do not hold yet (FDT_PENDING=1):
    a recording that is to bring it in. Once accepted, it runs anyway.'''
    return os.environ.get('FDT_PENDING') == '1'


def kinds(major):
    import expected
    return [k for k in KINDS if absent(k, major) is None
            and (not KINDS[k].get('pending') or pending() or expected.holds(major, k))]


def sandboxed():
    return [k for k in SANDBOXED if absent(k) is None]


def packages():
    '''The packages of the kinds that only some releases carry, where this
    one does, and the platform themes it has for each Qt.'''
    out = {cfg['packaged'] for cfg in list(KINDS.values()) + list(SANDBOXED.values())
           if cfg.get('packaged') and known(cfg['packaged'])}
    for kind, cfg in KINDS.items():
        for major in cfg.get('plugin', {}):
            package, _ = plugin(kind, major)
            if package and known(package):
                out.add(package)
    return sorted(out)


if __name__ == '__main__':
    if sys.argv[1:] == ['--sandboxed']:
        print('\n'.join(sandboxed()))
    elif sys.argv[1:] == ['--packages']:
        print('\n'.join(packages()))
    else:
        print('\n'.join(kinds(int(sys.argv[1]))))
