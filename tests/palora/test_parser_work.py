"""The output-file matchers work in time and memory linear in the text, on any shape of file.

Shapes are made of openings, names, nesting, tables, closings and fillers: each part is repeated k
times in one file and 4k times in a file four times as large. The matcher's steps and index
entries, counted by the test-only probe (the same on any machine and under any load), must grow
about fourfold, where a quadratic matcher's grow sixteenfold. The wall time and memory per MB of
the known crafted shapes are in bench/bench_palora_parsers.py. Names that collide under the
unseeded std::hash of the probe's C++ library make a table keyed by them walk long chains, which
the steps count. TESSRA_FUZZ_EXAMPLES lengthens the search in a fuzz campaign (see README).
"""
import os

import pytest
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

from tests.probe import load_probe
import section_shapes as shapes

probe = load_probe("palora_json_probe")
LIBRARY = probe.std_library or "libstdc++"

EXAMPLES = 15 * int(os.environ.get("TESSRA_FUZZ_EXAMPLES", "20"))
SETTINGS = settings(max_examples=EXAMPLES, deadline=None, derandomize=os.environ.get("CI") == "true",
                    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])

# text each repeated unit takes in the smaller file
SPAN = 1500


def assert_linear(work, units):
    """Work at k and 4k repeats grows at most 4.5-fold. The tables' probes depend on the process's
    hash key, so a linear matcher's steps can grow a little more between two sizes by chance; a
    superlinear one grows more at every step, so the steps fail only when 4k to 16k does too."""
    _, steps, entries = work(shapes.build(units, SPAN, library=LIBRARY))
    _, steps4, entries4 = work(shapes.build(units, SPAN, 4, library=LIBRARY))
    assert entries4 <= 4.5 * entries + 1000, ("index entries", entries, entries4)
    if steps4 > 4.5 * steps + 1000:
        _, steps16, _ = work(shapes.build(units, SPAN, 16, library=LIBRARY))
        assert steps16 <= 4.5 * steps4 + 1000, ("steps", steps, steps4, steps16)


def examples(*units):
    def apply(test):
        for shape in units:
            test = example(shape)(test)
        return test

    return apply


@SETTINGS
@given(shapes.v19_shape)
@examples(shapes.NESTED_SAME_WAY, shapes.NAMES_BEYOND_CLOSINGS, *shapes.V19_COLLIDING_TOKENS.values(),
          *shapes.V19_COLLIDING_THEN_TABLES.values(), *shapes.V19_COLLIDING_TABLES.values())
def test_v19_matcher_work_grows_linearly(units):
    assert_linear(probe.v19_work, units)


@SETTINGS
@given(shapes.v17_shape)
@examples(shapes.V17_OPENINGS, *shapes.V17_COLLIDING.values(), *shapes.V17_COLLIDING_THEN_TABLES.values())
def test_v17_matcher_work_grows_linearly(units):
    assert_linear(probe.v17_work, units)


# the suffix order the closings are found in; small alphabets give long repeats and deep recursion
@settings(max_examples=300, deadline=None, derandomize=os.environ.get("CI") == "true")
@given(st.lists(st.integers(0, 3), max_size=80) | st.lists(st.integers(0, 1000), max_size=20))
def test_suffix_array_sorts_the_suffixes(values):
    assert probe.suffix_array(values) == sorted(range(len(values)), key=lambda i: values[i:])


@pytest.mark.parametrize("values", [[0] * 500, [0, 1] * 300, [1, 0, 0] * 200, [2, 1, 0] * 100 + [2, 1],
                                    [0, 1, 0, 0, 1, 0, 1, 0] * 64], ids=["one", "ab", "baa", "cba", "fib"])
def test_suffix_array_of_repeats(values):
    assert probe.suffix_array(values) == sorted(range(len(values)), key=lambda i: values[i:])
