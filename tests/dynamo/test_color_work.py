"""convert_geometry_to_glb numbers the face colours in a table that no file can flood.

The colour words come from the file. Both C++ libraries hash an integer as itself, modulo a prime
number of buckets, so words that are multiples of that prime would all share one bucket of an
unseeded table (tests/oracles/fixed_hash.py makes them for each library). The test-only probe runs the module's own numbering and counts the chain steps of
each lookup; such words must cost no more than ordinary ones.
"""
import random
import struct

import pytest

from tests.oracles.fixed_hash import LIBRARIES, colliding_u32
from tests.probe import load_probe

probe = load_probe("dynamo_probe")

COLOURS = 30_000


def faces(words):
    """Each colour once, then faces cycling through the first 1000 colours, a lookup each."""
    sequence = list(words) + [words[k % 1000] for k in range(COLOURS)]
    return struct.pack(f"<{len(sequence)}I", *sequence)


@pytest.mark.parametrize("library", LIBRARIES)
def test_colliding_colours_cost_no_more_than_ordinary_ones(library):
    colliding = colliding_u32(COLOURS, library)
    ordinary = random.Random(library).sample(range(1 << 32), COLOURS)
    ids, words, steps = probe.number_colors(faces(colliding))
    assert words == colliding
    assert ids == list(range(COLOURS)) + [k % 1000 for k in range(COLOURS)]
    _, _, usual = probe.number_colors(faces(ordinary))
    lookups = 2 * COLOURS
    assert usual <= 3 * lookups
    assert steps <= 1.1 * usual, (steps, usual)


@pytest.mark.parametrize("words", [
    [],
    [7],
    [7, 7, 7],
    [1, 2, 1, 2, 3, 3, 1],
    [0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 5],
])  # fmt: skip
def test_numbers_by_first_appearance(words):
    ids, distinct, _ = probe.number_colors(struct.pack(f"<{len(words)}I", *words))
    first = list(dict.fromkeys(words))
    assert distinct == first
    assert ids == [first.index(w) for w in words]
