#!/usr/bin/env python3
"""whorls.exe's window under wine on a virtual X server, used as a user would use it.

    windows_window_test.py WHORLS_EXE WHORLS_CAPTURE

With WHORLS_CONSOLE=window (as when started from Explorer), checks from screenshots that the
window shows one of the playback pages that the native whorls-capture computes, at 4:3 inside
black in the palette colours, also after a resize; that Alt+Enter and F11 leave it running;
and that Enter in the window and the close button each end it with status 0. WINEPREFIX must
name a prefix whose wineserver is not running (one started without a display makes no window).

Exit status 0: passed; 1: failed; 77: no Xvfb on this machine (skipped).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_test  # noqa: E402
from window_test import Failure, VirtualDisplay, check, check_picture  # noqa: E402


class WineProgram:
    """whorls.exe under wine, its window the console, standard output and input nowhere."""

    def __init__(self, exe, display):
        env = dict(os.environ, DISPLAY=display.name, WHORLS_CONSOLE='window')
        env.pop('WAYLAND_DISPLAY', None)
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(['wine', exe], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.errors, env=env,
                                        cwd=os.path.dirname(exe))

    def running(self):
        return self.process.poll() is None

    def finish(self, display, what):
        try:
            status = self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(f'{what}: whorls.exe did not end')
        self.errors.seek(0)
        check(status == 0, f'{what}: exit status {status}; {self.errors.read()[-300:]!r}')
        check(not display.windows_named('whorls.*', visible_only=True),
              f'{what}: the window is still there')


def open_window(exe, display, pages, what):
    program = WineProgram(exe, display)
    deadline = time.time() + 30
    while time.time() < deadline:
        windows = display.windows_named('whorls.*', visible_only=True)
        if windows:
            window = windows[0]
            shot, page = check_picture(display, window, pages, what)
            return program, window, shot, page
        check(program.running(), f'{what}: whorls.exe ended before its window appeared')
        time.sleep(0.2)
    raise Failure(f'{what}: no window appeared')


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    exe, capture = os.path.abspath(sys.argv[1]), sys.argv[2]
    if not shutil.which('Xvfb'):
        print('Xvfb is not installed: skipped')
        return window_test.SKIPPED
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([capture, '--keys', '@playback:esc', folder], check=True,
                       stdin=subprocess.DEVNULL)
        pages = {n: window_test.png_files.read_palette_png(os.path.join(folder, f'page{n}.png'))
                 for n in window_test.PLAYBACK_PAGES}

    with VirtualDisplay('1280x1024x24') as display:
        program, window, shot, page = open_window(exe, display, pages, 'at the opening size')
        check(shot.width * 3 == shot.height * 4 and shot.width % 320 == 0,
              f'opened at {shot.width} x {shot.height}, not a whole multiple of 320 x 240')
        print(f'the window at {shot.width} x {shot.height} shows page {page} at 4:3')
        display.tool('xdotool', 'windowsize', '--sync', window, '1000', '500')
        shot, page = check_picture(display, window, pages, 'resized')
        check((shot.width, shot.height) == (1000, 500), 'the window did not take the new size')
        print(f'resized to 1000 x 500: page {page}, 4:3 inside black')
        display.tool('xdotool', 'windowfocus', '--sync', window)
        for key in ('alt+Return', 'alt+Return', 'F11', 'F11'):
            display.tool('xdotool', 'key', '--clearmodifiers', key)
            time.sleep(0.4)  # longer than a playback hold, so that a queued Enter would end it
            check(program.running(), f'{key} ended the program')
        print('Alt+Enter and F11 leave the program running')
        display.tool('xdotool', 'key', 'Return')
        program.finish(display, 'Enter')
        print('Enter in the window: exit status 0, window gone')

        program, window, _, _ = open_window(exe, display, pages, 'before closing')
        display.close_window(window)
        program.finish(display, 'the close button')
        print('the close button: exit status 0, window gone')
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except Failure as failure:
        print(f'FAILED: {failure}', file=sys.stderr)
        sys.exit(1)
