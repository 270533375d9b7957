#!/usr/bin/env python3
"""whorls in a real window on a virtual X server, used as a user would use it.

    window_test.py WHORLS WHORLS_CAPTURE [--save-screenshot PNG]

Starts its own Xvfb, runs whorls on a pseudo-terminal and checks, from screenshots of the
window, that the picture is one of the playback pages that whorls-capture computes, scaled to
4:3 inside black in the palette colours, also after a resize and across the full-screen keys.
Then it ends the program in the ways a user does (Enter in the window, two quick Esc presses,
the close button, Enter typed on the terminal) and checks exit status 0, that the window is
gone and that the terminal is back in its original mode, blank. Last, with a display that
cannot be opened, whorls must fall back without a word.

Exit status 0: passed; 1: failed; 77: no Xvfb on this machine (skipped).
"""

import ctypes
import ctypes.util
import fcntl
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import png_files  # noqa: E402
from pc_palette import COLOUR_INDEX  # noqa: E402
from processes import state_of  # noqa: E402
import waiting  # noqa: E402

SKIPPED = 77
PAGE_WIDTH, PAGE_HEIGHT = 320, 200
PLAYBACK_PAGES = range(1, 7)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)




# --- image files ---------------------------------------------------------------------------

class Screenshot:
    """An X window dump (xwd) of 24 or 32 bits per pixel, TrueColor or DirectColor."""

    def __init__(self, data):
        fields = struct.unpack('>25I', data[:100])
        (header_size, _, _, _, self.width, self.height, _, byte_order, _, _, _, bits_per_pixel,
         self.bytes_per_line, visual_class, red_mask, green_mask, blue_mask, _, _, ncolours,
         *_) = fields
        check(bits_per_pixel in (24, 32), f'unexpected xwd pixel size {bits_per_pixel}')
        self.bytes = bits_per_pixel // 8
        self.order = 'little' if byte_order == 0 else 'big'
        self.masks = (red_mask, green_mask, blue_mask)
        self.shifts = tuple((m & -m).bit_length() - 1 for m in self.masks)
        colours = data[header_size:header_size + 12 * ncolours]
        self.pixels = data[header_size + 12 * ncolours:]
        # DirectColor looks every channel up in the window's colour map.
        self.ramps = None
        if visual_class == 5 and ncolours:
            self.ramps = ({}, {}, {})
            for i in range(ncolours):
                value, r, g, b = struct.unpack('>IHHH', colours[12 * i:12 * i + 10])
                for ramp, mask, shift, level in zip(self.ramps, self.masks, self.shifts,
                                                    (r, g, b)):
                    ramp[(value & mask) >> shift] = level >> 8

    def rgb(self, x, y):
        at = y * self.bytes_per_line + x * self.bytes
        value = int.from_bytes(self.pixels[at:at + self.bytes], self.order)
        channels = [(value & m) >> s for m, s in zip(self.masks, self.shifts)]
        if self.ramps:
            channels = [ramp.get(c, c) for ramp, c in zip(self.ramps, channels)]
        return tuple(channels)


def picture_rect(width, height):
    """The largest 4:3 rectangle in the window, centred: where the page must be."""
    if width * 3 >= height * 4:
        w, h = height * 4 // 3, height
    else:
        w, h = width, width * 3 // 4
    return (width - w) // 2, (height - h) // 2, w, h


def read_picture(shot):
    """The page as seen on screen: the colour index at the centre of every page pixel, and the
    number of non-black pixels of the border; None for the page if a colour is off the palette."""
    x0, y0, w, h = picture_rect(shot.width, shot.height)
    rows = []
    for row in range(PAGE_HEIGHT):
        y = y0 + int((row + 0.5) * h / PAGE_HEIGHT)
        line = bytearray(PAGE_WIDTH)
        for column in range(PAGE_WIDTH):
            x = x0 + int((column + 0.5) * w / PAGE_WIDTH)
            rgb = shot.rgb(x, y)
            if rgb not in COLOUR_INDEX:
                return None, f'pixel ({x}, {y}) has the colour {rgb}, not a palette colour'
            line[column] = COLOUR_INDEX[rgb]
        rows.append(bytes(line))
    # The border, leaving one pixel of slack round the picture for the scaler's rounding.
    lit = 0
    for y in range(shot.height):
        if y0 - 1 <= y <= y0 + h:
            columns = [*range(0, max(0, x0 - 1)), *range(x0 + w + 1, shot.width)]
        else:
            columns = range(shot.width)
        lit += sum(shot.rgb(x, y) != (0, 0, 0) for x in columns)
    return rows, f'{lit} non-black pixels in the border' if lit else None


