"""The 16 colours of the pages as (red, green, blue), for the scripts that compare pictures with
pages: each colour bit gives its channel 170, intensity adds 85 to all three, and colour 6 is
brown (its green is 85, not 170)."""


def _colour(index):
    add = 85 if index & 8 else 0
    green = 85 if index == 6 else 170 if index & 2 else 0
    return ((170 if index & 4 else 0) + add, green + add, (170 if index & 1 else 0) + add)


PALETTE = tuple(_colour(index) for index in range(16))
COLOUR_INDEX = {rgb: index for index, rgb in enumerate(PALETTE)}
