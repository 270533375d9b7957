#!/usr/bin/env python3
"""whorls in a window on a desktop: a virtual X server with a window manager that frames windows.

    window_manager_test.py WHORLS WHORLS_CAPTURE

On screens of 1280 x 800, 1600 x 1200 and 2560 x 1440 under openbox, the window opens with its
whole frame on the screen, at the largest multiple of 320 x 240 that fits with the frame, and
shows a playback page at 4:3. Its title names the speed and follows a held right arrow; the
close button ends the program at once in a long hold, also just after a resize. With
WHORLS_DRAWING_SECONDS=6 the figure is painted as it grows and the drawing takes its time, while
the capture writes the same trace; with WHORLS_CONSOLE=terminal no window opens although a
display is named, and an unknown value is one line and the usual choice. The X server's own
screensaver still starts while the window is open.

Every wait is on what the program does (its title, its window, its picture, its exit); the time
limits are only there to fail instead of hanging.

Exit status 0: passed; 1: failed; 77: no Xvfb or no openbox on this machine (skipped).
"""

import ctypes
import ctypes.util
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import png_files  # noqa: E402
import waiting  # noqa: E402
import xlib  # noqa: E402
from window_test import (Failure, Program, VirtualDisplay, check, check_picture,  # noqa: E402
                         press_enter, press_until, wait_for_window, PLAYBACK_PAGES, SKIPPED)

PICTURE_UNIT = (320, 240)
LEFT, RIGHT = b'\x1b[D', b'\x1b[C'
FRAME = b'\x1b[?2026h'  # where a terminal's frame begins


def wait_until(what, condition, within=20, every=0.05):
    """Polls `condition` until it gives something true, and returns that."""
    value = waiting.first_answer(lambda: condition() or None, within, every)
    if value is None:
        raise Failure(f'{what}: not within {within} s')
    return value