# --- the X server and the program ----------------------------------------------------------

class VirtualDisplay:
    def __init__(self, size):
        self.size = size

    def __enter__(self):
        read_end, write_end = os.pipe()
        # -noreset: by default the server resets whenever its last client goes, and turns new
        # connections away meanwhile; between two runs that client is the test's own xdotool.
        self.server = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', self.size, '-nolisten', 'tcp',
             '-noreset'],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b''
        while not number.endswith(b'\n'):
            piece = os.read(read_end, 16)
            if not piece:
                break
            number += piece
        os.close(read_end)
        check(number.strip().isdigit(), 'Xvfb did not start')
        self.name = ':' + number.strip().decode()
        return self

    def __exit__(self, *_):
        self.server.terminate()
        self.server.wait()

    def tool(self, *args, timeout=20, check_status=True):
        env = dict(os.environ, DISPLAY=self.name)
        done = subprocess.run(args, env=env, capture_output=True, timeout=timeout, text=True)
        if check_status:
            check(done.returncode == 0, f'{args[0]} failed: {done.stderr.strip()}')
        return done

    def windows_named(self, name, visible_only=False):
        visible = ['--onlyvisible'] if visible_only else []
        # The program's title goes on with its speed and keys after its name.
        done = self.tool('xdotool', 'search', *visible, '--name', f'^{name}( |$)',
                         check_status=False)
        return done.stdout.split()

    def screenshot(self, window):
        env = dict(os.environ, DISPLAY=self.name)
        data = subprocess.run(['xwd', '-silent', '-id', window], env=env, capture_output=True,
                              timeout=20, check=True).stdout
        return Screenshot(data)

    def close_window(self, window, exposed_first=None):
        """What a window manager does for the close button: WM_DELETE_WINDOW. With
        exposed_first=settled: the server is held (grabbed) while the window is exposed, until
        settled() says the program has taken that in, and the close is sent before the server is
        let go."""
        x11 = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

        class ClientMessage(ctypes.Structure):
            _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong),
                        ('send_event', ctypes.c_int), ('display', ctypes.c_void_p),
                        ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                        ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]

        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(Event)]
        x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XGrabServer.argtypes = x11.XUngrabServer.argtypes = [ctypes.c_void_p]
        x11.XClearArea.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_int]
        display = x11.XOpenDisplay(self.name.encode())
        check(display, 'cannot open the virtual display')
        if exposed_first:
            x11.XGrabServer(display)
            x11.XClearArea(display, int(window), 0, 0, 0, 0, 1)  # the whole window, exposed
            x11.XFlush(display)
            try:
                exposed_first()
            except BaseException:
                x11.XCloseDisplay(display)
                raise
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window)
        event.xclient.message_type = x11.XInternAtom(display, b'WM_PROTOCOLS', 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
        x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        if exposed_first:
            x11.XUngrabServer(display)
        x11.XFlush(display)
        x11.XCloseDisplay(display)


class Program:
    """whorls started from a terminal: a pseudo-terminal is its standard input and output."""

    def __init__(self, path, display, environment=None, terminal_size=None):
        self.master, self.slave = os.openpty()
        if terminal_size:
            columns, rows = terminal_size
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack('HHHH', rows, columns, 0, 0))
        self.before = termios.tcgetattr(self.slave)
        self.stty_before = self.stty()
        env = {k: v for k, v in os.environ.items()
               if k not in ('WAYLAND_DISPLAY', 'SDL_VIDEODRIVER', 'SDL_RENDER_DRIVER')}
        env['DISPLAY'] = display.name
        env.update(environment or {})
        if os.environ.get('WINDOW_TEST_RENDER_DRIVER'):  # e.g. opengl, to try the GPU path
            env['SDL_RENDER_DRIVER'] = os.environ['WINDOW_TEST_RENDER_DRIVER']
        self.errors = tempfile.TemporaryFile()
        slave = self.slave

        def take_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen([path], stdin=slave, stdout=slave, stderr=self.errors,
                                        env=env, start_new_session=True,
                                        preexec_fn=take_terminal)
        self.output = b''
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def stty(self):
        return subprocess.run(['stty', '-a'], stdin=self.slave, capture_output=True,
                              text=True).stdout

    def _read(self):
        while True:
            try:
                piece = os.read(self.master, 4096)
            except OSError:
                return
            if not piece:
                return
            self.output += piece

    def type(self, data):
        os.write(self.master, data)

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=20):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure('whorls did not end')

    def finish_checks(self, display):
        """After the end: status 0, no window, the terminal as it was, blank."""
        status = self.wait()
        self.errors.seek(0)
        errors = self.errors.read().decode(errors='replace')
        check(status == 0, f'exit status {status}; standard error: {errors}')
        check(errors == '', f'whorls wrote on standard error: {errors[:200]!r}')
        check(not display.windows_named('whorls'), 'the window is still there')
        check(termios.tcgetattr(self.slave) == self.before, 'the terminal mode was not restored')
        check(self.stty() == self.stty_before, 'stty -a differs after the run')
        # With the terminal's last user gone, the reader gets the rest of the output and then
        # the end.
        os.close(self.slave)
        self.reader.join(20)
        check(not self.reader.is_alive(), 'the terminal\'s output never ended')
        # The terminal may turn the line feed into CR LF itself, so carriage returns do not count.
        text = re.sub(rb'\x1b\[[0-9;?]*[A-Za-z]', b'', self.output).replace(b'\r', b'')
        check(text == b'1\n', f'the terminal got {self.output!r}, not just "1" and clears')
        check(self.output.startswith(b'1\r'), 'the "1" did not come first')
        last_line = self.output.rindex(b'\n')
        check(b'\x1b[2J' in self.output[last_line:], 'the terminal was not left blank')
        os.close(self.master)


