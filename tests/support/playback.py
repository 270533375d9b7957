"""What the tests know of the playback's pace: the scene script starts its hold count at 23, and
a count-down step lasts 5 ms (kHoldStep), so the first frames last 115 ms."""

FIRST_HOLD_STEPS = 23
HOLD_STEP_MS = 5
FIRST_HOLD_MS = FIRST_HOLD_STEPS * HOLD_STEP_MS
