"""The self-extracting module under Wine: silent runs, the start dialog with
its log and summary box, the prompts, exit codes, and localisation.

Every dialog is photographed into build/gui-shots (see sfxtest.py)."""
import os
import shutil
import tempfile
import time
import unittest

import sfxtest as t
from sfxtest import START_TITLE, drive, wait_window, wait_gone, screenshot


def setUpModule():
    t.setup()


def tearDownModule():
    t.teardown()


FILES = {
    'readme.txt': b'Brindle installer test\r\n',
    'docs/manual.txt': b''.join(b'line %d of the manual\r\n' % i for i in range(3000)),
    'bin/data.bin': bytes((i * 7919) % 251 for i in range(70000)),
}

# Message texts the tests look for.
MSG_CRC_SUMMARY = ('Some installation files are corrupt.\n'
                   'Please download a fresh copy and retry the installation')
MSG_CREATE_SUMMARY = ('Some files could not be created.\n'
                      'Please close all applications, reboot Windows and restart this installation')


# The default instructions in the plain form of the HTML view.
INSTRUCTIONS_PLAIN = (' Press Install button to start extraction.\n\n'
                      ' Use Browse button to select the destination folder from the folders tree. '
                      'It can be also entered manually.\n\n'
                      ' If the destination folder does not exist, it will be created automatically before extraction.')
VIEW_CLASS = 'ZyrHtmlClassName'
# A script that the interpreter passes over: the texts come from the prompt
# program, which sets them as the script's "Text" and "License" would.
INERT_SCRIPT = b'no command here\r\n'


class ModuleTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='sfxgui-')
        self.runs = []

    def tearDown(self):
        for r in self.runs:
            r.kill()
        shutil.rmtree(self.work, ignore_errors=True)

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def start(self, exe, args=(), cwd=None):
        r = t.Run(exe, args, cwd=cwd or self.folder('cwd'))
        self.runs.append(r)
        return r

    def log_lines(self, title=START_TITLE):
        return [l for l in drive('text', title, 103).replace('\r', '\n').split('\n') if l]

    def assert_layout(self, c, title=START_TITLE, slack=0):
        # Visible controls sit inside the client area and do not overlap;
        # `slack` pixels allow for the rounding of a scaled dialog.
        w, h = map(int, drive('client', title).split())
        boxes = [(k, v) for k, v in c.items() if v[5] and v[4] > 2]
        for k, (cls, x, y, cw, ch, _, _) in boxes:
            self.assertTrue(-slack <= x and x + cw <= w + slack and -slack <= y and y + ch <= h + slack,
                            (k, x, y, cw, ch, w, h))
        for i, (ka, a) in enumerate(boxes):
            for kb, b in boxes[i + 1:]:
                overlap = a[1] < b[1] + b[3] and b[1] < a[1] + a[3] and a[2] < b[2] + b[4] and b[2] < a[2] + a[4]
                self.assertFalse(overlap, (ka, a, kb, b))

    def corrupt(self, installer, needle):
        """Flips one byte inside the stored data that starts with `needle`."""
        with open(installer, 'rb') as f:
            data = bytearray(f.read())
        at = data.find(needle)
        self.assertGreater(at, 0, 'stored data not found in the installer')
        data[at + len(needle) // 2] ^= 0x55
        with open(installer, 'wb') as f:
            f.write(bytes(data))


class ModuleFile(unittest.TestCase):
    def test_module_holds_neither_signature_nor_marker(self):
        with open(t.MODULE, 'rb') as f:
            data = f.read()
        self.assertNotIn(b'Zyr!' + bytes((0x1A, 0x07, 0x00)), data)
        self.assertNotIn(t.MARKER, data)

    def test_module_size_goal(self):
        self.assertLess(os.path.getsize(t.MODULE), 160 * 1024)


class SilentRuns(ModuleTest):
    def test_silent_switches_extract_into_current_folder(self):
        for method in ('-m0', '-m3'):
            exe = t.make_installer(self.work, FILES, name='setup%s.exe' % method, method=method)
            for switch in ('/s', '-S'):
                with self.subTest(method=method, switch=switch):
                    dest = self.folder('dest%s%s' % (method, switch.strip('/-')))
                    r = self.start(exe, [switch], cwd=dest)
                    self.assertEqual(r.wait(), 0)
                    self.assertEqual(t.read_tree(dest), FILES)

    def test_silent_run_with_damaged_data_shows_close(self):
        # A fatal stop or errors in silent mode make the hidden dialog appear
        # with "Close" and the summary box; the user's Close ends the run.
        exe = t.make_installer(self.work, FILES)
        self.corrupt(exe, b'line 1500 of the manual')
        dest = self.folder('dest')
        r = self.start(exe, ['/s'], cwd=dest)
        wait_window('Error')
        self.assertEqual(drive('text', START_TITLE, 1), 'Close')
        drive('click', 'Error', 1)
        wait_gone('Error')
        self.assertEqual(drive('visible', START_TITLE).strip(), '1')
        drive('click', START_TITLE, 1)
        self.assertEqual(r.wait(), 3)


    def test_silent_run_log_keeps_every_line_in_order(self):
        # Normal lines reach the pane in batches: with more of them than one
        # batch holds and an error line in the middle, the log shown at the
        # end has every line once and in order, the error bold after its file.
        files = {'f/%04d-%s.txt' % (i, 'long name ' * 4): b'file %d\r\n' % i for i in range(500)}
        damaged = 'f/0250-damaged.txt'
        files[damaged] = b'the damaged file ' * 40
        exe = t.make_installer(self.work, files)
        self.corrupt(exe, b'the damaged file ' * 4)
        r = self.start(exe, ['/s'], cwd=self.folder('dest'))
        wait_window('Error')
        drive('click', 'Error', 1)
        wait_gone('Error')
        lines = self.log_lines()
        expected = ['Extracting ' + name.replace('/', '\\') for name in sorted(files)]
        error = 'CRC failed in ' + damaged.replace('/', '\\')
        at = expected.index('Extracting ' + damaged.replace('/', '\\')) + 1
        expected[at:at] = [error]
        self.assertEqual(lines, expected + ['Extracting f'])
        self.assertEqual(drive('charfmt', START_TITLE, 103, at).split(), ['bold=1', 'color=0000a0'])
        self.assertEqual(drive('charfmt', START_TITLE, 103, at + 1).split()[0], 'bold=0')
        drive('click', START_TITLE, 1)
        self.assertEqual(r.wait(), 3)


class StartDialog(ModuleTest):
    def test_install_into_new_folder(self):
        exe = t.make_installer(self.work, FILES)
        cwd = self.folder('cwd')
        r = self.start(exe, cwd=cwd)
        wait_window(START_TITLE)
        screenshot('start_dialog')
        c = t.controls(START_TITLE)
        self.assertEqual(c[1][6], 'Install')
        self.assertEqual(c[2][6], 'Cancel')
        self.assertEqual(c[102][6], 'Bro&wse...')
        self.assertEqual(c[101][6], t.winpath(cwd))
        self.assertIn(c[103][0].upper(), ('RICHEDIT', 'RICHEDIT20A'))
        # No HTML engine in the test prefix: the pane shows the plain form.
        self.assertEqual(drive('text', START_TITLE, 103).replace('\r', ''), INSTRUCTIONS_PLAIN)
        self.assertNotIn(VIEW_CLASS, [v[0] for v in c.values()])
        self.assert_layout(c)
        dest = os.path.join(self.work, 'new', 'deeper')
        drive('set', START_TITLE, 101, t.winpath(dest))
        drive('click', START_TITLE, 1)
        self.assertEqual(r.wait(), 0)
        self.assertEqual(t.read_tree(dest), FILES)

    def test_cancel_before_install(self):
        exe = t.make_installer(self.work, FILES)
        cwd = self.folder('cwd')
        r = self.start(exe, cwd=cwd)
        wait_window(START_TITLE)
        drive('click', START_TITLE, 2)
        self.assertEqual(r.wait(), 255)
        self.assertEqual(t.read_tree(cwd), {})

    def test_damaged_file_keeps_dialog_open_with_log(self):
        exe = t.make_installer(self.work, FILES)
        self.corrupt(exe, b'line 1500 of the manual')
        cwd = self.folder('cwd')
        r = self.start(exe, cwd=cwd)
        wait_window(START_TITLE)
        drive('click', START_TITLE, 1)
        wait_window('Error')
        screenshot('summary_crc')
        self.assertEqual(t.box_text(), MSG_CRC_SUMMARY)
        drive('click', 'Error', 1)
        wait_gone('Error')
        screenshot('start_dialog_errors')
        lines = self.log_lines()
        self.assertIn(r'Extracting docs\manual.txt', lines)
        self.assertIn(r'CRC failed in docs\manual.txt', lines)
        self.assertIn('Extracting readme.txt', lines)
        error = lines.index(r'CRC failed in docs\manual.txt')
        normal = lines.index(r'Extracting docs\manual.txt')
        self.assertEqual(drive('charfmt', START_TITLE, 103, error).split(), ['bold=1', 'color=0000a0'])
        self.assertEqual(drive('charfmt', START_TITLE, 103, normal).split()[0], 'bold=0')
        self.assertEqual(drive('text', START_TITLE, 1), 'Close')
        self.assertEqual(drive('enabled', START_TITLE, 1).strip(), '1')
        drive('click', START_TITLE, 1)
        self.assertEqual(r.wait(), 3)

    def test_file_that_cannot_be_created(self):
        exe = t.make_installer(self.work, FILES)
        cwd = self.folder('cwd')
        with open(os.path.join(cwd, 'docs'), 'wb') as f:
            f.write(b'a file where the folder should go')
        r = self.start(exe, cwd=cwd)
        wait_window(START_TITLE)
        drive('click', START_TITLE, 1)
        # the folder entry is blocked by the file: keep the file
        while t.wait_any(['Confirm file replace', 'Error']) != 'Error':
            drive('click', 'Confirm file replace', 109)
            time.sleep(0.5)
        screenshot('summary_create')
        self.assertEqual(t.box_text(), MSG_CREATE_SUMMARY)
        drive('click', 'Error', 1)
        wait_gone('Error')
        self.assertTrue(any(l.startswith('Cannot create') and 'manual.txt' in l for l in self.log_lines()))
        drive('click', START_TITLE, 1)
        self.assertEqual(r.wait(), 9)
        self.assertEqual(t.read_tree(cwd)['readme.txt'], FILES['readme.txt'])

    def test_folder_link_leading_outside_is_refused(self):
        # A link already in the destination must not carry files elsewhere.
        exe = t.make_installer(self.work, FILES)
        cwd = self.folder('cwd')
        outside = self.folder('outside')
        os.symlink(outside, os.path.join(cwd, 'docs'))
        r = self.start(exe, cwd=cwd)
        wait_window(START_TITLE)
        drive('click', START_TITLE, 1)
        wait_window('Error')
        drive('click', 'Error', 1)
        wait_gone('Error')
        screenshot('start_dialog_link_refused')
        lines = self.log_lines()
        self.assertIn(r'Not extracted, its path leads outside the destination folder: docs\manual.txt',
                      lines)
        drive('click', START_TITLE, 1)
        self.assertEqual(r.wait(), 1)
        self.assertEqual(os.listdir(outside), [])
        self.assertEqual(t.read_tree(os.path.join(cwd, 'bin')), {'data.bin': FILES['bin/data.bin']})

    def test_unusable_destination(self):
        exe = t.make_installer(self.work, FILES)
        cwd = self.folder('cwd')
        blocker = os.path.join(cwd, 'plain-file')
        with open(blocker, 'wb') as f:
            f.write(b'x')
        r = self.start(exe, cwd=cwd)
        wait_window(START_TITLE)
        drive('set', START_TITLE, 101, t.winpath(os.path.join(blocker, 'sub')))
        drive('click', START_TITLE, 1)
        wait_window('Error')
        screenshot('destination_error')
        self.assertEqual(t.box_text(),
                         '"%s"\nfolder is not accessible' % t.winpath(os.path.join(blocker, 'sub')))
        drive('click', 'Error', 1)
        self.assertEqual(r.wait(), 1)

    def test_browse_opens_folder_browser(self):
        exe = t.make_installer(self.work, FILES)
        r = self.start(exe)
        wait_window(START_TITLE)
        drive('click', START_TITLE, 102)
        wait_window('Browse for Folder')
        screenshot('browse_folder')
        drive('click', 'Browse for Folder', 2)
        wait_gone('Browse for Folder')
        drive('click', START_TITLE, 2)
        self.assertEqual(r.wait(), 255)


class Prompts(ModuleTest):
    def test_replace_yes_and_rename(self):
        exe = t.make_installer(self.work, FILES)
        cwd = self.folder('cwd')
        t.make_tree(cwd, {'readme.txt': b'old readme', 'docs/manual.txt': b'old manual'})
        r = self.start(exe, cwd=cwd)
        wait_window(START_TITLE)
        drive('click', START_TITLE, 1)
        # rename manual.txt, replace readme.txt, in whichever order they come
        asked = []
        for _ in range(2):
            wait_window('Confirm file replace')
            c = t.controls('Confirm file replace')
            while c[101][6] in asked:  # the previous question is still closing
                c = t.controls('Confirm file replace')
            asked.append(c[101][6])
            if c[101][6].endswith('manual.txt'):
                screenshot('replace_dialog')
                self.assertEqual(c[104][6], '10 bytes')
                self.assertEqual(c[105][6], '{:,} bytes'.format(len(FILES['docs/manual.txt'])))
                self.assertTrue(c[106][6].startswith('modified on '))
                self.assertTrue(c[107][6].startswith('modified on '))
                drive('click', 'Confirm file replace', 110)
                wait_window('Rename')
                screenshot('rename_dialog')
                drive('set', 'Rename', 102, r'docs\manual-new.txt')
                drive('click', 'Rename', 1)
                wait_gone('Rename')
            else:
                self.assertEqual(c[101][6], 'readme.txt')
                drive('click', 'Confirm file replace', 108)
                time.sleep(0.5)
        self.assertEqual(r.wait(), 0)
        tree = t.read_tree(cwd)
        self.assertEqual(tree['docs/manual.txt'], b'old manual')
        self.assertEqual(tree['docs/manual-new.txt'], FILES['docs/manual.txt'])
        self.assertEqual(tree['readme.txt'], FILES['readme.txt'])

    def test_replace_no_to_all_then_cancel(self):
        exe = t.make_installer(self.work, FILES)
        for answer, code in ((112, 0), (113, 255)):
            with self.subTest(answer=answer):
                cwd = self.folder('cwd%d' % answer)
                t.make_tree(cwd, {'readme.txt': b'old readme', 'docs/manual.txt': b'old manual'})
                r = self.start(exe, cwd=cwd)
                wait_window(START_TITLE)
                drive('click', START_TITLE, 1)
                wait_window('Confirm file replace')
                drive('click', 'Confirm file replace', answer)
                if answer == 113:
                    # a cancelled question ends the run through the fatal
                    # exit: the dialog waits with "Close" over the log
                    for _ in range(100):
                        if drive('text', START_TITLE, 1) == 'Close':
                            break
                        time.sleep(0.1)
                    screenshot('start_dialog_after_cancel')
                    drive('click', START_TITLE, 1)
                self.assertEqual(r.wait(), code)
                tree = t.read_tree(cwd)
                self.assertEqual(tree['docs/manual.txt'], b'old manual')
                if answer == 112:  # no further question, nothing replaced
                    self.assertEqual(tree['readme.txt'], b'old readme')
                    self.assertEqual(tree['bin/data.bin'], FILES['bin/data.bin'])

    def test_password_prompt(self):
        help_text = t.subprocess.run([t.ZYR, 'a', '--help'], capture_output=True, text=True).stdout
        if '-p PASSWORD' not in help_text:
            self.skipTest('the writer cannot encrypt yet')
        # -p: asked at the first encrypted file; -hp: asked while the headers
        # (and the script) are read, before the dialog shows. One answer
        # serves the whole run either way.
        for option in ('-p', '-hp'):
            with self.subTest(option=option):
                exe = t.make_installer(self.work, FILES, name='enc%s.exe' % option, extra=[option, 'sesame'])
                cwd = self.folder('cwd' + option)
                r = self.start(exe, cwd=cwd)
                if option == '-p':
                    wait_window(START_TITLE)
                    drive('click', START_TITLE, 1)
                wait_window('Enter password')
                screenshot('password_dialog' + option)
                drive('set', 'Enter password', 101, 'sesame')
                drive('click', 'Enter password', 1)
                if option == '-hp':
                    wait_window(START_TITLE)
                    drive('click', START_TITLE, 1)
                self.assertEqual(r.wait(), 0)
                self.assertEqual(t.read_tree(cwd), FILES)

    def test_wrong_header_password_gives_one_message(self):
        help_text = t.subprocess.run([t.ZYR, 'a', '--help'], capture_output=True, text=True).stdout
        if '-hp PASSWORD' not in help_text:
            self.skipTest('the writer cannot encrypt headers yet')
        exe = t.make_installer(self.work, {'a.txt': b'a'}, extra=['-hp', 'sesame'])
        r = self.start(exe)
        wait_window('Enter password')
        drive('set', 'Enter password', 101, 'wrong')
        drive('click', 'Enter password', 1)
        wait_window(START_TITLE)
        screenshot('start_dialog_wrong_header_password')
        # The failed header says so; no "unknown format" on top of it.
        self.assertEqual(self.log_lines(), ['CRC failed in the encrypted file %s (wrong password ?)'
                                            % t.winpath(exe)])
        # Cancel: the user break does not hide the error already raised.
        drive('click', START_TITLE, 2)
        self.assertEqual(r.wait(), 3)

    def test_wrong_password(self):
        exe = t.make_installer(self.work, {'secret.txt': b'top secret\r\n' * 100}, extra=['-p', 'sesame'])
        cwd = self.folder('cwd')
        r = self.start(exe, cwd=cwd)
        wait_window(START_TITLE)
        drive('click', START_TITLE, 1)
        wait_window('Enter password')
        drive('set', 'Enter password', 101, 'wrong')
        drive('click', 'Enter password', 1)
        wait_window('Error')
        drive('click', 'Error', 1)
        wait_gone('Error')
        screenshot('start_dialog_wrong_password')
        self.assertTrue(any('secret.txt' in l and ('password' in l or 'CRC' in l) for l in self.log_lines()),
                        self.log_lines())
        drive('click', START_TITLE, 1)
        self.assertNotEqual(r.wait(), 0)
        self.assertNotIn('secret.txt', t.read_tree(cwd))

    def test_prompts_on_their_own(self):
        # The password prompt, next-volume prompt with its file dialog, and
        # the write-retry box, shown by the prompt program.
        r = self.start(t.PROMPTS, ['password', r'docs\secret.txt'])
        wait_window('Enter password')
        screenshot('password_prompt')
        self.assertEqual(drive('text', 'Enter password', 102), r'docs\secret.txt')
        drive('set', 'Enter password', 101, 'pw1')
        drive('click', 'Enter password', 1)
        r.wait()
        self.assertEqual(r.output.split(), ['ok=1', 'password=pw1', 'state=0', 'again=1', 'password=pw1'])

        r = self.start(t.PROMPTS, ['password', 'x'])
        wait_window('Enter password')
        drive('click', 'Enter password', 2)
        r.wait()
        self.assertIn('ok=0 password= state=1', r.output)

        vol = t.winpath(os.path.join(self.work, 'data.part2.zyr'))
        r = self.start(t.PROMPTS, ['nextvol', vol])
        wait_window('Next volume is required')
        screenshot('next_volume_dialog')
        self.assertEqual(drive('text', 'Next volume is required', 101), vol)
        drive('click', 'Next volume is required', 102)
        wait_window('Next volume')
        screenshot('next_volume_open_file')
        drive('click', 'Next volume', 2)
        wait_gone('Next volume')
        drive('set', 'Next volume is required', 101, r'C:\other.zyr')
        drive('click', 'Next volume is required', 1)
        r.wait()
        self.assertEqual(r.output.strip(), r'ok=1 name=C:\other.zyr')

        r = self.start(t.PROMPTS, ['retry', 'Write error in the file big.bin. Probably the disk is full'])
        wait_window('Error')
        screenshot('write_retry_box')
        drive('click', 'Error', 4)  # Retry
        r.wait()
        self.assertEqual(r.output.strip(), 'retry=1')

    def test_license_dialog(self):
        for button, result in ((1, 'license=1'), (2, 'license=0')):
            r = self.start(t.PROMPTS, ['license', 'Terms of use.\r\n\r\nYou may install this demo.'])
            wait_window('License')
            if button == 1:
                screenshot('license_dialog')
                c = t.controls('License')
                self.assertEqual((c[1][6], c[2][6]), ('Accept', 'Decline'))
                self.assertIn('You may install this demo.', c[101][6])
                self.assert_layout(c, 'License')
            drive('click', 'License', button)
            r.wait()
            self.assertEqual(r.output.strip(), result)

    def test_rename_is_cut_to_79_characters(self):
        existing = os.path.join(self.work, 'old.txt')
        with open(existing, 'wb') as f:
            f.write(b'old')
        r = self.start(t.PROMPTS, ['replace', t.winpath(existing), '5', '0x56b17400'])
        wait_window('Confirm file replace')
        drive('click', 'Confirm file replace', 110)
        wait_window('Rename')
        drive('click', 'Rename', 2)  # Cancel: the replace question again
        wait_window('Confirm file replace')
        drive('click', 'Confirm file replace', 110)
        wait_window('Rename')
        drive('set', 'Rename', 102, 'n' * 100)
        drive('click', 'Rename', 1)
        wait_window('Confirm file replace')  # the program asks a second time
        drive('click', 'Confirm file replace', 113)
        r.wait()
        lines = r.output.splitlines()
        self.assertEqual(lines[0], 'answer=R name=%s state=0' % ('n' * 79))
        self.assertEqual(lines[1], 'answer=C name=%s state=1' % ('n' * 79))


class TextView(ModuleTest):
    """The start dialog's "Text" and the licence through the HTML view; the
    test prefix has no browser control, so both show the plain form."""

    def test_text_and_licence_then_the_log_takes_over(self):
        exe = t.make_installer(self.work, FILES, script=INERT_SCRIPT)
        self.corrupt(exe, b'line 1500 of the manual')
        text = ('<p>Welcome to <b>Brindle</b> &amp; friends.</p>'
                '<p>This text comes <i>with markup</i>:<br>a line break,   blanks and an'
                '<style>p { color: red }</style> inline style.</p>')
        licence = 'Terms of use.\r\n\r\nYou may   install this demo.\r\nNo warranty of any kind.'
        dest = self.folder('dest')
        r = self.start(t.PROMPTS, ['start', t.winpath(exe), text, licence], cwd=dest)
        wait_window('License')
        screenshot('license_plain_text')
        c = t.controls('License')
        self.assertEqual(drive('text', 'License', 101).replace('\r', ''),
                         'Terms of use.\nYou may install this demo. No warranty of any kind.')
        self.assertTrue(c[101][5])
        self.assertNotIn(VIEW_CLASS, [v[0] for v in c.values()])
        self.assert_layout(c, 'License')
        drive('click', 'License', 1)
        wait_window(START_TITLE)
        screenshot('start_dialog_text')
        c = t.controls(START_TITLE)
        self.assertEqual(drive('text', START_TITLE, 103).replace('\r', ''),
                         'Welcome to Brindle friends.\n\n'
                         'This text comes with markup:\na line break, blanks and an inline style.\n\n')
        self.assertTrue(c[103][5])
        self.assertNotIn(VIEW_CLASS, [v[0] for v in c.values()])
        self.assert_layout(c)
        drive('click', START_TITLE, 1)
        wait_window('Error')
        drive('click', 'Error', 1)
        wait_gone('Error')
        screenshot('start_dialog_log_after_text')
        lines = self.log_lines()
        self.assertEqual(lines[0], 'Extracting bin\\data.bin')
        self.assertIn(r'CRC failed in docs\manual.txt', lines)
        self.assertFalse(any('Welcome' in l for l in lines), lines)
        c = t.controls(START_TITLE)
        self.assertTrue(c[103][5])
        self.assertNotIn(VIEW_CLASS, [v[0] for v in c.values()])
        drive('click', START_TITLE, 1)
        r.wait()
        self.assertEqual(r.output.split(), ['errors=1', 'state=0', 'pending=0', 'license=0'])

    def test_html_licence_declined(self):
        exe = t.make_installer(self.work, FILES, script=INERT_SCRIPT)
        licence = ('  <HTML><body><h1>Licence</h1><p>Read <i>this</i> first &mdash; then decide.</p>'
                   '<p>Second paragraph.</p></body></html>')
        dest = self.folder('dest')
        r = self.start(t.PROMPTS, ['start', t.winpath(exe), 'Not shown before the licence.', licence], cwd=dest)
        wait_window('License')
        screenshot('license_html')
        self.assertEqual(drive('text', 'License', 101).replace('\r', ''),
                         ' LicenceRead this first then decide.\n\nSecond paragraph.\n\n')
        drive('click', 'License', 2)
        r.wait()
        self.assertEqual(r.output.split(), ['errors=0', 'state=1', 'pending=0', 'license=0'])
        self.assertEqual(t.read_tree(dest), {})


class Localisation(ModuleTest):
    def test_translated_and_scaled_start_dialog(self):
        plain = t.make_installer(self.work, FILES, name='plain.exe')
        r = self.start(plain)
        wait_window(START_TITLE)
        base = list(map(int, drive('client', START_TITLE).split()))
        base_cancel = t.controls(START_TITLE)[2]
        drive('click', START_TITLE, 2)
        r.wait()

        title = 'Brindle Selbstentpacker'
        block = t.translation_block(
            dialog_texts=[('STARTDLG', START_TITLE, title), ('STARTDLG', 'Install', 'Installieren'),
                          ('STARTDLG', 'Cancel', 'Abbrechen'), ('STARTDLG', '&Destination folder', '&Zielordner')],
            messages=[('Extracting %s', 'Entpacke %s'),
                      # a translation whose conversions differ is not used
                      ('CRC failed in %s', 'CRC %s %s %d')],
            scale=('STARTDLG', '120*110'))
        exe = t.make_installer(self.work, FILES, name='de.exe', translations=block)
        self.corrupt(exe, b'line 1500 of the manual')
        r = self.start(exe)
        wait_window(title)
        screenshot('start_dialog_translated_scaled')
        c = t.controls(title)
        self.assertEqual(c[1][6], 'Installieren')
        self.assertEqual(c[2][6], 'Abbrechen')
        self.assertIn('&Zielordner', [v[6] for v in c.values()])
        w, h = map(int, drive('client', title).split())
        self.assertAlmostEqual(w, base[0] * 1.2, delta=3)
        self.assertAlmostEqual(h, base[1] * 1.1, delta=3)
        self.assertAlmostEqual(c[2][1], base_cancel[1] * 1.2, delta=3)
        self.assertAlmostEqual(c[2][2], base_cancel[2] * 1.1, delta=3)
        self.assertAlmostEqual(c[2][3], base_cancel[3] * 1.2, delta=3)
        self.assert_layout(c, title, slack=4)
        drive('click', title, 1)
        wait_window('Error')
        drive('click', 'Error', 1)
        wait_gone('Error')
        lines = self.log_lines(title)
        self.assertIn('Entpacke readme.txt', lines)
        self.assertIn(r'CRC failed in docs\manual.txt', lines)
        drive('click', title, 1)
        self.assertEqual(r.wait(), 3)

    def test_right_to_left(self):
        exe = t.make_installer(self.work, FILES, name='rtl.exe', translations=t.translation_block(rtl=True))
        r = self.start(exe)
        wait_window(START_TITLE)
        screenshot('start_dialog_rtl')
        self.assertTrue(int(drive('exstyle', START_TITLE), 16) & 0x400000)
        drive('click', START_TITLE, 2)
        self.assertEqual(r.wait(), 255)


if __name__ == '__main__':
    unittest.main()
