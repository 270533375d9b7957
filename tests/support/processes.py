"""What Linux says of a running process, for tests that wait on it."""


def state_of(pid):
    """The process's one-letter state in /proc: R running, S asleep in a wait, T stopped, ...
    Raises OSError once it is gone."""
    with open(f"/proc/{pid}/stat") as f:
        # The name in parentheses may hold spaces and parentheses of its own.
        return f.read().rsplit(")", 1)[1].split()[0]
