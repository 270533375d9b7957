#!/usr/bin/env python3
"""whorls-saver as a screensaver daemon uses it, on a virtual X server.

    saver_test.py settings WHORLS_SAVER SETTINGS_XML
    saver_test.py windows WHORLS_SAVER WHORLS_CAPTURE
    saver_test.py daemon WHORLS_SAVER WHORLS_CAPTURE

settings: the settings file parses, names the program, and every slider's values are options
the program takes. windows: in a window another program made, named by -window-id or by
XSCREENSAVER_WINDOW, the picture is a playback page at 4:3 inside black, follows the window's
size, grows again after the cycle, and SIGTERM ends the program at once with status 0 and
nothing on standard error, as does the window's destruction; a window that is gone is refused in
one line; with -root it draws on the root window, and given no window, in one
of its own that its close button ends. daemon: the real screensaver daemon, given only
whorls-saver, shows the figure when told to activate, and ends the program when told to
deactivate.

Exit status 0: passed; 1: failed; 77: no Xvfb on this machine (skipped).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import waiting  # noqa: E402
import xlib  # noqa: E402
from window_test import (PLAYBACK_PAGES, Failure, VirtualDisplay, check,  # noqa: E402
                         png_files, read_picture)

SKIPPED = 77
# The slowest a test waits for the program: generous for a loaded machine.
PATIENCE = 30
# How soon SIGTERM must end it; under a sanitizer, whose leak check runs at the exit, later.
SANITIZED = any(name in os.environ for name in ('ASAN_OPTIONS', 'TSAN_OPTIONS'))
SIGTERM_BOUND = 2.0 if SANITIZED else 0.5


class ForeignWindow:
    """A plain X window of the test's own, as a screensaver daemon makes one: the program is
    given its id and never owns it."""

    def __init__(self, display, width, height):
        x11 = xlib.load()
        self.x11 = x11
        self.display = x11.XOpenDisplay(display.name.encode())
        check(self.display, 'cannot open the virtual display')
        root = x11.XDefaultRootWindow(self.display)
        # Its background white, so that a picture that misses a part of it shows.
        self.id = x11.XCreateSimpleWindow(self.display, root, 0, 0, width, height, 0, 0,
                                          0xFFFFFF)
        x11.XMapWindow(self.display, self.id)
        x11.XSync(self.display, 0)

    def resize(self, width, height):
        self.x11.XResizeWindow(self.display, self.id, width, height)
        self.x11.XSync(self.display, 0)

    def close(self):
        self.x11.XDestroyWindow(self.display, self.id)
        self.x11.XCloseDisplay(self.display)


class Saver:
    """whorls-saver started as a daemon starts it: standard input /dev/null, its own session."""

    def __init__(self, path, display, args, window_variable=None):
        env = {k: v for k, v in os.environ.items()
               if k not in ('WAYLAND_DISPLAY', 'SDL_VIDEODRIVER', 'XSCREENSAVER_WINDOW')}
        env['DISPLAY'] = display.name
        if window_variable is not None:
            env['XSCREENSAVER_WINDOW'] = window_variable
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen([path, *args], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.errors, env=env,
                                        start_new_session=True)

    def error_text(self):
        self.errors.seek(0)
        return self.errors.read().decode(errors='replace')

    def running(self):
        return self.process.poll() is None

    def ending(self):
        """How it ended, once it has: its status and standard error."""
        return f'status {self.process.poll()}, standard error {self.error_text()!r}'

    def status_once_ended(self, failure):
        """Its exit status once it ends by itself, or `failure` if it goes on."""
        try:
            return self.process.wait(PATIENCE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(failure)

    def terminate(self, what):
        """SIGTERM, as the daemon ends it: gone within half a second, status 0, not a word."""
        started = time.monotonic()
        self.process.terminate()
        status = self.status_once_ended(f'{what}: SIGTERM did not end whorls-saver')
        took = time.monotonic() - started
        check(took < SIGTERM_BOUND, f'{what}: SIGTERM took {took:.2f} s to end whorls-saver')
        check(status == 0, f'{what}: exit status {status}; standard error: {self.error_text()}')
        check(self.error_text() == '', f'{what}: standard error: {self.error_text()[:300]!r}')
        return took


def lit_pixels(rows):
    return sum(len(row) - row.count(0) for row in rows)


def wait_for_picture(display, window, pages, saver, what, wanted='playback', size=None):
    """Grabs `window` until it shows what is wanted: a playback page (returns its number), or
    the figure growing, fewer dots than any playback page has (returns None). A picture must
    always be in palette colours, 4:3 inside black."""
    fewest = min(lit_pixels(pages[n]) for n in PLAYBACK_PAGES)
    problem = ['nothing grabbed']
    growing = 'growing'  # the answer for the figure growing, which returns None

    def shown():
        check(saver.running(), f'{what}: whorls-saver ended: {saver.ending()}')
        shot = display.screenshot(window)
        if size and (shot.width, shot.height) != size:
            problem[0] = f'the window is {shot.width} x {shot.height}, not {size[0]} x {size[1]}'
            return None
        rows, problem[0] = read_picture(shot)
        if rows and not problem[0]:
            if wanted == 'playback':
                for number in PLAYBACK_PAGES:
                    if rows == pages[number]:
                        return number
                problem[0] = 'no playback page yet'
            elif lit_pixels(rows) < 0.9 * fewest:
                return growing
            else:
                problem[0] = 'the figure did not start again'
        return None

    answer = waiting.first_answer(shown, PATIENCE)
    if answer is None:
        raise Failure(f'{what}: {problem[0]}')
    return None if answer is growing else answer


def playback_pages(capture):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([capture, '--keys', '@playback:esc', folder], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        return {n: png_files.read_palette_png(os.path.join(folder, f'page{n}.png'))
                for n in PLAYBACK_PAGES}


# --- settings --------------------------------------------------------------------------------

def run_settings(saver, settings):
    root = ElementTree.parse(settings).getroot()
    check(root.tag == 'screensaver', f'the root element is {root.tag}, not screensaver')
    check(root.get('name') == 'whorls-saver' and root.get('_label') == 'Whorls',
          f'the screensaver is named {root.get("name")!r} ({root.get("_label")!r})')
    commands = [c.get('arg') for c in root.iter('command')]
    check('--root' in commands or '-root' in commands,
          f'the settings do not start it on the root window: {commands}')
    sliders = {n.get('id'): n for n in root.iter('number')}
    check(set(sliders) == {'drawing', 'speed', 'cycle'},
          f'the sliders are {sorted(sliders)}, not drawing, speed and cycle')
    for name, slider in sliders.items():
        check(slider.get('type') == 'slider', f'{name} is a {slider.get("type")}, not a slider')
        arg = slider.get('arg', '')
        check(arg.split()[0] in (f'-{name}', f'--{name}') and arg.endswith(' %'),
              f'the {name} slider writes {arg!r}')
        for value in (slider.get('low'), slider.get('high'), slider.get('default')):
            check(value is not None, f'the {name} slider lacks a low, high or default value')
            # The options are all read before --help is acted on: a value out of range fails.
            done = subprocess.run([saver, *arg.replace('%', value).split(), '--help'],
                                  capture_output=True, stdin=subprocess.DEVNULL, timeout=10)
            check(done.returncode == 0,
                  f'{arg.replace("%", value)} is refused: {done.stderr.decode()!r}')
        check(float(slider.get('low')) <= float(slider.get('default')) <= float(slider.get('high')),
              f'the {name} slider starts outside its range')
    print('whorls-saver.xml names whorls-saver and its three sliders, whose values it takes')
    return 0


# --- windows ---------------------------------------------------------------------------------

def run_windows(saver, capture):
    pages = playback_pages(capture)
    with VirtualDisplay('1280x1024x24') as display:
        # A preview-sized window named on the command line, with a short cycle: after the
        # playback the figure grows again from black, then plays back again.
        window = ForeignWindow(display, 320, 240)
        try:
            program = Saver(saver, display, ['-window-id', hex(window.id), '-drawing', '1',
                                             '-cycle', '0.05', '-speed', '50'])
            what = '-window-id at 320 x 240'
            page = wait_for_picture(display, str(window.id), pages, program, what)
            print(f'{what}: playback page {page} at 4:3')
            wait_for_picture(display, str(window.id), pages, program, what, wanted='growth')
            page = wait_for_picture(display, str(window.id), pages, program, what)
            print(f'{what}: after the cycle the figure grew again, then page {page}')
            took = program.terminate(what)
            print(f'{what}: SIGTERM ended it in {took:.3f} s with status 0')
        finally:
            window.close()

        # A large window named by the daemon's variable, in decimal, then resized.
        window = ForeignWindow(display, 1024, 768)
        try:
            program = Saver(saver, display, ['-drawing', '1'], window_variable=str(window.id))
            what = 'XSCREENSAVER_WINDOW at 1024 x 768'
            page = wait_for_picture(display, str(window.id), pages, program, what)
            print(f'{what}: playback page {page} at 4:3')
            window.resize(900, 500)
            what = 'XSCREENSAVER_WINDOW resized to 900 x 500'
            page = wait_for_picture(display, str(window.id), pages, program, what,
                                    size=(900, 500))
            print(f'{what}: playback page {page} at 4:3 between black')
            took = program.terminate(what)
            print(f'{what}: SIGTERM ended it in {took:.3f} s with status 0')
        finally:
            window.close()

        # The window destroyed while the program draws in it, with no SIGTERM first, as a daemon
        # may: it ends with 0 and without a word (no X error).
        window = ForeignWindow(display, 320, 240)
        gone_id = window.id
        try:
            program = Saver(saver, display, ['-window-id', hex(window.id), '-drawing', '1'])
            wait_for_picture(display, str(window.id), pages, program, 'a window to be destroyed')
        finally:
            window.close()
        status = program.status_once_ended('its window destroyed: whorls-saver went on')
        check(status == 0 and program.error_text() == '',
              f'its window destroyed: {program.ending()}')
        print('its window destroyed as it draws: whorls-saver ends with 0, not a word')

        # That window's id again, now naming no window (a daemon's preview closed as the program
        # starts, or a mistyped id): one line that says so, and status 1.
        program = Saver(saver, display, ['-window-id', hex(gone_id)])
        status = program.status_once_ended('a window that is gone: whorls-saver did not end')
        wanted = f'whorls-saver: no X window {hex(gone_id)} to draw into\n'
        check(status == 1 and program.error_text() == wanted,
              f'a window that is gone: {program.ending()}, not status 1 and {wanted!r}')
        print(f'a window that is gone: status 1, {wanted.strip()!r}')

        # -root alone, without a daemon: the root window itself.
        program = Saver(saver, display, ['-root', '-drawing', '1'])
        root = display.tool('xwininfo', '-root').stdout.split('Window id:')[1].split()[0]
        page = wait_for_picture(display, root, pages, program, '-root', size=(1280, 1024))
        took = program.terminate('-root')
        print(f'-root: playback page {page} on the root window; SIGTERM ended it in {took:.3f} s')

        # No window named: a window of its own, to try it, which its close button ends.
        program = Saver(saver, display, ['-drawing', '1'])

        def mapped():
            windows = display.windows_named('whorls', visible_only=True)
            check(windows or program.running(), f'without a window: it ended: {program.ending()}')
            return windows[0] if windows else None

        own = waiting.first_answer(mapped, PATIENCE)
        check(own, 'without a window: no window of its own appeared')
        page = wait_for_picture(display, own, pages, program, 'a window of its own')
        display.close_window(own)
        status = program.status_once_ended('a window of its own: the close button did not end it')
        check(status == 0 and program.error_text() == '',
              f'a window of its own: status {status}, {program.error_text()!r}')
        print(f'a window of its own: playback page {page}; the close button ends it, status 0')
    return 0


# --- the daemon ------------------------------------------------------------------------------

NOBODY = 65534


def saver_processes(saver):
    """The ids of the running processes of the program file `saver` that the daemon's user runs
    (other tests may run the same file meanwhile, as root)."""
    found = []
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                if (os.readlink(f'/proc/{entry}/exe') == saver and
                        os.stat(f'/proc/{entry}').st_uid == NOBODY):
                    found.append(int(entry))
            except OSError:
                pass
    return found


def run_daemon(saver, capture):
    for tool in ('xscreensaver', 'xscreensaver-command', 'setpriv'):
        check(shutil.which(tool), f'{tool} is not installed')
    saver = os.path.realpath(saver)
    pages = playback_pages(capture)
    # A program line is a command: a leading quoted string would be taken for its name.
    check(' ' not in saver and '"' not in saver, f'the path {saver!r} cannot be a program line')
    home = tempfile.mkdtemp()
    try:
        # The daemon does not run graphics programs as root: an ordinary user with a home of
        # its own runs it, and the program's folder must be open to it.
        with open(os.path.join(home, '.xscreensaver'), 'w') as f:
            f.write('mode: one\nselected: 0\nlock: False\nfade: False\nunfade: False\n'
                    'splash: False\ntimeout: 0:30:00\ndpmsEnabled: False\n'
                    f'programs: {saver} --root -drawing 1\n')
        for path in (home, os.path.join(home, '.xscreensaver')):
            os.chown(path, NOBODY, NOBODY)
        as_nobody = ['setpriv', f'--reuid={NOBODY}', f'--regid={NOBODY}', '--clear-groups']
        check(subprocess.run([*as_nobody, 'test', '-x', saver]).returncode == 0,
              f'{saver} cannot be run by an ordinary user: its folders are closed')
        with VirtualDisplay('640x480x24') as display:
            env = dict(os.environ, HOME=home, DISPLAY=display.name)
            for variable in ('XSCREENSAVER_WINDOW', 'WAYLAND_DISPLAY', 'SDL_VIDEODRIVER'):
                env.pop(variable, None)
            log = tempfile.TemporaryFile()
            daemon = subprocess.Popen([*as_nobody, 'xscreensaver', '--no-splash'], env=env,
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                      start_new_session=True)

            def command(*args):
                return subprocess.run([*as_nobody, 'xscreensaver-command', *args], env=env,
                                      capture_output=True, text=True, timeout=PATIENCE)

            def daemon_log():
                log.seek(0)
                return log.read().decode(errors='replace')[-1500:]

            try:
                def ready():
                    if command('-version').returncode == 0:
                        return True
                    check(daemon.poll() is None, f'xscreensaver ended: {daemon_log()}')
                    return None

                check(waiting.first_answer(ready, PATIENCE, every=0.1),
                      f'xscreensaver never got ready: {daemon_log()}')
                check(command('-activate').returncode == 0, 'xscreensaver-command -activate failed')

                class Started:
                    """The program the daemon started, for wait_for_picture."""

                    def __init__(self):
                        self.seen = False

                    def running(self):
                        self.seen = self.seen or bool(saver_processes(saver))
                        return daemon.poll() is None

                    def error_text(self):
                        return daemon_log()

                    def ending(self):
                        return f'xscreensaver ended: {daemon_log()}'

                started = Started()
                root = display.tool('xwininfo', '-root').stdout.split('Window id:')[1].split()[0]
                page = wait_for_picture(display, root, pages, started, 'xscreensaver -activate')
                check(started.seen, 'the picture is there, but no whorls-saver process was seen')
                print(f'xscreensaver -activate: whorls-saver shows playback page {page} at 4:3')

                check(command('-deactivate').returncode == 0,
                      'xscreensaver-command -deactivate failed')
                check(waiting.first_answer(lambda: not saver_processes(saver) or None, PATIENCE),
                      f'whorls-saver still runs after -deactivate: {daemon_log()}')
                check('X Error' not in daemon_log(), f'an X error was reported: {daemon_log()}')
                print('xscreensaver -deactivate: whorls-saver is gone, no X error')
            finally:
                command('-exit')
                try:
                    daemon.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(daemon.pid, 9)
                    daemon.wait()
                for leftover in saver_processes(saver):
                    os.kill(leftover, 9)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return 0


def main():
    runs = {'settings': run_settings, 'windows': run_windows, 'daemon': run_daemon}
    if len(sys.argv) != 4 or sys.argv[1] not in runs:
        print(__doc__, file=sys.stderr)
        return 2
    run, first, second = runs[sys.argv[1]], sys.argv[2], sys.argv[3]
    if run is not run_settings:
        if not shutil.which('Xvfb'):
            print('Xvfb is not installed: skipped')
            return SKIPPED
        for tool in ('xwd', 'xdotool', 'xwininfo'):
            check(shutil.which(tool), f'{tool} is not installed')
    return run(first, second)


if __name__ == '__main__':
    try:
        sys.exit(main())
    except Failure as failure:
        print(f'FAILED: {failure}', file=sys.stderr)
        sys.exit(1)
