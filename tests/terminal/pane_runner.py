#!/usr/bin/env python3
"""What runs in the test's tmux pane, in place of an interactive shell: records `stty -a`,
starts the program as a foreground job of its own (so that a stop signal stops it, as under a
shell with job control), waits for its end through any stops, and records `stty -a` again and
the exit status as a shell reports it (128 + the signal when a signal ended it). With TITLE, it first
sets the terminal's title to it, as a shell's prompt may.

usage: pane_runner.py FOLDER PROGRAM [TITLE]
"""

import os
import resource
import signal
import subprocess
import sys
import time


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.rename(path + ".tmp", path)


def stty():
    return subprocess.run(["stty", "-a"], stdout=subprocess.PIPE, universal_newlines=True,
                          check=True).stdout


def main(folder, program, title=None):
    if title is not None:
        sys.stdout.write("\x1b]2;%s\x1b\\" % title)
        sys.stdout.flush()
    write(folder, "before", stty())
    # Handing the terminal to the job and taking it back is done from the background.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # the crash case leaves no core file
        os.execv(program, [program])
    try:
        os.setpgid(pid, pid)
    except PermissionError:
        pass  # the child got there first and has started the program: its group is made
    write(folder, "pid", "%d\n" % pid)
    while True:
        _, status = os.waitpid(pid, os.WUNTRACED)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            break
    os.tcsetpgrp(0, os.getpgrp())
    code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)
    write(folder, "after", stty())
    write(folder, "status", "%d\n" % code)
    while True:
        time.sleep(600)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.stderr.write(__doc__)
        sys.exit(2)
    main(*sys.argv[1:])
