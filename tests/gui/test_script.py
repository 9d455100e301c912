"""Installers that do what their setup script says, under Wine: the grammar
as the dialog sees it, each command in its phase, the programs started
before and after extraction (a recorder program notes what it was given),
shortcuts read back through the shell link object, the remembered
destination in the registry, temp mode, "Delete", the licence, silent modes,
and folders whose names lie outside the ANSI code page."""
import glob
import os
import shutil
import time
import unittest

import sfxtest as t
from sfxtest import START_TITLE, drive, wait_window, wait_gone, screenshot
from test_module import ModuleTest, FILES


def setUpModule():
    t.setup()


def tearDownModule():
    t.teardown()


with open(t.RECORDER, 'rb') if os.path.exists(t.RECORDER) else open(os.devnull, 'rb') as f:
    RECORDER_BYTES = f.read()

LICENSE = b'License=Terms of the demo\r\n{\r\nYou may install this demo.\r\n}\r\n'


def links():
    """Every shortcut file of the prefix's user."""
    out = set()
    for folder, _, names in os.walk(t.user_home()):
        out.update(os.path.join(folder, n) for n in names if n.lower().endswith('.lnk'))
    return out


def read_link(path):
    """Target, arguments, folder, description and icon of a shortcut."""
    out = drive('link', '-', t.winpath(path)).encode('latin-1').decode('utf-8')
    return out.replace('\r', '').split('\n')[:5]


def win(path):
    return t.winpath(path).encode('utf-8')


