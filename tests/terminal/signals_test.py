#!/usr/bin/env python3
"""whorls and signals on a pseudo-terminal, without tmux:

- with the keyboard on a terminal and no picture there (standard output elsewhere), a job-control
  stop (kill -TSTP) gives the terminal back as it was for as long as the program is stopped, and
  kill -CONT puts the program's settings back;
- on a terminal that is never read (a frozen link), SIGTERM, SIGHUP, SIGINT and SIGQUIT still
  end the program within a second, with the terminal's settings restored;
- a terminal that goes away with no SIGHUP to the program ends it.

usage: signals_test.py WHORLS
"""

import os
import select
import signal
import subprocess
import sys
import termios
import time
import fcntl
import struct

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from processes import state_of  # noqa: E402
import waiting  # noqa: E402


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def environment():
    env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
    env['TERM'] = 'xterm-256color'
    env['COLORTERM'] = 'truecolor'
    env['LANG'] = 'C.UTF-8'  # the picture is UTF-8; the machine may have no locale set
    env.pop('LC_ALL', None)
    env.pop('LC_CTYPE', None)
    return env


def waiting_in_a_hold(pid):
    """Whether the process sleeps in a wait: the drawing never waits, the playback mostly does."""
    return state_of(pid) == 'S'


def buffer_filled(master, pid):
    """A probe that answers once the program's output waiting in the terminal has stayed the
    same, and not empty, for a fifth of a second of looks, with the program asleep: it writes no
    more because it waits for room, not because it was not given the processor."""
    seen = {'unread': None, 'since': 0.0}

    def probe():
        unread = struct.unpack('i', fcntl.ioctl(master, termios.FIONREAD, b'\0' * 4))[0]
        now = time.monotonic()
        if unread != seen['unread']:
            seen.update(unread=unread, since=now)
            return None
        still = unread > 0 and now - seen['since'] >= 0.2
        return True if still and state_of(pid) == 'S' else None

    return probe


def wait_until(condition, timeout, what):
    if waiting.first_answer(lambda: True if condition() else None, timeout, every=0.02) is None:
        raise Failure(what)


def run_stop_and_continue(whorls):
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    # A process group of its own in this session, as a shell's job: not orphaned, so a stop
    # signal really stops it.
    with open(os.devnull, 'wb') as nowhere:
        program = subprocess.Popen([whorls], stdin=slave, stdout=nowhere, stderr=subprocess.PIPE,
                                   env=environment(), preexec_fn=os.setpgrp)
    try:
        wait_until(lambda: termios.tcgetattr(slave) != before, 5, 'raw mode never came')
        running = termios.tcgetattr(slave)
        # Into the playback, where Enter ends it; during the drawing it would only start the
        # playback.
        wait_until(lambda: waiting_in_a_hold(program.pid), 60, 'the playback never began')
        os.kill(program.pid, signal.SIGTSTP)
        wait_until(lambda: state_of(program.pid) == 'T', 5, 'kill -TSTP did not stop it')
        check(termios.tcgetattr(slave) == before, 'stopped, the terminal was not given back')
        os.kill(program.pid, signal.SIGCONT)
        wait_until(lambda: termios.tcgetattr(slave) == running, 5,
                   'continued, the program did not take its settings back')
        # An Enter read between a hold's last poll and the next one's first is dropped there,
        # and one read while a loaded machine still draws starts the playback: the program
        # going on after it says so, and Enter is typed again.
        for _ in range(5):
            os.write(master, b'\r')
            try:
                program.wait(5)
                break
            except subprocess.TimeoutExpired:
                pass
        check(program.poll() is not None, 'Enter did not end it')
        check(program.returncode == 0, f'exit status {program.returncode}')
        check(termios.tcgetattr(slave) == before, 'the terminal was not restored at the end')
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        os.close(master)
        os.close(slave)
    print('off-screen with a terminal keyboard: stop gives the terminal back, continue takes it')


def run_signal_on_frozen_terminal(whorls, number):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', 40, 120, 0, 0))
    before = termios.tcgetattr(slave)
    program = subprocess.Popen([whorls], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                               env=environment(), start_new_session=True)
    try:
        # Nobody reads the terminal: its buffer fills with the picture and stays full.
        filled = buffer_filled(master, program.pid)
        wait_until(lambda: program.poll() is not None or filled(), 60,
                   'the terminal\'s buffer never filled')
        check(program.poll() is None, 'the program ended by itself')
        started = time.monotonic()
        os.kill(program.pid, number)
        try:
            program.wait(1)
        except subprocess.TimeoutExpired:
            raise Failure(f'{signal.Signals(number).name} did not end it within a second')
        took = time.monotonic() - started
        check(program.returncode == -number,
              f'{signal.Signals(number).name}: ended with {program.returncode}')
        check(termios.tcgetattr(slave) == before,
              f'{signal.Signals(number).name}: the terminal settings were not restored')
        flags = fcntl.fcntl(slave, fcntl.F_GETFL)
        check(not flags & os.O_NONBLOCK, 'the terminal was left non-blocking')
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        os.close(master)
        os.close(slave)
    print(f'{signal.Signals(number).name} on a terminal nobody reads: ended in {took:.2f} s, '
          'settings restored')


def run_terminal_gone(whorls, picture):
    """The terminal goes away with no SIGHUP to the program (it is no job of the terminal's
    session, as under setsid or when a shell left it behind), the picture on it or elsewhere:
    the program ends, where it would otherwise play on for ever to nobody."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', 24, 80, 0, 0))
    with open(os.devnull, 'wb') as nowhere:
        program = subprocess.Popen([whorls], stdin=slave, stdout=slave if picture else nowhere,
                                   stderr=subprocess.DEVNULL, env=environment(),
                                   start_new_session=True)
    try:
        if picture:
            shown = bytearray()

            def read_some():
                # Only what is there: a read that waited would outlast any deadline.
                if select.select([master], [], [], 0)[0]:
                    shown.extend(os.read(master, 65536))
                return b'\x1b[?1049h' in shown

            wait_until(read_some, 10, 'the picture never came')
        else:
            wait_until(lambda: not termios.tcgetattr(slave)[3] & termios.ICANON, 5,
                       'raw mode never came')
        os.close(slave)
        slave = None
        os.close(master)
        master = None
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            raise Failure('the program played on after its terminal had gone (%s)' % (
                'the picture on it' if picture else 'off-screen'))
        check(program.returncode == 0, f'terminal gone: exit status {program.returncode}')
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        for end in (master, slave):
            if end is not None:
                os.close(end)
    print('the terminal gone without a hang-up signal, %s: the program ended, status 0' % (
        'the picture on it' if picture else 'off-screen'))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    whorls = sys.argv[1]
    run_stop_and_continue(whorls)
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
        run_signal_on_frozen_terminal(whorls, number)
    for picture in (True, False):
        run_terminal_gone(whorls, picture)
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except Failure as failure:
        print(f'FAILED: {failure}', file=sys.stderr)
        sys.exit(1)