def wait_for_window(display, program):
    def mapped():
        # Only a mapped window: the program shows its window when the drawing starts.
        windows = display.windows_named('whorls', visible_only=True)
        if windows:
            return windows[0]
        check(program.running(), 'whorls ended before its window appeared')
        return None

    window = waiting.first_answer(mapped, 20, every=0.1)
    if window is not None:
        return window
    program.errors.seek(0)
    raise Failure('no window appeared; all windows: %s; standard error: %r' % (
        display.windows_named('.*'), program.errors.read()))


def check_picture(display, window, pages, what, timeout=20):
    """Waits for a settled picture (the drawing is over quickly, a resize takes a frame) and
    checks it: one of the playback pages, in palette colours, inside a black border."""
    problem = [None]

    def settled():
        shot = display.screenshot(window)
        rows, problem[0] = read_picture(shot)
        if rows and not problem[0]:
            for number in PLAYBACK_PAGES:
                if rows == pages[number]:
                    return shot, number
            differing = min(sum(a != b for ra, rb in zip(rows, pages[n]) for a, b in zip(ra, rb))
                            for n in PLAYBACK_PAGES)
            problem[0] = f'{differing} pixels differ from the nearest of pages 1 to 6'
        return None

    found = waiting.first_answer(settled, timeout, every=0.25)
    if found is None:
        raise Failure(f'{what}: {problem[0]}')
    return found


def goes_on(display, window, program, timeout=30):
    """Waits until the window's picture has changed twice after the first look, each change a
    frame the program presented after the one before, or the program has ended; whether it went
    on."""
    last, seen = [None], [0]

    def went_on():
        if not program.running():
            return False
        try:
            shot = display.screenshot(window)
        except subprocess.CalledProcessError:
            return False  # the window is gone: the program is ending
        if shot.pixels != last[0]:
            seen[0] += last[0] is not None
            last[0] = shot.pixels
            if seen[0] == 2:
                return True
        return None

    answer = waiting.first_answer(went_on, timeout, every=0.02)
    if answer is None:
        raise Failure(f'the window\'s picture did not change within {timeout} s')
    return answer