class WindowManager:
    def __init__(self, display):
        self.display = display

    def __enter__(self):
        env = dict(os.environ, DISPLAY=self.display.name)
        home = tempfile.mkdtemp()  # no settings of the machine's user
        self.home = home
        env['HOME'] = home
        env.pop('XDG_CONFIG_HOME', None)
        self.process = subprocess.Popen(['openbox', '--sm-disable'], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until('openbox starting', lambda: self.process.poll() is not None or '_NET_SUPPORTING_WM_CHECK(WINDOW)' in self.display.tool(
            'xprop', '-root', '_NET_SUPPORTING_WM_CHECK', check_status=False).stdout)
        check(self.process.poll() is None, 'openbox ended at its start')
        self.wait_until_managing()
        return self

    def wait_until_managing(self):
        """Waits until openbox frames a window of the test's own, as a desktop is up before
        anyone starts a program on it. Openbox names itself early in its start, and a window
        mapped after that while it is still starting waits, unmapped, for its next event: each
        new request to map the window is that event."""
        x11 = xlib.load()
        connection = x11.XOpenDisplay(self.display.name.encode())
        check(connection, 'cannot open the virtual display')
        try:
            probe = x11.XCreateSimpleWindow(connection, x11.XDefaultRootWindow(connection), 0, 0,
                                            100, 100, 0, 0, 0)

            def framed():
                x11.XMapWindow(connection, probe)
                x11.XSync(connection, 0)
                return 'IsViewable' in self.display.tool('xwininfo', '-id', str(probe)).stdout

            wait_until('openbox framing a window', framed, every=0.2)
            x11.XDestroyWindow(connection, probe)
            x11.XSync(connection, 0)
        finally:
            x11.XCloseDisplay(connection)

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def title(display, window):
    done = display.tool('xprop', '-id', window, '-notype', '_NET_WM_NAME', check_status=False)
    _, _, value = done.stdout.partition(' = ')
    return value.strip().strip('"') if done.returncode == 0 else ''


def wait_for_title(display, window, part, within=20):
    found, last = waiting.first_accepted(lambda: title(display, window), lambda t: part in t,
                                         within)
    if not found:
        raise Failure(f'a title with {part!r} (it is {last!r}): not within {within} s')
    return last


def frame_and_geometry(display, window):
    """The frame's (left, right, top, bottom) and the window's (x, y, width, height) on the
    screen; None while the window manager has not framed it."""
    done = display.tool('xprop', '-id', window, '-notype', '_NET_FRAME_EXTENTS',
                        check_status=False)
    _, _, values = done.stdout.partition(' = ')
    frame = [int(v) for v in values.replace(',', ' ').split()]
    if len(frame) != 4:
        return None
    info = display.tool('xwininfo', '-id', window).stdout
    fields = dict(line.strip().split(': ', 1) for line in info.splitlines() if ': ' in line)
    geometry = tuple(int(fields[name]) for name in ('Absolute upper-left X',
                                                    'Absolute upper-left Y', 'Width', 'Height'))
    return tuple(frame), geometry


def run_fitting(whorls, display, pages, screen):
    """The whole frame on the screen, the window the largest multiple of 320 x 240 that fits."""
    program = Program(whorls, display)
    window = wait_for_window(display, program)
    width, height = screen

    def fitted():
        framed = frame_and_geometry(display, window)
        if not framed or sum(framed[0]) == 0:
            return None
        (left, right, top, bottom), (x, y, w, h) = framed
        scale = min((width - left - right) // PICTURE_UNIT[0],
                    (height - top - bottom) // PICTURE_UNIT[1])
        inside = x - left >= 0 and y - top >= 0 and x + w + right <= width and \
            y + h + bottom <= height
        wanted = (w, h) == (scale * PICTURE_UNIT[0], scale * PICTURE_UNIT[1])
        return framed if inside and wanted else None

    try:
        frame, (x, y, w, h) = wait_until('the framed window fitting the screen', fitted, 10)
    except Failure as failure:
        raise Failure(f'{failure}; frame and window: {frame_and_geometry(display, window)}')
    shot, page = check_picture(display, window, pages, f'on a {width} x {height} screen')
    check((shot.width, shot.height) == (w, h), 'the picture is not the window\'s size')
    print(f'{width} x {height} screen, frame {frame}: window {w} x {h} at {x}, {y}, '
          f'the frame inside the screen; page {page} at 4:3')
    press_enter(display, window, program, lambda: program.type(b'\r'))
    program.finish_checks(display)


def run_title(whorls, display, pages):
    """The title says the speed; the right arrow, pressed twice quickly, makes it faster, and the
    title follows. (Pressed twice rather than held: a held key acts through the X server's
    repeats, which a loaded machine's virtual server may send late.)"""
    program = Program(whorls, display)
    window = wait_for_window(display, program)
    before = wait_for_title(display, window, 'frame 115 ms')
    check(before.startswith('whorls — ') and 'Enter' in before,
          f'the title does not name the program and the keys: {before!r}')
    display.tool('xdotool', 'windowfocus', '--sync', window)
    # Both presses must be waiting together: a lone one in a hold is taken after it and dropped.
    after = press_until(display, window, program,
                        lambda: display.tool('xdotool', 'key', '--delay', '0', 'Right', 'Right'),
                        lambda: (lambda t: t if 'frame 115 ms' not in t else None)(
                            title(display, window)))
    check(after and 'frame 60 ms' in after,
          f'after the right arrow twice the title is {title(display, window)!r}, not frame 60 ms')
    print(f'title {before!r}; after the right arrow twice: {after!r}')
    # Not Enter: repeated arrows may still be queued, and an Enter taken by a frame's first poll
    # is dropped.
    display.close_window(window)
    program.finish_checks(display)


def awaits_reply(pid):
    """Whether the process waits for an answer of the X server: Xlib's wait is a poll of its one
    connection without a time limit, where the program's own waits watch three descriptors until
    a deadline. None where the system call cannot be read (another architecture)."""
    try:
        with open(f'/proc/{pid}/syscall') as f:
            fields = f.read().split()
    except OSError:
        return None
    poll_number = 7  # x86-64
    if os.uname().machine != 'x86_64' or not fields or not fields[0].isdigit():
        return None
    return int(fields[0]) == poll_number and int(fields[2], 16) == 1 and \
        int(fields[3], 16) in (0xffffffff, 0xffffffffffffffff)


def run_close_in_long_hold(whorls, display, pages):
    """The close button during a hold of 7.4 s, just as the window is exposed: the program ends
    at once, not at the end of the hold. The close comes while the picture is being drawn again,
    and that present's wait for the server reads it in: the server is held until the program
    waits there."""
    program = Program(whorls, display)
    window = wait_for_window(display, program)
    wait_for_title(display, window, 'frame 115 ms')
    # Each frame's first poll takes a left arrow (twice as slow) and its last poll drops one.
    program.type(LEFT * 12)
    wait_for_title(display, window, 'frame 7360 ms', within=30)
    pid = program.process.pid

    def presenting():
        if awaits_reply(pid) is not None:
            wait_until('the program waiting for the server', lambda: awaits_reply(pid), 10,
                       every=0.01)

    display.close_window(window, exposed_first=presenting)
    started = time.monotonic()
    try:
        program.process.wait(4)
    except subprocess.TimeoutExpired:
        program.process.kill()
        raise Failure('the close button, as the window was exposed, waited for the end of the '
                      'hold')
    print(f'close button in a 7.36 s hold as the window is exposed: ended after '
          f'{time.monotonic() - started:.2f} s')
    program.finish_checks(display)


def lit_pixels(display, window):
    """The window's pixels that are not black. A loaded machine takes few screenshots in the
    drawing's time, so they are counted at the speed of byte operations where the pixels are
    whole 32-bit words of 8-bit channels, as on the virtual display."""
    shot = display.screenshot(window)
    if shot.bytes != 4 or sorted(shot.masks) != [0xFF, 0xFF00, 0xFF0000] or \
            shot.bytes_per_line != 4 * shot.width:
        return sum(shot.rgb(x, y) != (0, 0, 0) for y in range(shot.height)
                   for x in range(shot.width))
    pixels = shot.pixels[:shot.bytes_per_line * shot.height]
    channels = [b for b in range(4) if any((m >> (8 * (b if shot.order == 'little' else 3 - b)))
                                           & 0xFF for m in shot.masks)]
    lit = 0
    for b in channels:
        lit |= int.from_bytes(pixels[b::4], 'big')
    return len(pixels) // 4 - lit.to_bytes(len(pixels) // 4, 'big').count(0)


def run_paced_drawing(whorls, capture, display, pages, fast_trace):
    """WHORLS_DRAWING_SECONDS=6: the window shows the figure growing over about 6 s; the capture,
    paced alike, writes the trace of an unpaced run byte for byte."""
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, WHORLS_DRAWING_SECONDS='6')
        paced_capture = subprocess.Popen([capture, '--keys', '@playback:esc', folder], env=env,
                                         stdin=subprocess.DEVNULL)
        program = Program(whorls, display, {'WHORLS_DRAWING_SECONDS': '6'})
        window = wait_for_window(display, program)
        wait_for_title(display, window, 'drawing')
        started = time.monotonic()
        counts = []

        def drawn():
            if 'drawing' not in title(display, window):
                return True
            counts.append(lit_pixels(display, window))
            return None

        # Screenshots one after another: on a loaded machine they are few enough.
        check(waiting.first_answer(drawn, 120, every=0),
              f'the title still says drawing after 120 s of a 6 s drawing: lit pixels {counts}')
        took = time.monotonic() - started
        wait_for_title(display, window, 'frame 115 ms')
        # The screen shows each of the six pages in turn, so the count grows only on the whole.
        third = len(counts) // 3
        growing = sorted(set(counts))
        check(third > 0 and max(counts[:third]) < min(counts[-third:]) and len(growing) >= 4,
              f'the figure was not seen growing: lit pixels {counts}')
        check(took >= 5, f'the drawing took {took:.1f} s, not about 6')
        check_picture(display, window, pages, 'after the paced drawing')
        print(f'WHORLS_DRAWING_SECONDS=6: drawn in {took:.1f} s, seen growing through '
              f'{len(growing)} pictures')
        press_enter(display, window, program, lambda: program.type(b'\r'))
        program.finish_checks(display)
        check(paced_capture.wait(60) == 0, 'the paced capture failed')
        check(filecmp.cmp(os.path.join(folder, 'trace.txt'), fast_trace, shallow=False),
              'the paced capture\'s trace differs from the unpaced one')
        print('the paced capture wrote the trace of the unpaced one')


def run_console_choice(whorls, display):
    """WHORLS_CONSOLE=terminal: the picture in the terminal, no window, with DISPLAY set. An
    unknown value: one line, and the window as without it."""
    program = Program(whorls, display, {'WHORLS_CONSOLE': 'terminal', 'TERM': 'xterm-256color'},
                      terminal_size=(80, 24))
    # The picture in the terminal is drawn with the cell colours of escape sequences.
    wait_until('the picture in the terminal', lambda: program.output.count(b'\x1b[') > 1000 or
               not program.running())
    check(program.running(), 'with WHORLS_CONSOLE=terminal the program ended by itself')
    check(not display.windows_named('whorls'), 'with WHORLS_CONSOLE=terminal a window opened')
    # As in a window, an Enter may be dropped or only cut the drawing short: frames begun after
    # it say so, and it is typed again.
    for _ in range(5):
        program.type(b'\r')
        frames = program.output.count(FRAME)
        wait_until('the end or two more frames', lambda: not program.running() or
                   program.output.count(FRAME) >= frames + 2, 30)
        if not program.running():
            break
    status = program.wait()
    check(status == 0, f'with WHORLS_CONSOLE=terminal: exit status {status}')
    program.errors.seek(0)
    check(program.errors.read() == b'', 'with WHORLS_CONSOLE=terminal standard error was used')
    print('WHORLS_CONSOLE=terminal with DISPLAY set: the picture in the terminal, no window')

    program = Program(whorls, display, {'WHORLS_CONSOLE': 'telly'})
    window = wait_for_window(display, program)
    press_enter(display, window, program, lambda: program.type(b'\r'))
    status = program.wait()
    program.errors.seek(0)
    lines = program.errors.read().decode(errors='replace').splitlines()
    check(status == 0, f'with WHORLS_CONSOLE=telly: exit status {status}')
    check(len(lines) == 1 and 'WHORLS_CONSOLE' in lines[0] and 'telly' in lines[0],
          f'an unknown WHORLS_CONSOLE should be one line, not {lines}')
    print(f'WHORLS_CONSOLE=telly: {lines[0]!r}, and the window {window} as without it')


def screensaver_state(display, timeout=None):
    """The X server's own screensaver: on (True) or not; with `timeout`, first set to start after
    that many idle seconds (0: never) and reset."""
    x11 = xlib.load()
    xss = ctypes.CDLL(ctypes.util.find_library('Xss') or 'libXss.so.1')
    x11.XSetScreenSaver.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 4
    x11.XForceScreenSaver.argtypes = [ctypes.c_void_p, ctypes.c_int]

    class Info(ctypes.Structure):
        _fields_ = [('window', ctypes.c_ulong), ('state', ctypes.c_int), ('kind', ctypes.c_int),
                    ('til_or_since', ctypes.c_ulong), ('idle', ctypes.c_ulong),
                    ('event_mask', ctypes.c_ulong)]

    xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Info)]
    connection = x11.XOpenDisplay(display.name.encode())
    check(connection, 'cannot open the virtual display')
    try:
        if timeout is not None:
            x11.XSetScreenSaver(connection, timeout, 0, 1, 0)  # blank, no exposures
            x11.XForceScreenSaver(connection, 0)  # ScreenSaverReset
        info = Info()
        check(xss.XScreenSaverQueryInfo(connection, x11.XDefaultRootWindow(connection),
                                        ctypes.byref(info)), 'no screensaver extension')
        return info.state == 1  # ScreenSaverOn
    finally:
        x11.XCloseDisplay(connection)


