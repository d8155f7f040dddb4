"""palora's native JSON writer against json.dumps: same text, same errors.

The writer is reached through the test-only probe module that `make probe` builds into the
build tree; `make test` passes its folder in TESSRA_PROBE_DIR.
"""
import decimal
import enum
import json
import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from tests.probe import load_probe


dumps = load_probe("palora_json_probe").dumps


def outcome(fn, value):
    try:
        return fn(value)
    except Exception as e:  # the class and message are what must agree
        return type(e), str(e)


def assert_same(value):
    assert outcome(dumps, value) == outcome(json.dumps, value)


# ---------------------------------------------------------------- subclasses json treats specially

class Real(float):
    def __repr__(self):
        return "not used"


class Whole(int):
    def __repr__(self):
        return "not used"


class Level(enum.IntEnum):
    LOW = -3
    HIGH = 2**70


class Text(str):
    def __str__(self):
        return "not used"


class Rows(list):
    """json writes list and tuple subclasses through their iterator."""

    def __iter__(self):
        return reversed(list(super().__iter__()))


class Pair(tuple):
    def __iter__(self):
        yield from super().__iter__()
        yield "extra"


class Ordered(dict):
    """json writes a dict subclass from items(), whatever its storage holds."""

    def items(self):
        return [(k, v) for k, v in reversed(list(super().items()))]


class Pretend(dict):
    def __init__(self, items, storage=()):
        super().__init__(storage)
        self._items = items

    def items(self):
        return self._items


# ---------------------------------------------------------------- values

floats = st.floats(allow_nan=True, allow_infinity=True)
# measured data: a few decimals, negative zero, tiny and huge magnitudes
decimals = st.builds(lambda m, d: round(m, d), st.floats(-1e7, 1e7), st.integers(0, 8))
numbers = st.one_of(
    floats, decimals,
    st.integers(), st.integers(-2**200, 2**200),
    st.builds(Real, floats), st.builds(Whole, st.integers()), st.sampled_from(list(Level)),
)
plain_texts = st.one_of(
    st.text(),
    st.text(st.characters(exclude_categories=())),  # lone surrogates too
    st.text(st.sampled_from('"\\/\b\f\n\r\t\x00\x1f\x7f\x80\xe9\u2028\uffff\U0001f600')),
)
texts = st.one_of(plain_texts, plain_texts.map(Text))
scalars = st.one_of(st.none(), st.booleans(), numbers, texts)
keys = st.one_of(texts, st.none(), st.booleans(), floats, decimals, st.integers(), st.builds(Whole, st.integers()))


def containers(children):
    return st.one_of(
        st.lists(children, max_size=6),
        st.lists(children, max_size=6).map(tuple),
        st.lists(children, max_size=4).map(Rows),
        st.lists(children, max_size=4).map(Pair),
        st.dictionaries(keys, children, max_size=6),
        st.dictionaries(keys, children, max_size=4).map(Ordered),
    )


values = st.recursive(scalars, containers, max_leaves=40)


def document(profiles):
    """The shape of the Palora model document: profiles of CPT rows of five floats."""
    return {
        "model_type": "bearing_piles",
        "profiles": [
            {"name": name, "cpt": {"measurements": rows, "rule": 0, "imported": True},
             "layers": [{"top_level": -2.0, "material": "Sand, clean, moderate", "ocr": 1.0}],
             "x": 987000000.0, "phreatic_level": None}
            for name, rows in profiles
        ],
        "metadata": {"project": "Proj\u00e9ct", "date": "2024-01-01"},
    }


rows = st.lists(st.lists(st.one_of(decimals, floats), min_size=5, max_size=5), max_size=30)
documents = st.lists(st.tuples(st.text(max_size=8), rows), max_size=5).map(document)


@settings(max_examples=400)
@given(values)
def test_values_match_json(value):
    assert_same(value)


@settings(max_examples=100)
@given(documents)
def test_model_documents_match_json(doc):
    assert_same(doc)


@settings(max_examples=2000)
@given(st.one_of(floats, decimals, st.floats(width=32), st.floats(-1e-3, 1e-3), st.floats(min_value=1e15)))
def test_float_text_is_float_repr(x):
    assert dumps(x) == json.dumps(x)
    assert dumps([x, -x]) == json.dumps([x, -x])


@pytest.mark.parametrize("x", [
    0.0, -0.0, 1.0, 123.0, 0.0001, 1e-05, 0.00012345, 1e16, 9999999999999998.0, 1e15, 123456789012345.6,
    0.1 + 0.2, 1 / 3, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 2.0**53, 2.0**53 + 2, 100000.0,
    999999999999999.9, 0.30000000000000004, 1.0000000000000002, 9.999999999999999e22, 1e22, 1e23,
    math.nan, math.inf, -math.inf,
])
def test_float_boundaries(x):
    assert dumps([x, -x, {x: x}]) == json.dumps([x, -x, {x: x}])


def test_full_size_rows_of_many_magnitudes():
    # deterministic sweep over decimal digit counts and exponents, in one large document
    xs = [float(f"{m}e{e}") for e in range(-30, 31) for m in
          ("1", "12.5", "3.14159", "2.718281828", "1.23456789012345", "1.234567890123456", "9.87654321098765432")]
    doc = document([("CPT", [xs[i:i + 5] for i in range(0, len(xs), 5)])] * 3)
    assert dumps(doc) == json.dumps(doc)


# ---------------------------------------------------------------- subclasses and dict keys

