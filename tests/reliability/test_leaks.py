"""Repeated operations of every module do not grow memory.

Each operation of ops.py runs a warm-up, then equal rounds for each measure. A leak grows
memory in every round by about the same amount; caches that fill once do not.
Three views: Python allocations (tracemalloc, everything the process holds), the C
heap (glibc mallinfo2: what C++ `new` and large Python blocks take; not on Windows), and the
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

from tests.reliability.harness import child
from tests.reliability.harness import ops

OPERATIONS = ops.operations()
# bytes a round may add without counting as growth: well below one object per repetition
SLACK_PER_REPEAT = 16
SLACK = 32 * 1024


@pytest.fixture(autouse=True)
def handlers():
    ops.install_handlers()
    yield


def _traced():
    gc.collect()
    return tracemalloc.get_traced_memory()[0]


def _heap():
    if sys.platform == "win32":  # no mallinfo2 in the C runtime
        return None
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
    out.update(SINGLETONS)
    return out


SINGLETONS = {"None": None, "True": True, "False": False, "()": ()}


@pytest.mark.parametrize("name, op, repeats", OPERATIONS, ids=[o[0] for o in OPERATIONS])
def test_repeating_does_not_grow_memory(name, op, repeats):
    cached = _cached_objects()
    warm_up = max(20, repeats // 2)  # caches, interned names, lazy imports, free lists
    _run(op, warm_up)
    refs_before = {k: sys.getrefcount(v) for k, v in cached.items()}
    # the C heap first, without tracemalloc, whose own tables live there
    heap = [_heap()]
    for _ in range(2):
        _run(op, repeats)
        heap.append(_heap())
    # tracing from before its own warm-up, so that the objects parked on the interpreter's free
    # lists are traced ones; still, those lists may reach a new high-water mark in some round
    tracemalloc.start(1)
    try:
        _run(op, warm_up)
        traced = [_traced()]
        for _ in range(3):
            _run(op, repeats)
            traced.append(_traced())
    finally:
        tracemalloc.stop()
    refs_after = {k: sys.getrefcount(v) for k, v in cached.items()}
    bound = repeats * SLACK_PER_REPEAT + SLACK
    traced_growth = [b - a for a, b in zip(traced, traced[1:])]
    heap_growth = [b - a for a, b in zip(heap, heap[1:])] if heap[0] else None
    child.FIGURES.append(("leaks", name, {"calls": 6 * repeats, "summary": {
        "traced +B": "/".join(map(str, traced_growth)),
        "heap +B": "/".join(map(str, heap_growth)) if heap_growth else "n/a"}}))
    assert not all(g > bound for g in traced_growth), f"Python allocations grew by {traced_growth} bytes"
    if heap_growth:
        assert not all(g > bound for g in heap_growth), f"C heap grew by {heap_growth} bytes"
    changed = {k: (refs_before[k], refs_after[k]) for k in cached
               if k not in SINGLETONS and abs(refs_after[k] - refs_before[k]) > 2}
    assert not changed, f"reference counts of cached objects moved: {changed}"
    # a reference to None, True, False or () lost or taken on every call shows as a drift of several
    # times `repeats` (these are used everywhere, so small moves are normal; immortal from 3.12 on)
    drift = {k: refs_after[k] - refs_before[k] for k in SINGLETONS if abs(refs_after[k] - refs_before[k]) > repeats}
    assert not drift, f"reference counts of interpreter singletons drifted: {drift}"


def _rss():
    if sys.platform == "win32":
        return _working_set()
    text = Path("/proc/self/status").read_text()
    return int(re.search(r"VmRSS:\s+(\d+) kB", text).group(1)) * 1024


def _working_set():
    import ctypes
    from ctypes import wintypes

    class Counters(ctypes.Structure):
        _fields_ = [("cb", wintypes.DWORD), ("PageFaultCount", wintypes.DWORD)] + [
            (n, ctypes.c_size_t) for n in ("PeakWorkingSetSize", "WorkingSetSize", "QuotaPeakPagedPoolUsage",
                                           "QuotaPagedPoolUsage", "QuotaPeakNonPagedPoolUsage",
                                           "QuotaNonPagedPoolUsage", "PagefileUsage", "PeakPagefileUsage")]

    kernel32 = ctypes.WinDLL("kernel32")
    kernel32.GetCurrentProcess.restype = wintypes.HANDLE
    kernel32.K32GetProcessMemoryInfo.argtypes = [wintypes.HANDLE, ctypes.POINTER(Counters), wintypes.DWORD]
    kernel32.K32GetProcessMemoryInfo.restype = wintypes.BOOL
    counters = Counters(cb=ctypes.sizeof(Counters))
    assert kernel32.K32GetProcessMemoryInfo(kernel32.GetCurrentProcess(), ctypes.byref(counters), counters.cb)
    return counters.WorkingSetSize


@pytest.mark.skipif(not Path("/proc/self/status").exists() and sys.platform != "win32",
                    reason="no /proc to read the RSS from")
@pytest.mark.skipif(child.under_asan(), reason="the sanitizer's quarantine holds freed memory on purpose")
def test_process_memory_is_bounded():
    rounds = []
    for _ in range(4):
        for _, op, repeats in OPERATIONS:
            _run(op, max(10, repeats // 5))
        rounds.append(_rss())
    growth = rounds[-1] - rounds[1]
    child.FIGURES.append(("rss", "all operations", {"calls": 4 * sum(max(10, r // 5) for _, _, r in OPERATIONS),
                                                     "summary": {"RSS MB": [round(r / 2**20, 1) for r in rounds]}}))
    assert growth < 16 * 2**20, f"RSS grew by {growth / 2**20:.1f} MB over two rounds: {rounds}"
