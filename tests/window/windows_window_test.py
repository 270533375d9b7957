#!/usr/bin/env python3
"""whorls.exe's window under wine on a virtual X server, used as a user would use it.

    windows_window_test.py WHORLS_EXE WHORLS_SCR PREVIEW_HOST_EXE WHORLS_CAPTURE

With WHORLS_CONSOLE=window (as when started from Explorer), checks from screenshots that the
window, with the figure's icon, shows one of the playback pages that the native whorls-capture computes, at 4:3 inside
black in the palette colours, also after a resize; that Alt+Enter and F11 leave it running;
and that Enter in the window and the close button each end it with status 0. Then that
whorls.scr /s shows a playback page at 4:3 over the whole screen and ends with 0 when the mouse
moves, and that whorls.scr /p runs in a window that another program made, as the settings
dialog's preview, and ends with 0 when that window is destroyed. WINEPREFIX must
name a prefix whose wineserver is not running (one started without a display makes no window).

Exit status 0: passed; 1: failed; 77: no Xvfb on this machine (skipped).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import waiting  # noqa: E402
import window_test  # noqa: E402
from window_test import (Failure, VirtualDisplay, check, check_picture, goes_on,  # noqa: E402
                         press_enter, press_until)


class Started:
    """A process as goes_on and press_enter ask of a program: whether it runs."""

    def __init__(self, process):
        self.process = process

    def running(self):
        return self.process.poll() is None


class WineProgram(Started):
    """whorls.exe under wine, its window the console, standard output and input nowhere."""

    def __init__(self, exe, display):
        env = dict(os.environ, DISPLAY=display.name, WHORLS_CONSOLE='window')
        env.pop('WAYLAND_DISPLAY', None)
        self.errors = tempfile.TemporaryFile()
        super().__init__(subprocess.Popen(['wine', exe], stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=self.errors, env=env,
                                          cwd=os.path.dirname(exe)))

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


def check_icon(display, window):
    """Among the icons that wine gives the X window (_NET_WM_ICON: width, height, then an ARGB
    value per pixel, for each size it made), the 48 px one is data/icons/whorls-48.png."""
    icon_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'data',
                             'icons', 'whorls-48.png')
    rows = window_test.png_files.read_palette_png(icon_path)
    colours = window_test.png_files.read_palette_png_colours(icon_path)
    expected = [0xFF000000 | r << 16 | g << 8 | b for row in rows
                for r, g, b in map(colours.__getitem__, row)]
    done = display.tool('xprop', '-id', window, '-notype', '32c', '_NET_WM_ICON')
    _, _, values = done.stdout.partition('=')
    numbers = [int(value) for value in values.replace(',', ' ').split()]
    sizes = []
    while len(numbers) >= 2:
        width, height = numbers[:2]
        pixels, numbers = numbers[2:2 + width * height], numbers[2 + width * height:]
        if (width, height) == (48, 48) and pixels == expected:
            return
        sizes.append(f'{width} x {height}')
    raise Failure(f'no icon of the window is whorls-48.png; it has {", ".join(sizes) or "none"}')


def check_speed_in_title(display, window, program):
    """The title says the playback's frame length, and the right arrow, pressed twice together,
    makes it shorter."""
    def title():
        return display.tool('xdotool', 'getwindowname', window).stdout.strip()

    found, named = waiting.first_accepted(title, lambda t: 'frame 115 ms' in t, 20, every=0.1)
    check(found, f'the title is {named!r}, without the playback speed')
    display.tool('xdotool', 'windowfocus', '--sync', window)

    def shorter():
        speed = re.search(r'frame (\d+) ms', title())
        return speed and int(speed.group(1)) != 115 and int(speed.group(1))

    speed = press_until(display, window, program,
                        lambda: display.tool('xdotool', 'key', '--delay', '0', 'Right', 'Right'),
                        shorter)
    check(speed and speed < 115, f'after the right arrow the title is {title()!r}')
    print(f'the title says the speed, and the right arrow changes it: {title()!r}')


def open_window(exe, display, pages, what):
    program = WineProgram(exe, display)

    def mapped():
        windows = display.windows_named('whorls.*', visible_only=True)
        check(windows or program.running(), f'{what}: whorls.exe ended before its window appeared')
        return windows[0] if windows else None

    window = waiting.first_answer(mapped, 30, every=0.2)
    check(window, f'{what}: no window appeared')
    shot, page = check_picture(display, window, pages, what)
    return program, window, shot, page


def saver_copy(scr, folder):
    """whorls.scr in `folder`, with settings beside it: a drawing of a second, so that the
    playback is soon there to be checked."""
    copy = os.path.join(folder, 'whorls.scr')
    shutil.copy(scr, copy)
    with open(os.path.join(folder, 'whorls.ini'), 'w') as ini:
        ini.write('[whorls]\r\ndrawing=1\r\n')
    return copy


def wait_status(process, what):
    try:
        return process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise Failure(f'{what} did not end')


def start_with_window(command, display, title, what, timeout=30):
    """`command` under wine on the display, and the first visible window named `title`."""
    env = dict(os.environ, DISPLAY=display.name)
    process = subprocess.Popen(['wine', *command], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)

    def mapped():
        check(process.poll() is None, f'{what} ended before its window appeared')
        windows = display.windows_named(title, visible_only=True)
        return windows[0] if windows else None

    window = waiting.first_answer(mapped, timeout, every=0.2)
    check(window, f'{what} made no window')
    return process, window


def start_full_screen_saver(scr, folder, display):
    return start_with_window([saver_copy(scr, folder), '/s'], display, 'whorls', 'whorls.scr /s')


def run_full_screen_saver(scr, display, pages):
    with tempfile.TemporaryDirectory() as folder:
        process, window = start_full_screen_saver(scr, folder, display)
        shot, page = check_picture(display, window, pages, 'whorls.scr /s', timeout=40)
        check((shot.width, shot.height) == (1280, 1024),
              f'whorls.scr /s covers {shot.width} x {shot.height}, not the whole screen')
        print(f'whorls.scr /s: page {page} at 4:3 on the whole 1280 x 1024 screen')
        # A move of a pixel or two from where the pointer was when the window came is a table's
        # tremor; one beyond that ends it. (Windows tells a new window where the pointer is, and
        # that is where the saver measures from.)
        location = display.tool('xdotool', 'getmouselocation', '--shell').stdout
        fields = dict(line.split('=', 1) for line in location.split() if '=' in line)
        x, y = int(fields['X']), int(fields['Y'])
        display.tool('xdotool', 'mousemove', '--sync', str(x + 1), str(y + 1))
        display.tool('xdotool', 'mousemove', '--sync', str(x + 2), str(y + 2))
        # Two frames on, the program has taken the moves in: a small move must not have ended it.
        check(goes_on(display, window, Started(process)), 'a move of a pixel ended whorls.scr /s')
        check(process.poll() is None, 'a move of a pixel ended whorls.scr /s')
        display.tool('xdotool', 'mousemove', '--sync', str(x + 100), str(y + 100))
        status = wait_status(process, 'whorls.scr /s after the mouse moved')
        check(status == 0, f'whorls.scr /s ended with {status} when the mouse moved')
        print('the mouse moved: whorls.scr /s ends with 0')

        process, window = start_full_screen_saver(scr, folder, display)
        check_picture(display, window, pages, 'whorls.scr /s again', timeout=40)
        display.tool('xdotool', 'windowfocus', '--sync', window)
        check(process.poll() is None, 'whorls.scr /s ended before the key')
        display.tool('xdotool', 'key', 'a')
        status = wait_status(process, 'whorls.scr /s after a key')
        check(status == 0, f'whorls.scr /s ended with {status} at a key')
        print('a key: whorls.scr /s ends with 0')


def run_preview(scr, host, display):
    """The preview's own drawing is not seen here: wine shows no child window that another
    process draws. What is checked is that it makes its window in the window it is given, runs
    for as long as that window is there, and ends with 0 when it goes; and that a preview whose
    window goes as it starts ends by itself, with no box waiting for a click."""
    with tempfile.TemporaryDirectory() as folder:
        # The host's title says "showing" once whorls.scr has made its window inside it.
        process, window = start_with_window(
            [host, saver_copy(scr, folder)], display, 'whorls preview host showing',
            'the preview host with whorls.scr /p HWND drawing in it', timeout=60)
        check(process.poll() is None, 'whorls.scr /p ended while its window was there')
        display.close_window(window)
        status = wait_status(process, 'the preview host')
        check(status == 0, f'whorls.scr /p ended with {status} when its window went')
        print('whorls.scr /p HWND runs in the window it is given, and ends with 0 when it goes')

        process = subprocess.Popen(['wine', host, '--gone', saver_copy(scr, folder)],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL,
                                   env=dict(os.environ, DISPLAY=display.name))
        # Wine takes its time destroying a window, so whorls.scr may find the window there and
        # begin in it (and end with 0 as it goes), or find it gone (2, a window that is not one).
        # It must not wait: 3 is the host giving up on it, 1 a window it could not make.
        status = wait_status(process, 'the preview host whose window went at once')
        check(status in (0, 2), f'whorls.scr /p of a window going as it starts ended with {status}')
        print(f'whorls.scr /p of a window going as it starts ends by itself with {status}, no box')


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    exe, scr, host = (os.path.abspath(path) for path in sys.argv[1:4])
    capture = sys.argv[4]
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
        check_icon(display, window)
        print('the window shows its own 48 px icon')
        check_speed_in_title(display, window, program)
        display.tool('xdotool', 'windowsize', '--sync', window, '1000', '500')
        shot, page = check_picture(display, window, pages, 'resized')
        check((shot.width, shot.height) == (1000, 500), 'the window did not take the new size')
        print(f'resized to 1000 x 500: page {page}, 4:3 inside black')
        display.tool('xdotool', 'windowfocus', '--sync', window)
        for key in ('alt+Return', 'alt+Return', 'F11', 'F11'):
            display.tool('xdotool', 'key', '--clearmodifiers', key)
            # Two pages on: a queued Enter would have ended it by then.
            check(goes_on(display, window, program), f'{key} ended the program')
        print('Alt+Enter and F11 leave the program running')
        press_enter(display, window, program, lambda: display.tool('xdotool', 'key', 'Return'))
        program.finish(display, 'Enter')
        print('Enter in the window: exit status 0, window gone')

        program, window, _, _ = open_window(exe, display, pages, 'before closing')
        display.close_window(window)
        program.finish(display, 'the close button')
        print('the close button: exit status 0, window gone')
        run_full_screen_saver(scr, display, pages)
        run_preview(scr, host, display)
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except Failure as failure:
        print(f'FAILED: {failure}', file=sys.stderr)
        sys.exit(1)