def run_screensaver(whorls, display):
    """With the window open and nobody at the keyboard, the desktop's screensaver starts."""
    program = Program(whorls, display)
    window = wait_for_window(display, program)
    wait_for_title(display, window, 'frame 115 ms')
    screensaver_state(display, timeout=1)
    try:
        wait_until('the screensaver starting with the window open',
                   lambda: screensaver_state(display), 10)
    finally:
        screensaver_state(display, timeout=0)
    print('the X server\'s screensaver started while the window was open')
    display.close_window(window)
    program.finish_checks(display)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    whorls, capture = sys.argv[1:]
    for tool in ('Xvfb', 'openbox'):
        if not shutil.which(tool):
            print(f'{tool} is not installed: skipped')
            return SKIPPED
    for tool in ('xdotool', 'xwd', 'xprop', 'xwininfo', 'stty'):
        check(shutil.which(tool), f'{tool} is not installed')

    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([capture, '--keys', '@playback:esc', folder], check=True,
                       stdin=subprocess.DEVNULL)
        pages = {n: png_files.read_palette_png(os.path.join(folder, f'page{n}.png'))
                 for n in PLAYBACK_PAGES}
        with VirtualDisplay('1280x800x24') as display, WindowManager(display):
            run_fitting(whorls, display, pages, (1280, 800))
            run_title(whorls, display, pages)
            run_close_in_long_hold(whorls, display, pages)
            run_paced_drawing(whorls, capture, display, pages,
                              os.path.join(folder, 'trace.txt'))
            run_console_choice(whorls, display)
            run_screensaver(whorls, display)
    for screen in ((1600, 1200), (2560, 1440)):
        with VirtualDisplay(f'{screen[0]}x{screen[1]}x24') as display, WindowManager(display):
            run_fitting(whorls, display, pages, screen)
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except Failure as failure:
        print(f'FAILED: {failure}', file=sys.stderr)
        sys.exit(1)