def press_enter(display, window, program, press):
    """Enter, by `press`, until the program ends. Enter is taken by the poll after a hold; one
    that comes between that poll and the next hold's first poll is taken there and dropped, as
    any key is, and one that comes while the drawing is still on cuts it short. The picture
    going on after it says so: it is pressed again."""
    for _ in range(5):
        press()
        if not goes_on(display, window, program):
            return


def press_until(display, window, program, press, acted, tries=5):
    """`press` until acted() gives what the program did with it, and returns that; None if it
    never did or the program ended. A key pressed in a hold is taken by the poll after it and
    dropped, so keys go in pairs, the second for the next frame's first poll; a pair that
    straddles a poll is dropped whole. The picture going on twice after a press, each change a
    frame later, with nothing done says so: it is pressed again."""
    for _ in range(tries):
        press()
        if not goes_on(display, window, program):
            return None
        answer = acted()
        if answer:
            return answer
    return None


def check_icon(display, window):
    """The window's own icon, which a window manager finds in _NET_WM_ICON (width, height, then
    an ARGB value per pixel), is the 48 px icon that is installed beside the program."""
    icon_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'data',
                             'icons', 'whorls-48.png')
    rows = png_files.read_palette_png(icon_path)
    colours = png_files.read_palette_png_colours(icon_path)
    expected = [len(rows[0]), len(rows)]
    for row in rows:
        expected += [0xFF000000 | r << 16 | g << 8 | b for r, g, b in map(colours.__getitem__, row)]
    done = display.tool('xprop', '-id', window, '-notype', '32c', '_NET_WM_ICON')
    _, _, values = done.stdout.partition('=')
    icon = [int(value) for value in values.replace(',', ' ').split()]
    check(icon[:2] == expected[:2],
          f'the window icon is {icon[:2]}, not 48 x 48: {done.stdout[:80]!r}')
    differing = sum(a != b for a, b in zip(icon[2:], expected[2:]))
    check(len(icon) == len(expected) and not differing,
          f'the window icon differs from whorls-48.png in {differing} of its pixels')


def focus(display, window):
    display.tool('xdotool', 'windowfocus', '--sync', window)


# --- the runs ------------------------------------------------------------------------------

def run_enter(whorls, display, pages, screenshot_path):
    program = Program(whorls, display)
    window = wait_for_window(display, program)
    shot, page = check_picture(display, window, pages, 'at the opening size')
    check((shot.width, shot.height) == (1280, 960),
          f'opened at {shot.width} x {shot.height}, not 4 x 320 x 240 on a 1280 x 1024 screen')
    print(f'opening size {shot.width} x {shot.height}: page {page}')
    check_icon(display, window)
    print('the window shows its own 48 px icon')
    if screenshot_path:
        png_files.write_rgb_png(screenshot_path, shot.width, shot.height, shot.rgb)

    # Resized to a wide window the picture stays 4:3, with black at the sides.
    display.tool('xdotool', 'windowsize', '--sync', window, '1000', '500')
    shot, page = check_picture(display, window, pages, 'resized')
    check((shot.width, shot.height) == (1000, 500), 'the window did not take the new size')
    print(f'resized to 1000 x 500: page {page}')

    # The full-screen keys: the Enter of Alt+Enter must not reach the program and end it. No
    # window manager runs on the virtual display, so nothing carries out the full-screen
    # requests and the program's idea of its size drifts from the window's; a resize brings
    # them together again, and the picture must then be right.
    focus(display, window)
    for key in ('alt+Return', 'alt+Return', 'F11', 'F11'):
        display.tool('xdotool', 'key', '--clearmodifiers', key)
        # Two pages on: a queued Enter would have ended it by then.
        check(goes_on(display, window, program), f'{key} ended the program')
    display.tool('xdotool', 'windowsize', '--sync', window, '1100', '550')
    shot, page = check_picture(display, window, pages, 'after the full-screen keys')
    check((shot.width, shot.height) == (1100, 550), 'the window did not take the new size')
    print('Alt+Enter and F11 leave the program running')

    press_enter(display, window, program,
                lambda: display.tool('xdotool', 'key', 'Return'))
    program.finish_checks(display)
    print('Enter in the window: exit status 0, window gone, terminal restored')


