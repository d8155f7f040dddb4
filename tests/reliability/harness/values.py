"""Wrong and hostile values for the fuzz drivers, as hypothesis strategies.

Hostile objects only misbehave while ``ARMED`` is set (around the call under
test), so building containers and logging inputs stay safe. Each hostile
object lets ``budget`` protocol calls pass before it acts, so failures land in
the middle of loops as well as at their start.
"""

import io
import math
import re
import sys
from decimal import Decimal
from fractions import Fraction

from hypothesis import strategies as st

ARMED = False


class FuzzError(Exception):
    """Raised by hostile objects."""


# ---------------------------------------------------------------- hostile objects

PROTOCOL = ("eq", "hash", "len", "index", "str", "repr", "format", "bool", "float", "int", "iter",
            "getitem", "getattr", "call", "arith", "cmp")
ACTIONS = ("raise", "mutate", "lie")


def _other():
    return Hostile("raise", "all", 0)


class Hostile:
    """An object whose protocol methods raise, lie, or mutate the container it sits in."""

    def __init__(self, action, what, budget):
        self._action = action
        self._what = what
        self._budget = budget
        self._container = None

    def _describe(self):
        return f"Hostile({self._action}:{self._what}/{self._budget})"

    def _fires(self, what):
        if not ARMED or (self._what != "all" and self._what != what):
            return False
        self._budget -= 1
        return self._budget < 0

    def _act(self, what, lie):
        if self._action == "raise":
            raise FuzzError(f"{what} refused")
        if self._action == "mutate":
            _mutate(self._container)
            return lie
        return lie

    def _op(self, what, normal, lie):
        if self._fires(what):
            return self._act(what, lie)
        return normal() if callable(normal) else normal

    def __eq__(self, other):
        return self._op("eq", lambda: self is other, _other())

    def __ne__(self, other):
        return self._op("eq", lambda: self is not other, _other())

    def __lt__(self, other):
        return self._op("cmp", NotImplemented, _other())

    __le__ = __gt__ = __ge__ = __lt__

    def __hash__(self):
        return self._op("hash", lambda: id(self) >> 4, 2**70)

    def __len__(self):
        return self._op("len", 2, -1 if self._budget % 2 else 2**63)

    def __index__(self):
        return self._op("index", 3, 2**200 if self._budget % 2 else "three")

    def __int__(self):
        return self._op("int", 3, "three")

    def __float__(self):
        return self._op("float", 3.5, "three")

    def __str__(self):
        return self._op("str", "hostile", 42)

    def __repr__(self):
        return self._op("repr", "Hostile()", 42)

    def __format__(self, spec):
        return self._op("format", "hostile", 42)

    def __bool__(self):
        return self._op("bool", True, "yes")

    def __iter__(self):
        return self._op("iter", lambda: _HostileIter(self), 42)

    def __getitem__(self, key):
        return self._op("getitem", lambda: _other(), _other())

    def __contains__(self, key):
        return self._op("getitem", False, _other())

    def __getattr__(self, name):
        if name.startswith("__") or not ARMED:
            raise AttributeError(name)
        return self._op("getattr", lambda: _raise_attr(name), self)

    def __call__(self, *args, **kwargs):
        return self._op("call", lambda: _other(), self)

    def _arith(self, other):
        return self._op("arith", NotImplemented, _other())

    __add__ = __radd__ = __sub__ = __rsub__ = __mul__ = __rmul__ = _arith
    __truediv__ = __rtruediv__ = __floordiv__ = __rfloordiv__ = __mod__ = __pow__ = _arith

    def __neg__(self):
        return self._op("arith", _other, _other())


def _raise_attr(name):
    raise AttributeError(name)


class _HostileIter:
    def __init__(self, owner):
        self._owner = owner
        self._n = 0

    def __iter__(self):
        return self

    def __next__(self):
        self._n += 1
        if self._n > 3:  # finite, whatever it does on the way
            raise StopIteration
        if self._owner._fires("iter"):
            return self._owner._act("iter", _other())
        return self._n


