"""Polling with short intervals and generous caps: no fixed sleeps in the scenarios."""
import time

POLL_SECONDS = 0.1


class Observation:
    """What the last poll saw, for a failure message that says where things stood."""

    def __init__(self):
        self.value = None
        self.error = None

    def describe(self):
        if self.error is not None:
            return f"last attempt failed: {self.error}"
        return f"last seen: {self.value!r}"


def wait_until(read, accept, timeout, what, poll=POLL_SECONDS):
    """Calls read() every `poll` seconds until accept(value) holds; returns that value.

    A read that raises counts as "not yet" (the app may still be starting); after `timeout`
    seconds an AssertionError names `what` and the last value or error seen.
    """
    seen = Observation()
    deadline = time.monotonic() + timeout
    while True:
        try:
            seen.value, seen.error = read(), None
            if accept(seen.value):
                return seen.value
        except AssertionError:
            raise  # a check inside the read failed: that is the scenario's failure, not "not yet"
        except Exception as error:  # noqa: BLE001 - any failure to read is "not yet"
            seen.error = f"{type(error).__name__}: {error}"
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout:g} s waiting for {what}; {seen.describe()}")
        time.sleep(poll)


def holds_for(read, accept, seconds, what):
    """Checks that accept(read()) stays true for `seconds`; for things that must NOT happen."""
    deadline = time.monotonic() + seconds
    while True:
        value = read()
        if not accept(value):
            raise AssertionError(f"{what} stopped holding; saw {value!r}")
        if time.monotonic() >= deadline:
            return value
        time.sleep(POLL_SECONDS)