@pytest.mark.parametrize("value", [
    Real(2.5), Whole(7), Level.LOW, Level.HIGH, Text('a"b'), Rows([1, 2]), Pair((1, Pair())),
    Ordered(a=1, b=[2]), Pretend([("x", 1), ("y", 2)], storage={"only": "storage"}),
    Pretend([("x", 1)]),  # empty storage: json writes {} without calling items()
    {True: 1, False: 2, None: 3, 1.5: 4, -0.0: 5, math.nan: 6, math.inf: 7, 10**30: 8, Level.LOW: 9, Whole(4): 10,
     Real(0.5): 11, Text("k"): 12},
])
def test_subclasses_and_keys(value):
    assert_same(value)


# ---------------------------------------------------------------- errors

class Disguised:
    @property
    def __class__(self):
        return decimal.Decimal


def circular_list():
    a = [1]
    a.append([a])
    return a


def circular_dict():
    d = {}
    d["x"] = [{"y": d}]
    return d


def circular_through_items():
    d = Pretend([])
    d._items = [("self", d)]
    d["storage"] = 1
    return d


@pytest.mark.parametrize("value, error", [
    ([1, {2, 3}], "Object of type set is not JSON serializable"),
    ({"a": b"x"}, "Object of type bytes is not JSON serializable"),
    ([Disguised()], "Object of type Decimal is not JSON serializable"),
    ({(1, 2): 1}, "keys must be str, int, float, bool or None, not tuple"),
    ({decimal.Decimal(1): 1}, "keys must be str, int, float, bool or None, not decimal.Decimal"),
    ({"ok": 1, frozenset(): 2}, "keys must be str, int, float, bool or None, not frozenset"),
    (circular_list(), "Circular reference detected"),
    (circular_dict(), "Circular reference detected"),
    (circular_through_items(), "Circular reference detected"),
    (Pretend([("a", 1, 2)], storage={"a": 1}), "items must return 2-tuples"),
    (Pretend(5, storage={"a": 1}), "Pretend.items() returned a non-iterable (type int)"),
    ([10**5000], None),  # int-to-text digit limit
])
def test_errors_match_json(value, error):
    got = outcome(dumps, value)
    assert got == outcome(json.dumps, value)
    assert isinstance(got, tuple)
    if error is not None:
        assert got[1] == error


def nested(depth, wrap):
    value = []
    for _ in range(depth):
        value = wrap(value)
    return value


def deepest(fn, wrap):
    """The deepest nesting that fn still writes, and its error one level deeper."""
    low, high = 1, 100_000  # the C recursion limit is far higher than the Python one on 3.12+
    while low < high:
        mid = (low + high + 1) // 2
        try:
            fn(nested(mid, wrap))
            low = mid
        except RecursionError:
            high = mid - 1
    return low, outcome(fn, nested(low + 1, wrap))


@pytest.mark.parametrize("wrap", [lambda v: [v], lambda v: (v,), lambda v: {"k": v}, lambda v: Ordered(k=v)],
                         ids=["list", "tuple", "dict", "dict subclass"])
def test_deep_nesting_fails_at_json_depth(wrap):
    assert deepest(dumps, wrap) == deepest(json.dumps, wrap)
    assert deepest(dumps, wrap)[1][0] is RecursionError


def chain(depth):
    """Lists nested `depth` deep, one in the other: the list of each level, outermost first."""
    levels = [[]]
    for _ in range(depth - 1):
        levels[-1].append([])
        levels.append(levels[-1][0])
    return levels


# the writer keeps the first levels of open containers apart from the deeper ones: cycles that
# close within, across and beyond them
@pytest.mark.parametrize("depth, back_to", [(3, 0), (9, 8), (9, 0), (12, 11), (40, 5), (40, 20), (500, 499)])
def test_cycles_at_any_depth(depth, back_to):
    levels = chain(depth)
    levels[-1].append({"k": levels[back_to]})
    assert outcome(dumps, levels[0]) == outcome(json.dumps, levels[0]) == (ValueError, "Circular reference detected")


def test_cycle_reported_where_it_closes():
    # not some levels further down, where the recursion limit would strike first
    levels = chain(deepest(json.dumps, lambda v: [v])[0] - 4)
    levels[-1].append(levels[0])
    assert outcome(dumps, levels[0]) == outcome(json.dumps, levels[0]) == (ValueError, "Circular reference detected")


def test_containers_met_again_after_they_closed():
    levels = chain(40)
    shared = chain(15)[0]  # spans the first levels and the deeper ones wherever it stands
    for level in (levels[2], levels[20], levels[-1], levels[-1]):
        level.append(shared)
    assert dumps(levels[0]) == json.dumps(levels[0])


# ---------------------------------------------------------------- caller code that changes the data

class Meddler(dict):
    """A dict subclass whose items() changes the container being written around it."""

    def __init__(self, change):
        super().__init__(a=1)
        self.change = change

    def items(self):
        self.change()
        return [("a", [1.5] * 3)]


def shrinking_list():
    outer = [1.5, None, "x", 2.5, [4.5]]
    outer.insert(1, Meddler(outer.clear))
    return outer


def growing_list():
    outer = [1.5, None]
    outer.insert(1, Meddler(lambda: outer.extend(range(20))))
    return outer


def changing_dict():
    d = {"first": 0.5, "middle": None, "last": [2.5]}

    def change():
        d.update({f"k{i}": float(i) for i in range(50)})
        del d["last"]

    d["middle"] = Meddler(change)
    return d


def shrinking_items():
    items = [("a", 1), ("b", None), ("c", 2.5)]
    d = Pretend(items, storage={"x": 1})
    items[1] = ("b", Meddler(items.clear))
    return d


@pytest.mark.parametrize("make", [shrinking_list, growing_list, changing_dict, shrinking_items])
def test_containers_changed_while_written(make):
    assert outcome(dumps, make()) == outcome(json.dumps, make())