def window_title(display, window):
    done = display.tool('xprop', '-id', window, '-notype', '_NET_WM_NAME', check_status=False)
    return done.stdout.partition(' = ')[2] if done.returncode == 0 else ''


def run_gpu_renderer(whorls, display, pages):
    """With the GPU's renderer (OpenGL; Mesa's on the virtual display) and a picture that is no
    whole multiple of the page, every pixel of the window is still a palette colour: nothing
    blends the seams between rows of uneven height."""
    program = Program(whorls, display, environment={'SDL_RENDER_DRIVER': 'opengl'})
    window = wait_for_window(display, program)
    display.tool('xdotool', 'windowsize', '--sync', window, '1000', '500')
    # The drawing presents at every refresh, each through Mesa's OpenGL on the CPU: the title
    # says when the playback has begun.
    def playing():
        check(program.running(), 'the program ended before the playback began')
        return 'frame' in window_title(display, window) or None

    check(waiting.first_answer(playing, 60, every=0.1),
          f'the playback did not begin (title {window_title(display, window)!r})')
    shot, page = check_picture(display, window, pages, 'with the OpenGL renderer')
    check((shot.width, shot.height) == (1000, 500), 'the window did not take the new size')
    blended = sum(shot.rgb(x, y) not in COLOUR_INDEX
                  for y in range(shot.height) for x in range(shot.width))
    check(blended == 0, f'with the OpenGL renderer {blended} pixels are not palette colours')
    focus(display, window)
    press_enter(display, window, program,
                lambda: display.tool('xdotool', 'key', 'Return'))
    program.finish_checks(display)
    print(f'OpenGL renderer at 1000 x 500: page {page}, every pixel a palette colour')


def run_two_escapes(whorls, display, pages):
    program = Program(whorls, display)
    window = wait_for_window(display, program)
    check_picture(display, window, pages, 'before Esc')
    focus(display, window)
    # Both must be waiting in the queue together: a lone Esc in a hold is taken by the poll
    # after the wait and dropped, and only the second waiting key reaches the next frame's poll.
    display.tool('xdotool', 'key', '--delay', '0', 'Escape', 'Escape')
    program.finish_checks(display)
    print('two quick Esc presses: exit status 0, window gone, terminal restored')


def run_close_button(whorls, display, pages):
    program = Program(whorls, display)
    window = wait_for_window(display, program)
    check_picture(display, window, pages, 'before closing')
    display.close_window(window)
    program.finish_checks(display)
    print('close button: exit status 0, window gone, terminal restored')


def run_window_destroyed(whorls, display, pages):
    """Another program destroys the window: the program ends as at the close button, and does
    not run on without a picture."""
    program = Program(whorls, display)
    window = wait_for_window(display, program)
    check_picture(display, window, pages, 'before the window is destroyed')
    display.tool('xdotool', 'windowclose', window)
    program.finish_checks(display)
    print('window destroyed by another program: exit status 0, terminal restored')


def run_server_gone(whorls, pages):
    """The display server goes away: the program ends (Xlib's fatal error), with the terminal
    restored, and no windowless process is left running."""
    with VirtualDisplay('640x480x24') as display:
        program = Program(whorls, display)
        window = wait_for_window(display, program)
        check_picture(display, window, pages, 'before the server goes')
        display.server.kill()
        display.server.wait()
        try:
            status = program.process.wait(5)
        except subprocess.TimeoutExpired:
            program.process.kill()
            raise Failure('the program ran on without its display server')
        check(status != 0, 'losing the display server passed for a normal end')
        check(termios.tcgetattr(program.slave) == program.before,
              'the terminal mode was not restored when the server went')
        print(f'display server gone: the program ended with status {status}, terminal restored')


