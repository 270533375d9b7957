"""Waiting on what a program does: its screen, its files, its title, its state. A probe is
looked at again and again, a moment apart, until it answers or a limit generous enough for a
loaded machine has passed."""

import time


def first_answer(probe, timeout, every=0.05):
    """The first answer of probe() that is not None, or None when timeout seconds have passed
    without one. probe is asked once more at the limit, so a late answer still counts."""
    deadline = time.monotonic() + timeout
    while True:
        answer = probe()
        if answer is not None or time.monotonic() >= deadline:
            return answer
        # The pause between two looks, never past the limit: what is waited on (a screenshot,
        # a title, a process's state) gives no event to wake on.
        time.sleep(max(0.0, min(every, deadline - time.monotonic())))


def first_accepted(read, accept, timeout, every=0.05):
    """(True, value) for the first value of read() that accept(value) takes, or (False, the last
    value read) when timeout seconds have passed without one."""
    last = [None]

    def probe():
        last[0] = read()
        return (last[0],) if accept(last[0]) else None  # None itself may be the value taken

    answer = first_answer(probe, timeout, every)
    return (True, answer[0]) if answer is not None else (False, last[0])
