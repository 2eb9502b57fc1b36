#!/usr/bin/python3
'''The harness installed as a desktop program: `cmake --install` into a
scratch prefix and the Debian package from `cpack -G DEB`, each checked with
the ecosystem's own validators.

usage: tst_install.py BUILD_DIR
'''
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

APP_ID = 'org.filedialogtest.FileDialogTest'
# Where each file lands, relative to the prefix.
FILES = {
    'bin/file-dialog-test': 'program',
    'share/applications/%s.desktop' % APP_ID: 'desktop entry',
    'share/metainfo/%s.metainfo.xml' % APP_ID: 'metainfo',
    'share/icons/hicolor/scalable/apps/%s.svg' % APP_ID: 'icon',
}
TOOLS = {'desktop-file-validate': 'desktop-file-utils', 'appstreamcli': 'appstream',
         'cpack': 'cmake', 'dpkg-deb': 'dpkg', 'dpkg-shlibdeps': 'dpkg-dev', 'file': 'file'}

BUILD = sys.argv[1]


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=300, **kwargs)


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = sorted({pkg for tool, pkg in TOOLS.items() if not shutil.which(tool)})
        if missing:
            raise RuntimeError('missing Debian packages: ' + ' '.join(missing))
        cls.scratch = tempfile.mkdtemp(prefix='tst_install-')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def check_tree(self, prefix):
        for path, what in FILES.items():
            with self.subTest(what=what):
                self.assertTrue(os.path.isfile(os.path.join(prefix, path)), '%s: %s missing' % (what, path))
        program = os.path.join(prefix, 'bin/file-dialog-test')
        self.assertTrue(os.access(program, os.X_OK), 'program not executable')
        self.assertIn('ELF', run('file', '-b', program).stdout)

        desktop = os.path.join(prefix, 'share/applications/%s.desktop' % APP_ID)
        result = run('desktop-file-validate', desktop)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ''))
        with open(desktop, encoding='utf-8') as f:
            main_group = f.read().split('\n[Desktop Action ')[0]  # not the actions' Exec
        entries = dict(line.split('=', 1) for line in main_group.splitlines() if '=' in line)
        # Found on PATH, and its icon by name in the icon theme.
        self.assertEqual(entries['Exec'], 'file-dialog-test')
        self.assertEqual(entries['Icon'], APP_ID)
        self.assertEqual(entries['Type'], 'Application')

        metainfo = os.path.join(prefix, 'share/metainfo/%s.metainfo.xml' % APP_ID)
        result = run('appstreamcli', 'validate', '--no-net', metainfo)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

        with open(os.path.join(prefix, 'share/icons/hicolor/scalable/apps/%s.svg' % APP_ID),
                  encoding='utf-8') as f:
            self.assertIn('<svg', f.read())

    def test_cmake_install(self):
        prefix = os.path.join(self.scratch, 'prefix')
        result = run('cmake', '--install', BUILD, '--prefix', prefix)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.check_tree(prefix)

    def test_debian_package(self):
        out = os.path.join(self.scratch, 'deb')
        result = run('cpack', '-G', 'DEB', '-B', out, '--config', os.path.join(BUILD, 'CPackConfig.cmake'))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        debs = [f for f in os.listdir(out) if f.endswith('.deb')]
        self.assertEqual(len(debs), 1, os.listdir(out))
        deb = os.path.join(out, debs[0])

        listing = run('dpkg-deb', '-c', deb).stdout
        for path in FILES:
            self.assertIn('./usr/' + path, listing)
        fields = run('dpkg-deb', '-f', deb, 'Package', 'Depends').stdout
        self.assertIn('Package: file-dialog-test', fields)
        # The toolkit's libraries, found by dpkg-shlibdeps, so that apt pulls them in.
        self.assertRegex(fields, r'libqt[56](widgets|gui)')

        root = os.path.join(self.scratch, 'root')
        result = run('dpkg', '-x', deb, root)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.check_tree(os.path.join(root, 'usr'))


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