def _mutate(container):
    """Drops the container's items (freeing them if nothing else holds them) and refills it."""
    if container is None:
        return
    if isinstance(container, list):
        container.clear()
        container.extend(object() for _ in range(64))
        container.clear()
    elif isinstance(container, dict):
        container.clear()
        for i in range(64):
            container[f"k{i}"] = object()
        container.clear()
    # churn the allocator so that freed memory is reused
    junk = [[object()] * 4 for _ in range(256)]
    del junk


def hostile(action=None, what=None):
    return st.builds(Hostile,
                     st.sampled_from(ACTIONS) if action is None else st.just(action),
                     st.sampled_from(PROTOCOL + ("all",)) if what is None else st.just(what),
                     st.integers(0, 3))


def _attach(container):
    for item in (container.values() if isinstance(container, dict) else container):
        if isinstance(item, Hostile):
            item._container = container
    if isinstance(container, dict):
        for key in container:
            if isinstance(key, Hostile):
                key._container = container
    return container


def mutating_list(items):
    return st.lists(st.one_of(items, hostile("mutate")), min_size=1, max_size=5).map(_attach)


# The input class of mutating_list and mutating_dict, which a target can be spared (see known.py).
SELF_EMPTYING = "self-emptying containers"


def input_class(value, depth=0):
    """SELF_EMPTYING when `value` is or holds a container with an item that empties it, else None."""
    if depth > 6 or not isinstance(value, (list, tuple, dict)):
        return None
    items = [x for pair in dict.items(value) for x in pair] if isinstance(value, dict) else list(value)
    if any(isinstance(item, Hostile) and item._container is value for item in items):
        return SELF_EMPTYING
    return next(filter(None, (input_class(item, depth + 1) for item in items)), None)


def mutating_dict(items):
    keys = st.one_of(st.text(max_size=4), hostile("mutate", "hash"), hostile("mutate", "eq"))
    return st.lists(st.tuples(keys, st.one_of(items, hostile("mutate"))), min_size=1, max_size=4).map(
        lambda pairs: _attach(dict(pairs)))


# ---------------------------------------------------------------- subclasses of the built-ins

class FussyStr(str):
    def __eq__(self, other):
        if ARMED:
            raise FuzzError("str eq")
        return str.__eq__(self, other)

    __hash__ = str.__hash__


class FussyDict(dict):
    def __getitem__(self, key):
        if ARMED:
            raise FuzzError("dict getitem")
        return dict.__getitem__(self, key)

    def items(self):
        if ARMED:
            raise FuzzError("dict items")
        return dict.items(self)


class LyingList(list):
    def __len__(self):
        return 1000 if ARMED else list.__len__(self)


class ClosedBytesIO(io.BytesIO):
    def __init__(self, data=b""):
        super().__init__(data)
        self.close()


def _raising_generator(n):
    yield from range(n)
    raise FuzzError("generator")


def _numpy_values():
    try:
        import numpy as np
    except ImportError:
        return []
    return [np.float64("nan"), np.float32(1.5), np.int64(-1), np.uint32(2**32 - 1), np.array([1.0, 2.0]),
            np.array([]), np.zeros((2, 3)), np.bool_(True)]


SPECIAL_NUMBERS = [0, 1, -1, 2**31 - 1, 2**31, 2**32, 2**63 - 1, 2**63, -2**63 - 1, 2**64, 10**100, -10**100,
                   math.nan, math.inf, -math.inf, -0.0, 1e308, 5e-324, 0.1, True, False,
                   Decimal("nan"), Decimal("snan"), Decimal("1e999999"), Fraction(1, 3), 1j]
SPECIAL_TEXTS = ["", " ", "\x00", "a\x00b", "\ud800", "\udcff", "{}", "{0}", "%s%n", "-", "1.5", "nan", "inf",
                 "0x10", "1e309", "[END OF DUMPFILE]", "\r\n", "\r", "é" * 3, "\U0001f600", "x" * 10000,
                 "1" * 5000]
SPECIAL_BYTES = [b"", b"\x00", b"\xff\xfe", b"{}", b"[]", b"null", b"\xef\xbb\xbf{}", bytearray(b"ab"),
                 memoryview(b"abcd")]


