"""Shared fixture of the module's GUI tests: the Wine prefix and display,
installers made with the zyr tool, running the module, the GUI driver and
screenshots. Run them with

  python3 -m unittest discover -s tests/gui -p 'test_*.py'

Paths can be set from outside:
  ZYR_WIN_BUILD     the Windows build tree (sfx.exe, sfxdriver.exe, sfxprompts.exe)
  ZYR_NATIVE_BUILD  the native build tree (zyr)
  ZYR_GUI_SHOTS     where the screenshots go (default build/gui-shots)
  WINEPREFIX        the prefix (default build/wineprefix)
  DISPLAY           an X display; without one an Xvfb of our own is started
"""
import os
import shutil
import subprocess
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WIN_BUILD = os.environ.get('ZYR_WIN_BUILD', os.path.join(ROOT, 'build', 'windows'))
NATIVE_BUILD = os.environ.get('ZYR_NATIVE_BUILD', os.path.join(ROOT, 'build', 'native'))
SHOTS = os.environ.get('ZYR_GUI_SHOTS', os.path.join(ROOT, 'build', 'gui-shots'))
MODULE = os.path.join(WIN_BUILD, 'sfx.exe')
DRIVER = os.path.join(WIN_BUILD, 'sfxdriver.exe')
PROMPTS = os.path.join(WIN_BUILD, 'sfxprompts.exe')
RECORDER = os.path.join(WIN_BUILD, 'sfxrecorder.exe')
ZYR = os.path.join(NATIVE_BUILD, 'zyr')

START_TITLE = 'Brindle self-extracting archive'
# The translation block's marker, assembled so that this file does not hold it
# in one piece either.
MARKER = b'**' + b'*messages**'

_xvfb = None
ENV = dict(os.environ)


