"""Installers split into volumes by `zyr sfx -v`: the module reads on from its
own .exe into the following volumes, silently and interactively, in both
naming schemes, and asks for a volume that is not where it should be.

Every dialog is photographed into build/gui-shots (see sfxtest.py)."""
import os
import random
import subprocess
import unittest

import sfxtest as t
from sfxtest import START_TITLE, drive, wait_window, wait_gone, screenshot

from test_module import MSG_CRC_SUMMARY, ModuleTest

ASK_TITLE = 'Next volume is required'


def setUpModule():
    t.setup()


def tearDownModule():
    t.teardown()


def files():
    rnd = random.Random(15)
    return {
        'readme.txt': b'A set of volumes\r\n',
        'data/noise.bin': bytes(rnd.getrandbits(8) for _ in range(300000)),
        'data/small.txt': b'after the big one\r\n',
    }


class VolumeInstaller(ModuleTest):
    def make_set(self, scheme, options=('-m0',)):
        """Three volumes: the installer with some 40 KB of the data, then two
        more; returns their paths."""
        size = os.path.getsize(t.MODULE) + 40000
        out = os.path.join(self.work, 'setup.exe')
        t.make_tree(os.path.join(self.work, 'src'), files())
        for old in os.listdir(self.work):
            if old.startswith('setup.'):
                os.remove(os.path.join(self.work, old))
        r = subprocess.run([t.ZYR, 'sfx', '--module', t.MODULE, '-q'] + list(options) + ['-v', str(size),
                            '--volume-names=' + scheme, out, os.path.join(self.work, 'src', '.')],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        names = (['setup.part1.exe', 'setup.part2.zyr', 'setup.part3.zyr'] if scheme == 'part'
                 else ['setup.exe', 'setup.z00', 'setup.z01'])
        paths = [os.path.join(self.work, n) for n in names]
        for p in paths:
            self.assertTrue(os.path.exists(p), os.listdir(self.work))
        self.assertFalse(os.path.exists(os.path.join(self.work, 'setup.part4.zyr')))
        self.assertFalse(os.path.exists(os.path.join(self.work, 'setup.z02')))
        return paths

    def test_silent_runs_in_both_schemes(self):
        # Stored, and solid compressed (the decoder's state goes on across
        # the volumes).
        for scheme, options in (('part', ('-m0',)), ('old', ('-m0',)), ('part', ('-s', '-m3'))):
            with self.subTest(scheme=scheme, options=options):
                paths = self.make_set(scheme, options)
                dest = self.folder('dest-%s%s' % (scheme, ''.join(options)))
                r = self.start(paths[0], ['/s'], cwd=dest)
                self.assertEqual(r.wait(), 0)
                self.assertEqual(t.read_tree(dest), files())

    def test_interactive_run(self):
        paths = self.make_set('part')
        dest = self.folder('dest')
        r = self.start(paths[0], cwd=dest)
        wait_window(START_TITLE)
        screenshot('volumes_start_dialog')
        drive('click', START_TITLE, 1)
        self.assertEqual(r.wait(), 0)
        self.assertEqual(t.read_tree(dest), files())

    def test_encrypted_headers_across_volumes(self):
        # The header password, asked once before the dialog shows, opens the
        # headers of every volume; the cipher chain of the split file goes on.
        paths = self.make_set('part', ('-m0', '-hp', 'sesame'))
        dest = self.folder('dest')
        r = self.start(paths[0], cwd=dest)
        wait_window('Enter password')
        drive('set', 'Enter password', 101, 'sesame')
        drive('click', 'Enter password', 1)
        wait_window(START_TITLE)
        drive('click', START_TITLE, 1)
        self.assertEqual(r.wait(), 0)
        self.assertEqual(t.read_tree(dest), files())

    def test_missing_volume_answered_with_another_name(self):
        paths = self.make_set('part')
        moved = os.path.join(self.folder('elsewhere'), 'setup.part3.zyr')
        os.rename(paths[2], moved)
        dest = self.folder('dest')
        r = self.start(paths[0], cwd=dest)
        wait_window(START_TITLE)
        drive('click', START_TITLE, 1)
        wait_window(ASK_TITLE)
        screenshot('volumes_ask_next_volume')
        self.assertEqual(drive('text', ASK_TITLE, 101), t.winpath(paths[2]))
        drive('set', ASK_TITLE, 101, t.winpath(moved))
        drive('click', ASK_TITLE, 1)
        self.assertEqual(r.wait(), 0)
        self.assertEqual(t.read_tree(dest), files())

    def test_missing_volume_cancelled(self):
        paths = self.make_set('old')
        os.remove(paths[1])
        dest = self.folder('dest')
        r = self.start(paths[0], cwd=dest)
        wait_window(START_TITLE)
        drive('click', START_TITLE, 1)
        wait_window(ASK_TITLE)
        self.assertEqual(drive('text', ASK_TITLE, 101), t.winpath(paths[1]))
        drive('click', ASK_TITLE, 2)
        wait_window('Error')
        self.assertEqual(t.box_text(), MSG_CRC_SUMMARY)
        drive('click', 'Error', 1)
        wait_gone('Error')
        screenshot('volumes_missing_cancelled')
        lines = [l for l in drive('text', START_TITLE, 103).replace('\r', '\n').split('\n') if l]
        absent = lines.index('The required volume is absent')
        self.assertIn(r'CRC failed in data\noise.bin', lines[absent:])
        drive('click', START_TITLE, 1)
        self.assertEqual(r.wait(), 3)
        self.assertNotIn('data/noise.bin', t.read_tree(dest))


if __name__ == '__main__':
    unittest.main()