def run_terminal_keys(whorls, display, pages):
    program = Program(whorls, display)
    window = wait_for_window(display, program)
    check_picture(display, window, pages, 'before the terminal key')
    press_enter(display, window, program, lambda: program.type(b'\r'))
    program.finish_checks(display)
    print('Enter typed on the terminal: exit status 0, window gone, terminal restored')


def run_without_display(whorls, display):
    """A display named that cannot be opened: the program says why in one line and runs without
    a window; no display named at all: not a word."""
    absent = next(n for n in range(99, 1000) if not os.path.exists(f'/tmp/.X11-unix/X{n}')
                  and not os.path.exists(f'/tmp/.X{n}-lock'))
    env = dict(os.environ, DISPLAY=f':{absent}')
    done = subprocess.run([whorls], input=b'\x1b', capture_output=True, env=env, timeout=60)
    check(done.returncode == 0, f'without a display: exit status {done.returncode}')
    check(done.stdout == b'1\r\n', f'without a display the output was {done.stdout!r}')
    lines = done.stderr.decode(errors='replace').splitlines()
    check(len(lines) == 1 and lines[0].startswith('whorls: no window ('),
          f'an unreachable display should be named in one line, not {done.stderr!r}')
    env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
    done = subprocess.run([whorls], input=b'\x1b', capture_output=True, env=env, timeout=60)
    check((done.returncode, done.stdout, done.stderr) == (0, b'1\r\n', b''),
          f'with no display named: {done.returncode}, {done.stdout!r}, {done.stderr!r}')
    print('unreachable display: one line on standard error, then off-screen; none named: silent')


def run_closed_descriptors(whorls, display):
    """Started with standard input or output closed and a display there, the program never
    mistakes the display's connection for them: an empty input ends it, a lost output is said."""
    env = dict(os.environ, DISPLAY=display.name)
    for name, closed, expected in (('standard input', 0, 0), ('standard output', 1, 1)):
        command = f'exec {closed}<&- "$0"' if closed == 0 else f'exec {closed}>&- "$0"'
        started = time.monotonic()
        done = subprocess.run(['sh', '-c', command, whorls],
                              stdout=subprocess.PIPE if closed == 0 else None,
                              stderr=subprocess.PIPE, env=env, timeout=10)
        took = time.monotonic() - started
        check(took < 2, f'{name} closed: it took {took:.1f} s to end')
        check(done.returncode == expected,
              f'{name} closed: exit status {done.returncode}, {done.stderr!r}')
        if closed == 1:
            check(b'standard output is closed' in done.stderr,
                  f'a closed standard output was not reported: {done.stderr!r}')
    print('standard input or output closed, with a display: ended within 2 s, loss reported')


def desktop_command(whorls):
    """The desktop entry's Exec line, with the program found where this build put it."""
    entry = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'data',
                         'whorls.desktop')
    with open(entry) as f:
        fields = dict(line.rstrip('\n').split('=', 1) for line in f if '=' in line
                      and not line.startswith('#'))
    check(fields.get('Terminal') == 'false', 'the desktop entry still asks for a terminal')
    command = shlex.split(fields['Exec'])
    check(command.count('whorls') == 1, f'no whorls in the Exec line {fields["Exec"]!r}')
    return [whorls if word == 'whorls' else word for word in command]


class Detached:
    """whorls as a desktop starts it (or behind a pipe): no terminal anywhere."""

    def __init__(self, command, display, stdin):
        env = {k: v for k, v in os.environ.items()
               if k not in ('WAYLAND_DISPLAY', 'SDL_VIDEODRIVER', 'WHORLS_CONSOLE')}
        env['DISPLAY'] = display.name
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.DEVNULL,
                                        stderr=self.errors, env=env, start_new_session=True)

    def running(self):
        return self.process.poll() is None

    def sleeping(self):
        """Whether its main thread sleeps in a wait (for input, for a deadline)."""
        try:
            return state_of(self.process.pid) == 'S'
        except OSError:
            return False

    def finish(self, display, what, within=5):
        try:
            status = self.process.wait(within)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(f'{what}: whorls did not end')
        self.errors.seek(0)
        errors = self.errors.read().decode(errors='replace')
        check(status == 0, f'{what}: exit status {status}; standard error: {errors}')
        check(errors == '', f'{what}: whorls wrote on standard error: {errors[:200]!r}')
        check(not display.windows_named('whorls'), f'{what}: the window is still there')