def setup():
    """Once per test run: tools present, prefix ready, a display."""
    global _xvfb
    for path in (MODULE, DRIVER, PROMPTS, RECORDER, ZYR):
        if not os.path.exists(path):
            raise RuntimeError('missing %s: build the native and Windows trees first' % path)
    ENV.setdefault('WINEPREFIX', os.path.join(ROOT, 'build', 'wineprefix'))
    ENV['WINEDEBUG'] = '-all'
    ENV['WINEDLLOVERRIDES'] = 'winemenubuilder.exe=d;mshtml=d;ieframe=d'
    if not ENV.get('DISPLAY'):
        for n in range(140, 200):
            if not os.path.exists('/tmp/.X11-unix/X%d' % n) and not os.path.exists('/tmp/.X%d-lock' % n):
                break
        _xvfb = subprocess.Popen(['Xvfb', ':%d' % n, '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ENV['DISPLAY'] = ':%d' % n
        time.sleep(0.5)
    prefix = ENV['WINEPREFIX']
    if not os.path.exists(os.path.join(prefix, 'system.reg')):
        os.makedirs(prefix, exist_ok=True)
        subprocess.run(['wineboot', '-i'], env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(['wineserver', '-w'], env=ENV)
    # A wineserver of our own, started before any program whose output the
    # tests read: a server started by such a program inherits its pipes and
    # keeps them open. It stays 30 s after the last program ends.
    subprocess.run(['wineserver', '-p30'], env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    fonts = os.path.join(prefix, 'drive_c', 'windows', 'Fonts')
    os.makedirs(fonts, exist_ok=True)
    if os.path.isdir('/usr/share/wine/fonts') and not os.listdir(fonts):
        for f in os.listdir('/usr/share/wine/fonts'):
            shutil.copy(os.path.join('/usr/share/wine/fonts', f), fonts)
    # Unmanaged windows: Wine draws the frames itself and closing a dialog
    # costs no extra wait without a window manager.
    subprocess.run(['wine', 'reg', 'add', r'HKCU\Software\Wine\X11 Driver', '/v', 'Managed', '/t', 'REG_SZ',
                    '/d', 'N', '/f'], env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Desktop, Documents, ... may be links into the Unix home: shortcut
    # tests must write into the prefix only.
    for folder in user_folders():
        if os.path.islink(folder):
            os.remove(folder)
            os.makedirs(folder)
    os.makedirs(SHOTS, exist_ok=True)


def user_folders():
    users = os.path.join(ENV['WINEPREFIX'], 'drive_c', 'users')
    out = []
    for user in os.listdir(users) if os.path.isdir(users) else ():
        if user != 'Public':
            out += [os.path.join(users, user, n) for n in os.listdir(os.path.join(users, user))]
    return out


def user_home():
    """The prefix's folder of the user that Wine runs as."""
    users = os.path.join(ENV['WINEPREFIX'], 'drive_c', 'users')
    return [os.path.join(users, u) for u in os.listdir(users) if u != 'Public'][0]


def teardown():
    global _xvfb
    if _xvfb:
        _xvfb.terminate()
        _xvfb.wait()
        _xvfb = None
        # The next module's setup starts a display of its own again.
        ENV.pop('DISPLAY', None)


def winpath(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def key(kind, prefix, text):
    """The translation key of a text: CRC-32 of kind letter, prefix, text."""
    return '%08x' % (zlib.crc32((kind + prefix + text).encode('latin-1')) & 0xFFFFFFFF)


def translation_block(dialog_texts=(), messages=(), scale=None, rtl=False):
    """A translation block: dialog_texts are (dialog, text, translation),
    messages are (text, translation); scale is (dialog, value)."""
    lines = [MARKER + b'*']
    for dialog, text, value in dialog_texts:
        lines.append(('%s="%s"' % (key('$', dialog, text), value)).encode('latin-1'))
    for text, value in messages:
        lines.append(('%s="%s"' % (key('s', '', text), value)).encode('latin-1'))
    if scale:
        lines.append(('%s="%s"' % (key('$', scale[0], ''), scale[1])).encode('latin-1'))
    if rtl:
        lines.append(('%s="RTL"' % key('$', 'LTR', 'LTR')).encode('latin-1'))
    return b'\r\n'.join(lines) + b'\r\n'


def make_tree(root, files):
    """files: {relative path: bytes}."""
    for rel, data in files.items():
        path = os.path.join(root, *rel.split('/'))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)


def read_tree(root):
    out = {}
    for folder, _, names in os.walk(root):
        for n in names:
            path = os.path.join(folder, n)
            with open(path, 'rb') as f:
                out[os.path.relpath(path, root).replace(os.sep, '/')] = f.read()
    return out


def make_installer(work, files, name='setup.exe', method='-m0', translations=None, script=None, extra=(),
                   codes=(0,)):
    """An installer of `files` made by `zyr sfx`; returns its path. `codes`:
    the exit codes accepted (1 when the names are warned about on purpose)."""
    src = os.path.join(work, 'src-' + name)
    make_tree(src, files)
    out = os.path.join(work, name)
    cmd = [ZYR, 'sfx', '--module', MODULE, '-q']
    if method:
        cmd.append(method)
    cmd += list(extra)
    if translations is not None:
        tfile = os.path.join(work, name + '.lng')
        with open(tfile, 'wb') as f:
            f.write(translations)
        cmd += ['--translations', tfile]
    if script is not None:
        sfile = os.path.join(work, name + '.script')
        with open(sfile, 'wb') as f:
            f.write(script)
        cmd += ['--script', sfile]
    cmd += [out, os.path.join(src, '.')]
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode not in codes:
        raise RuntimeError('zyr sfx failed (%d): %s' % (r.returncode, r.stderr))
    return out


# Output of Windows programs goes through files, not pipes: a wineserver
# that such a program happens to start inherits its handles, and a pipe would
# then not reach its end before the server exits.
def run_captured(cmd, timeout=60, cwd=None):
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        r = subprocess.run(cmd, cwd=cwd, env=ENV, stdout=out, stderr=err, timeout=timeout)
        out.seek(0)
        err.seek(0)
        return r.returncode, out.read().decode('latin-1'), err.read().decode('latin-1', 'replace')


class Run:
    """The module (or another Windows program) running under Wine."""

    def __init__(self, exe, args=(), cwd=None):
        self.out = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(['wine', exe] + list(args), cwd=cwd, env=ENV,
                                     stdout=self.out, stderr=subprocess.DEVNULL)

    def wait(self, timeout=60):
        self.proc.wait(timeout=timeout)
        self.out.seek(0)
        self.output = self.out.read().decode('latin-1')
        return self.proc.returncode

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()


def drive(*args, check=True):
    """One driver command; returns its standard output.

    Every verdict of the driver itself comes with a "sfxdriver:" line on
    standard error. A failure without one is Wine's (its messages are turned
    off here): on a loaded machine a program now and then fails to start, so
    such a run is tried again, up to three times."""
    cmd = ['wine', DRIVER] + [str(a) for a in args]
    for attempt in range(3):
        rc, out, err = run_captured(cmd)
        if rc == 0 or not check or 'sfxdriver:' in err:
            break
        time.sleep(0.5)
    if check and rc != 0:
        raise AssertionError('sfxdriver %s failed (exit code %d, %d tries): %s' %
                             (' '.join(map(str, args)), rc, attempt + 1, err.strip() or out.strip()))
    return out


def wait_window(title, ms=15000):
    try:
        drive('wait', title, ms)
    except AssertionError as e:
        # what is on the screen instead, for the failure report
        shot = screenshot('failed-wait-' + title.replace(' ', '_'))
        raise AssertionError('%s\nwindows:\n%s\nscreenshot: %s' % (e, drive('list', '-', check=False), shot))
    time.sleep(0.3)  # let it paint


def wait_gone(title, ms=15000):
    drive('wait', title, 1, check=False)
    drive('gone', title, ms)


def exists(title):
    return run_captured(['wine', DRIVER, 'wait', title, '0'])[0] == 0


def wait_any(titles, ms=15000):
    """Waits until one of the windows is shown; returns its title."""
    end = time.time() + ms / 1000.0
    while time.time() < end:
        for title in titles:
            if exists(title):
                time.sleep(0.3)
                return title
        time.sleep(0.1)
    raise AssertionError('none of %s appeared' % (titles,))


def box_text(title='Error'):
    """The text of a message box, with plain line feeds."""
    return drive('text', title, 65535).replace('\r\n', '\n')


def controls(title):
    """{id: (class, x, y, w, h, visible, text)} of the window's children
    (labels share id 65535 and are listed under (65535, n))."""
    out = {}
    labels = 0
    for line in drive('dump', title).splitlines():
        parts = line.split('\t')
        cid = int(parts[0])
        entry = (parts[1], int(parts[2]), int(parts[3]), int(parts[4]), int(parts[5]), parts[6] == '1',
                 parts[7] if len(parts) > 7 else '')
        if cid == 65535:
            out[(cid, labels)] = entry
            labels += 1
        else:
            out[cid] = entry
    return out


def screenshot(name):
    path = os.path.join(SHOTS, name + '.png')
    subprocess.run(['import', '-window', 'root', path], env=ENV, check=True, timeout=30)
    return path
