"""Repeated operations of every module do not grow memory.

Each operation of _ops.py runs a warm-up, then two equal rounds. A leak grows
memory in both rounds by about the same amount; caches that fill once do not.
Three views: Python allocations made under the operation (tracemalloc), the C
heap (glibc mallinfo2: what C++ `new` and large Python blocks take), and the
reference counts of the objects the modules cache (enum members used as
defaults, classes, functions, compiled patterns). A last test bounds the
process RSS over all operations together.
"""

import gc
import re
import sys
import tracemalloc
from pathlib import Path

import pytest

import _child
import _ops

OPERATIONS = _ops.operations()
OPS_FILE = str(Path(_ops.__file__).resolve())
# bytes a round may add without counting as growth: well below one object per repetition
SLACK_PER_REPEAT = 16
SLACK = 32 * 1024


@pytest.fixture(autouse=True)
def handlers():
    _ops.install_handlers()
    yield


def _traced():
    snapshot = tracemalloc.take_snapshot().filter_traces([tracemalloc.Filter(True, OPS_FILE, all_frames=True)])
    return sum(stat.size for stat in snapshot.statistics("filename"))


def _heap():
    try:
        import ctypes

        class Mallinfo2(ctypes.Structure):
            _fields_ = [(n, ctypes.c_size_t) for n in ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks",
                                                       "fsmblks", "uordblks", "fordblks", "keepcost")]

        libc = ctypes.CDLL(None)
        libc.mallinfo2.restype = Mallinfo2
        return libc.mallinfo2().uordblks or None
    except (AttributeError, OSError):
        return None


def _run(op, times):
    for _ in range(times):
        op()
    gc.collect()


def _cached_objects():
    """What the modules keep for the process: their classes, functions, enum members and class attributes."""
    import importlib
    out = {}
    for name in ("palora", "dynamo", "ramvex", "bildra.bildra", "framon.framon"):
        try:
            module = importlib.import_module(f"tessra.external.{name}")
        except ImportError:
            continue
        for key, value in vars(module).items():
            if getattr(value, "__module__", None) != module.__name__:
                continue
            out[f"{name}.{key}"] = value
            if isinstance(value, type):
                for member, obj in list(vars(value).items()):
                    if not member.startswith("__") and not isinstance(obj, (int, float, str, bool, type(None))):
                        out[f"{name}.{key}.{member}"] = obj
    return out


@pytest.mark.parametrize("name, op, repeats", OPERATIONS, ids=[o[0] for o in OPERATIONS])
def test_repeating_does_not_grow_memory(name, op, repeats):
    cached = _cached_objects()
    _run(op, max(20, repeats // 2))  # warm-up: caches, interned names, lazy imports
    refs_before = {k: sys.getrefcount(v) for k, v in cached.items()}
    heap0 = _heap()
    tracemalloc.start(10)
    try:
        traced0 = _traced()
        _run(op, repeats)
        traced1, heap1 = _traced(), _heap()
        _run(op, repeats)
        traced2, heap2 = _traced(), _heap()
    finally:
        tracemalloc.stop()
    refs_after = {k: sys.getrefcount(v) for k, v in cached.items()}
    bound = repeats * SLACK_PER_REPEAT + SLACK
    first, second = traced1 - traced0, traced2 - traced1
    _child.FIGURES.append(("leaks", name, {"calls": 2 * repeats, "summary": {
        "traced +B": f"{first}/{second}", "heap +B": f"{heap1 - heap0}/{heap2 - heap1}" if heap0 else "n/a"}}))
    assert not (first > bound and second > bound), f"Python allocations grew by {first} then {second} bytes"
    if heap0:
        # tracemalloc's own tables live on the C heap too: allow for them
        heap_bound = bound + 64 * 1024
        assert not (heap1 - heap0 > heap_bound and heap2 - heap1 > heap_bound), \
            f"C heap grew by {heap1 - heap0} then {heap2 - heap1} bytes"
    changed = {k: (refs_before[k], refs_after[k]) for k in cached if abs(refs_after[k] - refs_before[k]) > 2}
    assert not changed, f"reference counts of cached objects moved: {changed}"


def _rss():
    text = Path("/proc/self/status").read_text()
    return int(re.search(r"VmRSS:\s+(\d+) kB", text).group(1)) * 1024


@pytest.mark.skipif(not Path("/proc/self/status").exists(), reason="needs /proc")
@pytest.mark.skipif(_child.under_asan(), reason="the sanitizer's quarantine holds freed memory on purpose")
def test_process_memory_is_bounded():
    rounds = []
    for _ in range(4):
        for _, op, repeats in OPERATIONS:
            _run(op, max(10, repeats // 5))
        rounds.append(_rss())
    growth = rounds[-1] - rounds[1]
    _child.FIGURES.append(("rss", "all operations", {"calls": 4 * sum(max(10, r // 5) for _, _, r in OPERATIONS),
                                                     "summary": {"RSS MB": [round(r / 2**20, 1) for r in rounds]}}))
    assert growth < 16 * 2**20, f"RSS grew by {growth / 2**20:.1f} MB over two rounds: {rounds}"