def run_desktop_entry(whorls, display, pages):
    """Started by the desktop entry with standard input and output on /dev/null, the window is
    the console: it stays up, and its keys and close button end it."""
    endings = [
        ('Enter', lambda window: press_enter(display, window, program,
                                             lambda: display.tool('xdotool', 'key', 'Return'))),
        ('two quick Esc', lambda window: display.tool('xdotool', 'key', '--delay', '0', 'Escape',
                                                      'Escape')),
        ('close button', display.close_window),
    ]
    for name, end in endings:
        with open(os.devnull, 'rb') as nothing:
            program = Detached(desktop_command(whorls), display, nothing)
        window = wait_for_window(display, program)
        check_picture(display, window, pages, f'started from the desktop entry ({name})')
        check(goes_on(display, window, program),
              'the desktop-started program ended by itself')
        focus(display, window)
        end(window)
        program.finish(display, f'desktop entry, {name}')
    print('desktop entry: the window stays up; Enter, two quick Esc and the close button end it')


def run_silent_pipe(whorls, display):
    """Redirected input that sends nothing: the window is drawn, and the close button ends the
    program at once although its poll is waiting for a byte."""
    feeder = subprocess.Popen(['sleep', '30'], stdout=subprocess.PIPE)
    try:
        program = Detached([whorls], display, feeder.stdout)
        window = wait_for_window(display, program)
        # The first poll waits for its byte, so the screen shows page 0 as the first frame
        # advance left it: black. Looked at once the program sleeps in that wait.
        check(waiting.first_answer(lambda: program.sleeping() or None, 20, every=0.02),
              'with a silent pipe for input the program never waited for its byte')
        shot = display.screenshot(window)
        lit = sum(shot.rgb(x, y) != (0, 0, 0) for y in range(0, shot.height, 7)
                  for x in range(0, shot.width, 7))
        check(lit == 0, f'with a silent pipe for input the window is not black ({lit} lit)')
        check(program.running(), 'with a silent pipe for input the program ended')
        started = time.monotonic()
        display.close_window(window)
        program.finish(display, 'sleep 30 | whorls, close button', within=2)
        print(f'sleep 30 | whorls: the close button ended it in {time.monotonic() - started:.2f} s')
    finally:
        feeder.kill()
        feeder.wait()


def main():
    args = sys.argv[1:]
    screenshot_path = None
    if '--save-screenshot' in args:
        at = args.index('--save-screenshot')
        screenshot_path = args[at + 1]
        del args[at:at + 2]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    whorls, capture = args
    if not shutil.which('Xvfb'):
        print('Xvfb is not installed: skipped')
        return SKIPPED
    for tool in ('xdotool', 'xwd', 'xprop', 'stty'):
        check(shutil.which(tool), f'{tool} is not installed')

    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([capture, '--keys', '@playback:esc', folder], check=True,
                       stdin=subprocess.DEVNULL)
        pages = {n: png_files.read_palette_png(os.path.join(folder, f'page{n}.png')) for n in PLAYBACK_PAGES}
    check(len({tuple(p) for p in pages.values()}) == 6, 'the playback pages are not all different')

    with VirtualDisplay('1280x1024x24') as display:
        run_enter(whorls, display, pages, screenshot_path)
        # Under a sanitizer each of Mesa's allocations unwinds its stack: minutes of drawing.
        if not any(os.environ.get(v) for v in ('ASAN_OPTIONS', 'TSAN_OPTIONS')):
            run_gpu_renderer(whorls, display, pages)
        run_two_escapes(whorls, display, pages)
        run_close_button(whorls, display, pages)
        run_terminal_keys(whorls, display, pages)
        run_window_destroyed(whorls, display, pages)
        run_without_display(whorls, display)
        run_closed_descriptors(whorls, display)
        run_desktop_entry(whorls, display, pages)
        run_silent_pipe(whorls, display)
    run_server_gone(whorls, pages)
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except Failure as failure:
        print(f'FAILED: {failure}', file=sys.stderr)
        sys.exit(1)