def scalars(pool=()):
    options = [
        st.none(),
        st.booleans(),
        st.integers(),
        st.floats(),
        st.sampled_from(SPECIAL_NUMBERS),
        st.text(max_size=12),
        st.sampled_from(SPECIAL_TEXTS),
        st.binary(max_size=12),
        st.sampled_from(SPECIAL_BYTES),
        hostile(),
        st.builds(FussyStr, st.text(max_size=6)),
        st.builds(lambda: object()),
        st.sampled_from([int, str, type, object, Exception, FuzzError]),
        st.builds(io.BytesIO, st.binary(max_size=20)),
        st.builds(io.StringIO, st.text(max_size=20)),
        st.builds(ClosedBytesIO),
        st.builds(_raising_generator, st.integers(0, 3)),
    ]
    numpy_values = _numpy_values()
    if numpy_values:
        options.append(st.sampled_from(numpy_values))
    if pool:
        options.append(st.sampled_from(list(pool)))
    return st.one_of(options)


def values(pool=(), leave_out=()):
    """Wrong values; `leave_out` names input classes not to draw (SELF_EMPTYING)."""
    base = scalars(pool)

    def containers(inner):
        options = [
            st.lists(inner, max_size=4),
            st.tuples(inner, inner),
            st.lists(inner, max_size=3).map(tuple),
            st.dictionaries(st.one_of(st.text(max_size=6), st.integers()), inner, max_size=3),
            st.dictionaries(st.text(max_size=6), inner, max_size=3).map(FussyDict),
            st.lists(inner, max_size=3).map(LyingList),
        ]
        if SELF_EMPTYING not in leave_out:
            options += [mutating_list(inner), mutating_dict(inner)]
        return st.one_of(options)

    return st.recursive(base, containers, max_leaves=4)


# ---------------------------------------------------------------- values that fit an annotation

_TOKEN = re.compile(r"[A-Za-z_][A-Za-z_0-9.]*|[\[\],]|'[^']*'")


def _parse(text):
    """'Optional[List[Tuple[str, Union[BytesIO, File]]]]' -> ('Optional', [('List', [...])])"""
    tokens = _TOKEN.findall(text)
    pos = 0

    def node():
        nonlocal pos
        if pos >= len(tokens):
            return ("Any", [])
        name = tokens[pos].strip("'")
        pos += 1
        args = []
        if pos < len(tokens) and tokens[pos] == "[":
            pos += 1
            while pos < len(tokens) and tokens[pos] != "]":
                if tokens[pos] == ",":
                    pos += 1
                    continue
                args.append(node())
            pos += 1
        return (name, args)

    return node()


# strategies for annotation names that are no module attribute (e.g. "'GEFData'"), set by the driver
NAMED = {}
SEED_BYTES = []
SEED_TEXTS = []


def set_seed_files(data, texts):
    """Well-formed files that parameters annotated File, BinaryIO, BytesIO or StringIO may receive."""
    SEED_BYTES[:] = data
    SEED_TEXTS[:] = texts


def _bytes():
    return st.one_of(st.binary(max_size=40), st.sampled_from(SEED_BYTES)) if SEED_BYTES else st.binary(max_size=40)


def _texts():
    return st.one_of(st.text(max_size=40), st.sampled_from(SEED_TEXTS)) if SEED_TEXTS else st.text(max_size=40)


def fitting(annotation, namespace, instances, fallback):
    """A strategy of plausible values for an annotation text; unknown names give `fallback`."""
    if not isinstance(annotation, str):
        return fallback
    try:
        tree = _parse(annotation)
    except Exception:
        return fallback
    return _fit(tree, namespace, instances, fallback, 0)


