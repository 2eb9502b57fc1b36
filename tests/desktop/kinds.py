#!/usr/bin/python3
'''The dialog kinds: one private session each, with the platform theme the
harness runs under and how the portal comes to be on its bus. The one list
that CMake (tests/CMakeLists.txt), scripts/compare.sh, scripts/comparison.py
and the tests read.

usage: kinds.py QT_MAJOR   prints the kinds that exist for that Qt, one a line
       kinds.py --sandboxed  prints the sandboxed kinds (Qt 6)'''
import subprocess
import sys

# theme: QT_QPA_PLATFORMTHEME. desktop: XDG_CURRENT_DESKTOP on the bus (the
# portal picks its backend by it). portal: activated before the harness
# starts. backend: the portal backend pinned for the desktop, where it is
# not the desktop's usual one (session.BACKENDS). services: False for a bus that can activate nothing. late: the
# portal and its GTK backend started by hand once the harness is up.
# packages: what the kind needs, per Qt major. heading: the page's column. summary: its row at the page's top.
KINDS = {
    'qt': dict(theme='', heading="toolkit's own", packages={}),
    # GVfs's backends wherever a GIO program shows the dialog: its sidebar
    # lists what GIO knows (see portal-gnome), so their absence is named.
    'gtk-theme': dict(theme='gtk3', heading='GTK theme',
                      packages={6: ['qt6-gtk-platformtheme', 'gvfs-backends'], 5: ['qt5-gtk-platformtheme', 'gvfs-backends']}),
    'kde-theme': dict(theme='kde', heading='KDE theme', packages={6: ['plasma-integration'], 5: ['plasma-integration']},
                      # One Qt version only, whichever the release builds it for.
                      qt_of='plasma-integration'),
    'lxqt-theme': dict(theme='lxqt', heading='LXQt theme',
                       packages={6: ['lxqt-qtplugin', 'gvfs-backends'], 5: ['lxqt-qtplugin', 'gvfs-backends']},
                       qt_of='lxqt-qtplugin'),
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
    'no-portal': dict(theme='xdgdesktopportal', services=False, heading='no portal',
                      packages={6: ['qt6-xdgdesktopportal-platformtheme'], 5: ['qt5-xdgdesktopportal-platformtheme']}),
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


def exists(kind, major):
    '''Whether the release has the kind for this Qt. When it cannot be
    told (package neither installed nor known), it counts as there, so that
    its test fails naming the package instead of vanishing.'''
    package = KINDS[kind].get('qt_of')
    if not package:
        return True
    depends = package_depends(package)
    if not depends:
        return True
    if QT_CORE[major] in depends:
        return True
    return not any(lib in depends for lib in QT_CORE.values())


def kinds(major):
    return [k for k in KINDS if exists(k, major)]


if __name__ == '__main__':
    if sys.argv[1:] == ['--sandboxed']:
        print('\n'.join(SANDBOXED))
    else:
        print('\n'.join(kinds(int(sys.argv[1]))))