class ScriptTest(ModuleTest):
    def setUp(self):
        super().setUp()
        self.record = os.path.join(self.work, 'record.txt')
        t.ENV['ZYR_RECORD'] = t.winpath(self.record)
        t.ENV['ZYR_RECORD_PAUSE'] = '0'

    def tearDown(self):
        t.ENV.pop('ZYR_RECORD', None)
        t.ENV.pop('ZYR_RECORD_PAUSE', None)
        t.ENV.pop('ZYR_RECORD_DIALOG', None)
        super().tearDown()

    def installer(self, script, files=None, name='setup.exe', extra=(), codes=(0,)):
        return t.make_installer(self.work, FILES if files is None else files, name=name, script=script,
                                extra=extra, codes=codes)

    def recorded(self):
        """The recorder's starts, each a dict of lists by label."""
        if not os.path.exists(self.record):
            return []
        out = []
        with open(self.record, encoding='utf-8') as f:
            for line in f.read().splitlines():
                label, _, value = line.partition(' ')
                if label == 'start':
                    out.append({})
                out[-1].setdefault(label, []).append(value)
        return out

    def wait_runs(self, count, ended=True, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            r = self.recorded()
            # 'dialog' is the last line before the pause
            if len(r) >= count and all(('end' if ended else 'dialog') in x for x in r):
                return r
            time.sleep(0.2)
        self.fail('the recorder ran %s' % self.recorded())

    def reg_query(self):
        rc, out, _ = t.run_captured(['wine', 'reg', 'query', r'HKCU\Software\Brindle SFX'])
        values = {}
        for line in out.splitlines():
            parts = line.strip().split('    ')
            if len(parts) == 3 and parts[1] == 'REG_SZ':
                values[parts[0]] = parts[2]
        return values


class Commands(ScriptTest):
    def test_title_and_silent_from_the_script(self):
        # The new user's first try: no window, everything in the script's
        # folder; Overwrite=2 keeps a file that exists; ExtSign means nothing.
        dest = self.folder('dest')
        t.make_tree(dest, {'readme.txt': b'mine'})
        script = b'Title=Test\r\nSilent=1\r\nOverwrite=2\r\nExtSign=whatever\r\nPath=' + win(dest) + b'\r\n'
        exe = self.installer(script)
        r = self.start(exe)
        self.assertEqual(r.wait(), 0)
        tree = t.read_tree(dest)
        self.assertEqual(tree['readme.txt'], b'mine')
        self.assertEqual(tree['bin/data.bin'], FILES['bin/data.bin'])

    def test_grammar_as_the_dialog_shows_it(self):
        # Keyword case, blanks around names, several Path and Title commands,
        # a block with braces whose "Setup=" line is a command too.
        files = dict(FILES)
        files['rec dir/rec.exe'] = RECORDER_BYTES
        script = (b'tItLe=First title\r\n'
                  b'Title =not a command\r\n'
                  b'Path=.\\first\r\n'
                  b' Path=C:\\ignored\r\n'
                  b'path=Brindle Grammar Test\r\n'
                  b'Text=Hello from the script\r\n'
                  b'Text\r\n{\r\nBlock line one\r\nSetup="rec dir\\rec.exe" "arg one",x\r\n}\r\n'
                  b'Title=Second title\n'
                  b'Overwrite\r')
        exe = self.installer(script, files)
        r = self.start(exe)
        wait_window('Second title')
        screenshot('script_grammar_dialog')
        program_files = r'C:\Program Files\Brindle Grammar Test'
        self.assertEqual(drive('text', 'Second title', 101), program_files)
        self.assertEqual(drive('items', 'Second title', 101).splitlines(), ['first', program_files])
        pane = drive('text', 'Second title', 103)
        self.assertIn('Hello from the script', pane)
        self.assertIn('Block line one', pane)
        self.assertNotIn('Press Install', pane)
        drive('click', 'Second title', 1)
        self.assertEqual(r.wait(), 0)
        installed = os.path.join(t.ENV['WINEPREFIX'], 'drive_c', 'Program Files', 'Brindle Grammar Test')
        self.assertEqual(t.read_tree(installed)['readme.txt'], FILES['readme.txt'])
        run = self.wait_runs(1)[0]
        self.assertTrue(run['cmd'][0].endswith('"arg one",x'), run['cmd'])
        self.assertEqual(run['cwd'], [program_files])
        self.assertEqual(run['dialog'], ['none'])
        shutil.rmtree(installed, ignore_errors=True)

    def test_presetup_is_waited_for_and_setup_follows_the_dialog(self):
        # Quoted paths with blanks, parameters, and the module's own tail
        # ("/s") passed on; Presetup runs before anything is extracted.
        tools = self.folder('pre tools')
        with open(os.path.join(tools, 'rec.exe'), 'wb') as f:
            f.write(RECORDER_BYTES)
        files = dict(FILES)
        files['post tools/rec.exe'] = RECORDER_BYTES
        dest = os.path.join(self.work, 'the dest')
        script = (b'Path=' + win(dest) + b'\r\n'
                  b'Presetup="' + win(os.path.join(tools, 'rec.exe')) + b'" before\r\n'
                  b'Presetup=missing-program\r\n'
                  b'Setup="post tools\\rec.exe" after\r\n')
        exe = self.installer(script, files)
        t.ENV['ZYR_RECORD_PAUSE'] = '1500'
        r = self.start(exe, ['/s'])
        self.assertEqual(r.wait(), 0)
        at_exit = self.recorded()
        self.assertIn('end', at_exit[0])  # waited for
        self.assertTrue(len(at_exit) == 1 or 'end' not in at_exit[1], at_exit)  # not waited for
        pre, post = self.wait_runs(2, ended=False)
        self.assertTrue(pre['cmd'][0].endswith(' before /s'), pre['cmd'])
        self.assertEqual(pre['cwd'], [t.winpath(dest)])
        self.assertNotIn('seen', pre)  # nothing extracted yet
        self.assertTrue(post['cmd'][0].endswith(' after /s'), post['cmd'])
        self.assertIn('readme.txt', post['seen'])
        self.assertEqual(post['sfxname'], [t.winpath(exe)])

    def test_inf_setup_is_installed(self):
        # An INF file is started with the verb "Install": its AddReg lands.
        inf = (b'[Version]\r\nSignature="$Windows NT$"\r\n\r\n'
               b'[DefaultInstall]\r\nAddReg=Demo.Reg\r\n\r\n'
               b'[Demo.Reg]\r\nHKCU,"Software\\Brindle INF Test",Installed,,"yes"\r\n')
        files = {'setup.inf': inf}
        r = self.start(self.installer(b'Setup=setup.inf\r\n', files), ['/s'])
        self.assertEqual(r.wait(), 0)
        out = ''
        for _ in range(50):
            out = t.run_captured(['wine', 'reg', 'query', r'HKCU\Software\Brindle INF Test'])[1]
            if 'Installed' in out:
                break
            time.sleep(0.2)
        self.assertIn('yes', out)
        t.run_captured(['wine', 'reg', 'delete', r'HKCU\Software\Brindle INF Test', '/f'])

    def test_delete_stays_inside_the_destination(self):
        dest = self.folder('dest')
        t.make_tree(dest, {'a.old': b'1', 'b.OLD': b'2', 'keep.txt': b'3', 'sub/x.txt': b'4', 'ro.old': b'5'})
        os.chmod(os.path.join(dest, 'ro.old'), 0o444)
        t.make_tree(self.work, {'outside.old': b'o', 'abs.old': b'a'})
        script = (b'Path=' + win(dest) + b'\r\n'
                  b'Delete=*.old\r\nDelete=sub\r\n'
                  b'Delete=..\\*.old\r\nDelete=sub\\..\\..\\outside.old\r\n'
                  b'Delete=' + win(os.path.join(self.work, 'abs.old')) + b'\r\n'
                  b'Delete=\\\\?\\' + win(os.path.join(self.work, 'abs.old')) + b'\r\n')
        r = self.start(self.installer(script), ['/s'])
        self.assertEqual(r.wait(), 0)
        tree = t.read_tree(dest)
        for gone in ('a.old', 'b.OLD', 'ro.old', 'sub/x.txt'):
            self.assertNotIn(gone, tree)
        self.assertFalse(os.path.exists(os.path.join(dest, 'sub')))
        self.assertEqual(tree['keep.txt'], b'3')
        self.assertEqual(tree['readme.txt'], FILES['readme.txt'])
        self.assertTrue(os.path.exists(os.path.join(self.work, 'outside.old')))
        self.assertTrue(os.path.exists(os.path.join(self.work, 'abs.old')))

    def test_shortcuts_in_the_four_places(self):
        files = dict(FILES)
        files['bin/app.exe'] = RECORDER_BYTES
        dest = self.folder('dest')
        script = (b'Path=' + win(dest) + b'\r\n'
                  b'Shortcut=P,bin\\app.exe -x 1,Brindle Group,"Desc, with ""quotes""",,bin\\app.exe\r\n'
                  b'Shortcut=s,readme.txt,,Read me,Readme link\r\n'
                  b'Shortcut=T,"bin\\app.exe" /y,,,Start me.LNK\r\n'
                  b'Shortcut=D,docs\\manual.txt\r\n'
                  b'Shortcut=P,readme.txt,..\\Escaped,x\r\n'
                  b'Shortcut=D,readme.txt,,x,..\\..\\escaped\r\n'
                  b'Shortcut=D,readme.txt,C:\\Windows,x,escaped\r\n')
        before = links()
        r = self.start(self.installer(script, files), ['/s'])
        self.assertEqual(r.wait(), 0)
        made = sorted(links() - before)
        rel = sorted(os.path.relpath(p, t.user_home()).replace(os.sep, '/') for p in made)
        programs = 'AppData/Roaming/Microsoft/Windows/Start Menu/Programs'
        self.assertEqual(rel, sorted([
            programs + '/Brindle Group/app.exe.lnk',
            'AppData/Roaming/Microsoft/Windows/Start Menu/Readme link.lnk',
            programs + '/StartUp/Start me.LNK',
            'Desktop/manual.txt.lnk',
        ]))

        def link(relpath):
            return read_link(os.path.join(t.user_home(), relpath))

        app = t.winpath(os.path.join(dest, 'bin', 'app.exe'))
        bin_folder = t.winpath(os.path.join(dest, 'bin'))
        self.assertEqual(link(programs + '/Brindle Group/app.exe.lnk'),
                         [app, '-x 1', bin_folder, 'Desc, with "quotes"', r'bin\app.exe'])
        self.assertEqual(link('AppData/Roaming/Microsoft/Windows/Start Menu/Readme link.lnk'),
                         [t.winpath(os.path.join(dest, 'readme.txt')), '', t.winpath(dest), 'Read me', ''])
        self.assertEqual(link(programs + '/StartUp/Start me.LNK')[:3], [app, '/y', bin_folder])
        self.assertEqual(link('Desktop/manual.txt.lnk')[0], t.winpath(os.path.join(dest, 'docs', 'manual.txt')))
        for p in made:
            os.remove(p)

    def test_remembered_destination(self):
        first = os.path.join(self.work, 'first')
        second = os.path.join(self.work, 'second')
        script = b'Path=' + win(first) + b'\r\nSavePath\r\n'
        exe = self.installer(script)
        value_name = t.winpath(first).replace(':', '%').replace('\\', '%')
        # Silent: the script's folder, remembered.
        r = self.start(exe, ['/s'])
        self.assertEqual(r.wait(), 0)
        self.assertEqual(self.reg_query().get(value_name), t.winpath(first))
        # The user picks another folder: that one is remembered.
        r = self.start(exe)
        wait_window(START_TITLE)
        self.assertEqual(drive('text', START_TITLE, 101), t.winpath(first))
        drive('set', START_TITLE, 101, t.winpath(second))
        drive('click', START_TITLE, 1)
        self.assertEqual(r.wait(), 0)
        self.assertEqual(t.read_tree(second)['readme.txt'], FILES['readme.txt'])
        self.assertEqual(self.reg_query().get(value_name), t.winpath(second))
        # Next time the field shows it, and the list offers both.
        r = self.start(exe)
        wait_window(START_TITLE)
        screenshot('remembered_destination')
        self.assertEqual(drive('text', START_TITLE, 101), t.winpath(second))
        self.assertEqual(drive('items', START_TITLE, 101).splitlines(), [t.winpath(first), t.winpath(second)])
        drive('click', START_TITLE, 2)
        self.assertEqual(r.wait(), 255)
        t.run_captured(['wine', 'reg', 'delete', r'HKCU\Software\Brindle SFX', '/f'])


class TempMode(ScriptTest):
    def temp_folders(self):
        return set(glob.glob(os.path.join(t.user_home(), 'Temp', 'ZyrSFX*')))

    def test_extracts_runs_and_removes_its_folder(self):
        # Started from inside a folder that merely has such a name: that one
        # stays.
        cwd = self.folder('ZyrSFX7')
        t.make_tree(cwd, {'other.txt': b'another installer'})
        files = dict(FILES)
        files['rec.exe'] = RECORDER_BYTES
        before = self.temp_folders()
        t.ENV['ZYR_RECORD_PAUSE'] = '500'
        r = self.start(self.installer(b'TempMode\r\nSetup=rec.exe in temp\r\n', files), cwd=cwd)
        self.assertEqual(r.wait(), 0)
        run = self.recorded()[0]
        self.assertIn('end', run)  # waited for in temp mode
        self.assertRegex(run['cwd'][0], r'^C:\\users\\[^\\]+\\Temp\\ZyrSFX\d+$')
        self.assertIn('readme.txt', run['seen'])
        self.assertEqual(self.temp_folders(), before)  # removed again
        self.assertEqual(t.read_tree(cwd), {'other.txt': b'another installer'})

    def test_folder_removed_after_errors(self):
        # Damaged data: the log stays readable until Close, then the folder
        # goes all the same.
        before = self.temp_folders()
        exe = self.installer(b'TempMode\r\n')
        self.corrupt(exe, b'line 1500 of the manual')
        r = self.start(exe)
        wait_window('Error')
        created = self.temp_folders() - before
        self.assertEqual(len(created), 1)
        self.assertIn('readme.txt', os.listdir(created.pop()))
        drive('click', 'Error', 1)
        wait_gone('Error')
        drive('click', START_TITLE, 1)
        self.assertEqual(r.wait(), 3)
        self.assertEqual(self.temp_folders(), before)

    def test_folder_removed_after_a_fatal_stop(self):
        # Two names that differ only in case are one file under Wine: the
        # replace question comes, and its Cancel ends the run through the
        # fatal exit; the dialog waits with "Close", then the folder goes.
        before = self.temp_folders()
        files = {'Same.txt': b'first', 'same.txt': b'second'}
        # zyr sfx refuses such names unless told that the question is wanted.
        r = self.start(self.installer(b'TempMode\r\n', files, extra=('--no-strict-case',),
                                      codes=(1,)))
        wait_window('Confirm file replace')
        self.assertEqual(len(self.temp_folders() - before), 1)
        drive('click', 'Confirm file replace', 113)
        for _ in range(100):
            if drive('text', START_TITLE, 1) == 'Close':
                break
            time.sleep(0.1)
        screenshot('temp_mode_after_fatal_stop')
        drive('click', START_TITLE, 1)
        self.assertEqual(r.wait(), 255)
        self.assertEqual(self.temp_folders(), before)

    def test_question_answered_no(self):
        cwd = self.folder('ZyrSFX8')
        t.make_tree(cwd, {'other.txt': b'x'})
        before = self.temp_folders()
        exe = self.installer(b'TempMode=Install the demo now?\\nIt takes a moment.@Demo question\r\n')
        r = self.start(exe, cwd=cwd)
        wait_window('Demo question')
        screenshot('temp_mode_question')
        self.assertEqual(t.box_text('Demo question'), 'Install the demo now?\nIt takes a moment.')
        drive('click', 'Demo question', 7)  # No
        self.assertEqual(r.wait(), 255)
        self.assertEqual(self.temp_folders(), before)
        self.assertEqual(t.read_tree(cwd), {'other.txt': b'x'})

    def test_declined_licence_removes_nothing(self):
        cwd = self.folder('ZyrSFX9')
        t.make_tree(cwd, {'other.txt': b'x'})
        r = self.start(self.installer(b'TempMode\r\n' + LICENSE), cwd=cwd)
        wait_window('Terms of the demo')
        drive('click', 'Terms of the demo', 2)
        self.assertEqual(r.wait(), 255)
        self.assertEqual(t.read_tree(cwd), {'other.txt': b'x'})


class License(ScriptTest):
    def test_accept_and_decline(self):
        # Presetup, waited for, runs with the dialog hidden.
        exe = self.installer(b'Title=Licensed demo\r\nPresetup=' + win(t.RECORDER) + b'\r\n' + LICENSE)
        t.ENV['ZYR_RECORD_DIALOG'] = 'Licensed demo'
        for button, code in ((1, 0), (2, 255)):
            with self.subTest(button=button):
                if os.path.exists(self.record):
                    os.remove(self.record)
                cwd = self.folder('cwd%d' % button)
                r = self.start(exe, cwd=cwd)
                wait_window('Terms of the demo')
                if button == 1:
                    screenshot('script_license_dialog')
                    self.assertIn('You may install this demo.', drive('text', 'Terms of the demo', 101))
                    self.assertFalse(t.exists('Licensed demo'))
                drive('click', 'Terms of the demo', button)
                if button == 1:
                    wait_window('Licensed demo')
                    drive('click', 'Licensed demo', 1)
                self.assertEqual(r.wait(), code)
                self.assertEqual(t.read_tree(cwd), FILES if code == 0 else {})
                self.assertEqual([run['dialog'] for run in self.recorded()], [['hidden']] if code == 0 else [])

    def test_silent_modes_with_a_licence(self):
        # /s: no licence dialog, the licence counts as accepted.
        cwd = self.folder('cwd1')
        exe = self.installer(LICENSE)
        r = self.start(exe, ['/s'], cwd=cwd)
        self.assertEqual(r.wait(), 0)
        self.assertEqual(t.read_tree(cwd), FILES)
        # Silent=2: the licence is asked, then the work starts by itself.
        cwd = self.folder('cwd2')
        r = self.start(self.installer(b'Silent=2\r\n' + LICENSE, name='s2.exe'), cwd=cwd)
        wait_window('Terms of the demo')
        drive('click', 'Terms of the demo', 1)
        self.assertEqual(r.wait(), 0)
        self.assertEqual(t.read_tree(cwd), FILES)
        # After /s, "Silent=0" changes nothing.
        cwd = self.folder('cwd3')
        r = self.start(self.installer(b'Silent=0\r\n' + LICENSE, name='s0.exe'), ['/s'], cwd=cwd)
        self.assertEqual(r.wait(), 0)
        self.assertEqual(t.read_tree(cwd), FILES)


class Examples(ScriptTest):
    """The scripts of examples/scripts, on the demo tree."""

    def example(self, name):
        with open(os.path.join(t.ROOT, 'examples', 'scripts', name), 'rb') as f:
            return f.read()

    def test_example_scripts(self):
        demo = t.read_tree(os.path.join(t.ROOT, 'examples', 'demo'))
        cwd = self.folder('cwd')
        t.make_tree(cwd, {'update/a.bak': b'old', 'update/old-docs/x.txt': b'old', 'update/keep.txt': b'k'})
        r = self.start(self.installer(self.example('silent-update.txt'), demo, name='update.exe'), cwd=cwd)
        self.assertEqual(r.wait(), 0)
        tree = t.read_tree(os.path.join(cwd, 'update'))
        self.assertEqual(tree, dict(demo, **{'keep.txt': b'k'}))

        before = set(glob.glob(os.path.join(t.user_home(), 'Temp', 'ZyrSFX*')))
        r = self.start(self.installer(self.example('run-from-temp.txt'), demo, name='temp.exe'), ['/s'])
        self.assertEqual(r.wait(), 0)
        self.assertEqual(set(glob.glob(os.path.join(t.user_home(), 'Temp', 'ZyrSFX*'))), before)


class WideNames(ScriptTest):
    def test_path_from_a_variable_outside_the_ansi_code_page(self):
        # %NAME% in a value brings in a folder that the ANSI code page
        # cannot hold (as %APPDATA% does for many user names).
        base = self.folder('профиль')
        t.ENV['ZYR_WIDE_BASE'] = t.winpath(base)
        try:
            r = self.start(self.installer(b'Silent=1\r\nPath=%ZYR_WIDE_BASE%\\app\r\n'))
            self.assertEqual(r.wait(), 0)
        finally:
            t.ENV.pop('ZYR_WIDE_BASE')
        self.assertEqual(t.read_tree(os.path.join(base, 'app')), FILES)

    def test_folder_outside_the_ansi_code_page(self):
        # The installer lies in (and runs from) a folder with a Cyrillic
        # name: the script's program and shortcut target are there too.
        files = dict(FILES)
        files['tools/rec.exe'] = RECORDER_BYTES
        script = b'Setup=tools\\rec.exe go\r\nShortcut=D,readme.txt,,,wide test\r\n'
        built = self.installer(script, files)
        # With /s also an argument outside the ANSI code page, passed on.
        for switch in (['/s', 'файл.txt'], []):
            with self.subTest(switch=switch):
                folder = self.folder('установка %d' % len(switch))
                exe = os.path.join(folder, 'setup.exe')
                shutil.copy(built, exe)
                if os.path.exists(self.record):
                    os.remove(self.record)
                r = self.start(exe, switch, cwd=folder)
                if not switch:
                    wait_window(START_TITLE)
                    screenshot('start_dialog_wide_folder')
                    drive('click', START_TITLE, 1)
                self.assertEqual(r.wait(), 0)
                tree = t.read_tree(folder)
                self.assertEqual(tree['docs/manual.txt'], FILES['docs/manual.txt'])
                run = self.wait_runs(1)[0]
                self.assertEqual(run['cwd'], [t.winpath(folder)])
                self.assertEqual(run['sfxname'], [t.winpath(exe)])
                self.assertTrue(run['cmd'][0].endswith(' go' + ''.join(' ' + a for a in switch)), run['cmd'])
                link = os.path.join(t.user_home(), 'Desktop', 'wide test.lnk')
                target = read_link(link)[0]
                self.assertEqual(target, t.winpath(os.path.join(folder, 'readme.txt')))
                os.remove(link)


if __name__ == '__main__':
    unittest.main()