def _fit(tree, namespace, instances, fallback, depth):
    name, args = tree
    sub = [_fit(a, namespace, instances, fallback, depth + 1) for a in args] if depth < 3 else []
    if name in ("Optional",):
        return st.one_of(st.none(), *sub) if sub else st.none()
    if name == "Union":
        return st.one_of(*sub) if sub else fallback
    if name in ("List", "list", "Sequence", "Iterable"):
        return st.lists(sub[0] if sub else fallback, max_size=4)
    if name in ("Tuple", "tuple"):
        return st.tuples(*sub) if sub else st.tuples(fallback)
    if name in ("Dict", "dict", "Mapping"):
        if len(sub) == 2:
            return st.dictionaries(st.text(max_size=8), sub[1], max_size=3)
        return st.dictionaries(st.text(max_size=8), fallback, max_size=3)
    simple = {
        "float": st.one_of(st.floats(-1e6, 1e6), st.integers(-1000, 1000)),
        "int": st.integers(-1000, 1000),
        "str": st.text(max_size=20),
        "bool": st.booleans(),
        "bytes": _bytes(),
        "BytesIO": st.builds(io.BytesIO, _bytes()),
        "BinaryIO": st.builds(io.BytesIO, _bytes()),
        "StringIO": st.builds(io.StringIO, _texts()),
        "TextIO": st.builds(io.StringIO, _texts()),
        "Any": fallback,
        "None": st.none(),
    }
    if name in simple:
        return simple[name]
    if name in NAMED:
        return st.one_of(NAMED[name], fallback)
    if name == "File" and "File" in namespace:
        File = namespace["File"]
        return st.builds(File.from_data, _bytes())
    cls = namespace.get(name)
    if isinstance(cls, type):
        members = list(getattr(cls, "__members__", {}).values())
        found = members + [o for c, objs in instances.items() if issubclass(c, cls) for o in objs]
        if found:
            return st.sampled_from(found)
    return fallback


def describe(value, limit=300):
    """A repr that never runs hostile code and stays short."""
    text = _describe(value, 0)
    return text if len(text) <= limit else text[:limit] + "..."


def _describe(value, depth):
    if isinstance(value, (Hostile, Impostor)):
        return value._describe()
    if depth > 4:
        return "..."
    if type(value) in (list, tuple, LyingList):
        inner = ", ".join(_describe(v, depth + 1) for v in value)
        return ("[%s]" if isinstance(value, list) else "(%s)") % inner
    if isinstance(value, dict):
        items = dict.items(value)
        return "{%s}" % ", ".join(f"{_describe(k, depth + 1)}: {_describe(v, depth + 1)}" for k, v in items)
    if isinstance(value, FussyStr):
        return f"FussyStr({str.__repr__(value)})"
    try:
        text = repr(value)
    except Exception as exc:  # pragma: no cover - only hostile values raise
        text = f"<{type(value).__name__}: repr raised {type(exc).__name__}>"
    if len(text) > 120:
        text = text[:120] + "..."
    return text


def armed(flag):
    global ARMED
    ARMED = flag


__all__ = ["ARMED", "FuzzError", "Hostile", "values", "scalars", "fitting", "describe", "armed"]

if __name__ == "__main__":  # pragma: no cover
    print(describe(values().example()), file=sys.stderr)


# ---------------------------------------------------------------- impostors for module globals

WRONG_RESULTS = [None, 0, -1, "", b"", bytearray(1), [], (), {}, 1.5, object()]


class Impostor:
    """Stands in for a module global (a module, class or function the module imported).

    It forwards to the original, except that the `bad`-th attribute looked up through it (0 for
    the first) answers with a wrong value from then on: a call of it returns `wrong` whatever the
    original would have returned. Counting lookups aims the fault at what the code really uses."""

    def __init__(self, original, bad, wrong):
        self._original = original
        self._bad = bad
        self._wrong = wrong
        self._seen = 0
        self._bad_name = None

    def _describe(self):
        return f"Impostor({getattr(self._original, '__name__', type(self._original).__name__)}, lookup " \
               f"#{self._bad} -> {describe(self._wrong, 40)})"

    def __getattr__(self, name):
        value = getattr(self._original, name)
        if self._bad_name is None and ARMED:
            if self._seen == self._bad:
                self._bad_name = name
            self._seen += 1
        if name != self._bad_name:
            return value
        wrong = self._wrong
        return (lambda *a, **k: wrong) if callable(value) else wrong

    def __call__(self, *args, **kwargs):
        if self._bad < 0:
            return self._wrong
        return self._original(*args, **kwargs)

    def __instancecheck__(self, obj):
        return isinstance(obj, self._original)


def impostor(original):
    return st.builds(Impostor, st.just(original), st.integers(-1, 6), st.sampled_from(WRONG_RESULTS))
