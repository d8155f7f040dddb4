"""The runtime's primitives against the defs they stand for, in every context that has bitten so far.

runtime_probe (built by `make probe` into the folder TESSRA_PROBE_DIR names) holds one small native
function per primitive; twins.py holds the def each one stands for. Every cell of the table runs both
in one context and compares what a caller can see: the result, the exception's type and message, its
__context__ and __cause__, sys.exc_info() afterwards and inside the callbacks the primitive runs, and,
for the contexts that need a process of their own, the exit status. A new primitive gets its row here.
"""
import json
import os
import subprocess
import sys
import threading
import time
import types
import uuid

import pytest

import twins
from tests.probe import load_probe
from tests.reliability.harness.child import under_asan

HERE = os.path.dirname(os.path.abspath(__file__))
probe = load_probe("runtime_probe")

# ---------------------------------------------------------------- what the primitives run

SEEN = []  # what the callbacks saw, in order
EXITING = threading.Event()  # set: a callback stays inside the primitive until the process ends
IN_CALL = threading.Event()


def describe(value):
    if value is None or isinstance(value, (bool, int, str)):
        return value
    if isinstance(value, RecursionError):
        return "RecursionError"  # its text names where the limit was hit, which differs for a def as well
    if isinstance(value, BaseException):
        return f"{type(value).__name__}{value.args!r}"
    if isinstance(value, type):
        return f"class {value.__qualname__}"
    return f"{type(value).__name__} {getattr(value, '__name__', '')}"


def handled():
    return describe(sys.exc_info()[1])


def note(*entry):
    SEEN.append(entry)
    while EXITING.is_set():  # taking the GIL back now and then, as a worker's callback would
        IN_CALL.set()
        time.sleep(0.001)


def ok(*args):
    note("body", handled())
    return "done"


def fail(*args):
    note("body", handled())
    raise ValueError("body failed")


def other(*args):
    note("body", handled())
    raise LookupError("not a ValueError")


def cleanup():
    note("cleanup", handled())


def handler(e):
    note("handler", describe(e), handled())
    return "handled"


def handler_fails(e):
    raise LookupError("handler failed")


class Manager:
    def __enter__(self):
        note("enter", handled())
        return "value"

    def __exit__(self, *exc_info):
        note("exit", describe(exc_info[1]), handled())
        return False


class StaticManager:
    @staticmethod
    def __enter__():
        note("enter", handled())
        return "value"

    @staticmethod
    def __exit__(*exc_info):
        note("exit", describe(exc_info[1]), handled())


class OnTheMetaclass(type):
    def __enter__(cls):
        return "value"

    def __exit__(cls, *exc_info):
        return False


class Renaming:
    """An __enter__ whose lookup renames the manager's type, dropping the only reference to its old name."""

    def __get__(self, obj, owner):
        note("enter lookup", handled())
        owner.__name__ = owner.__qualname__ = "renamed"
        return lambda: "value"


def renaming_manager():
    # a name made now, held by the type alone; no __exit__, so the error names the type
    return type("Manager" + uuid.uuid4().hex, (), {"__enter__": Renaming()})()


class HookBase:
    """A base whose subclass hook builds an instance while the class statement still runs."""

    def __init__(self):
        pass

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        note("hook", cls().made)


# primitive: (function name in runtime_probe and twins, arguments or a function making them for each run)
PRIMITIVES = {
    "finally": ("in_finally", (ok, cleanup)),
    "finally, body fails": ("in_finally", (fail, cleanup)),
    "with": ("in_with", (Manager(), ok)),
    "with, body fails": ("in_with", (Manager(), fail)),
    "with, static methods": ("in_with", (StaticManager(), ok)),
    "with, methods on the metaclass only": ("in_with", (OnTheMetaclass("Manager", (), {})(), ok)),
    "with, type renamed by the lookup": ("in_with", lambda: (renaming_manager(), ok)),
    "except": ("in_except", (fail, handler)),
    "except, clause fails": ("in_except", (fail, handler_fails)),
    "except, no match": ("in_except", (other, handler)),
    "raise from": ("raise_from", (fail,)),
    "raise from None": ("raise_from_none", (fail,)),
    "global name": ("read_name", ()),
    "recursion": ("recurse", (200,)),
    "recursion past the limit": ("recurse", (10**6,)),
    "class using super()": ("make_class", (HookBase,)),
}


def target(impl, primitive):
    name, args = PRIMITIVES[primitive]
    return getattr(probe if impl == "native" else twins, name), args() if callable(args) else args


def observe(fn, args, call=lambda fn, args: fn(*args)):
    SEEN.clear()
    out = {}
    try:
        out["result"] = describe(call(fn, args))
    except BaseException as e:  # the caller's whole view of the error is compared
        out.update(error=describe(e), context=describe(e.__context__), cause=describe(e.__cause__),
                   suppress_context=e.__suppress_context__)
    out["exc_info after"] = handled()
    out["seen"] = list(SEEN)
    return out


# ---------------------------------------------------------------- contexts


def plain(fn, args):
    return observe(fn, args)


def while_handling(step):
    try:
        raise KeyError("outer")
    except KeyError:
        step()


def in_except_block(fn, args):
    try:
        raise KeyError("outer")
    except KeyError:
        out = observe(fn, args)
    out["exc_info after the block"] = handled()
    return out


def later():
    """What a frame shows once its resumer's except block is over."""
    shown = handled()
    try:
        raise RuntimeError("later")
    except RuntimeError as e:
        return shown, describe(e.__context__)


def in_generator(fn, args):
    def steps():
        out = observe(fn, args)
        yield
        out["later"] = later()
        yield out

    generator = steps()
    while_handling(lambda: next(generator))  # the first step runs while the resumer handles an exception
    return next(generator)


@types.coroutine
def pause():
    yield


def in_coroutine(fn, args):
    async def steps():
        out = observe(fn, args)
        await pause()
        out["later"] = later()
        return out

    coroutine = steps()
    while_handling(lambda: coroutine.send(None))
    with pytest.raises(StopIteration) as stop:
        coroutine.send(None)
    return stop.value.value


def replaced_globals(fn, args, clause_class=LookupError):
    """The names the functions read (the class of their except clauses included) bound in their module."""
    namespace = fn.__globals__
    shadows = {"len": "module's len", "ValueError": clause_class, "KeyError": IndexError, "recurse": twins.recurse}
    saved = {name: namespace[name] for name in shadows if name in namespace}
    namespace.update(shadows)
    try:
        return observe(fn, args)
    finally:
        for name in shadows:
            namespace.pop(name, None)
        namespace.update(saved)


def clause_not_a_class(fn, args):
    return replaced_globals(fn, args, clause_class=42)


def clause_a_tuple(fn, args):
    return replaced_globals(fn, args, clause_class=(KeyError, ValueError))


def clause_a_tuple_with_a_non_class(fn, args):
    return replaced_globals(fn, args, clause_class=(ValueError, None))


class Colliding:
    """A key that takes the slot "len" probes first and fails to compare once armed."""

    armed = False

    def __hash__(self):
        return hash("len")

    def __eq__(self, other):
        if Colliding.armed:
            raise LookupError("comparison failed")
        return False


def failing_global_lookup(fn, args):
    namespace = fn.__globals__
    key = Colliding()
    namespace[key] = None
    Colliding.armed = True
    try:
        return observe(fn, args)
    finally:
        Colliding.armed = False
        del namespace[key]


def replaced_builtins(fn, args):
    namespace = fn.__globals__
    saved = namespace["__builtins__"]
    namespace["__builtins__"] = {"len": "replaced len", "ValueError": LookupError}
    try:
        return observe(fn, args)
    finally:
        namespace["__builtins__"] = saved


# a caller (a sandbox, a template engine) that runs with builtins of its own
SANDBOX = {"__builtins__": {"len": "caller's len", "ValueError": LookupError}}
exec("def trampoline(fn, args):\n    return fn(*args)\n", SANDBOX)


def caller_builtins(fn, args):
    return observe(fn, args, SANDBOX["trampoline"])


def in_subclass_hook(fn, args):
    box = []

    class Hooked:
        def __init_subclass__(cls, **kwargs):
            super().__init_subclass__(**kwargs)
            box.append(observe(fn, args))

    class Sub(Hooked):
        pass

    return box[0]


# run in a process of their own (`python -c CHILD context primitive impl`), whose exit status counts


def small_stack_thread(fn, args):
    threading.stack_size(256 * 1024)
    box = []
    thread = threading.Thread(target=lambda: box.append(observe(fn, args)))
    thread.start()
    thread.join()
    return box[0]


def daemon_thread_at_exit(fn, args):
    started = threading.Event()
    seen = []

    def loop():
        seen.extend(observe(fn, args)["seen"])
        EXITING.set()
        started.set()
        while True:
            observe(fn, args)

    threading.Thread(target=loop, daemon=True).start()
    started.wait()
    if seen:
        IN_CALL.wait()  # the primitive runs a callback: exit while the thread is inside it
    return {}  # the exit status is what counts


CONTEXTS = {
    "plain": plain,
    "except block": in_except_block,
    "generator": in_generator,
    "coroutine": in_coroutine,
    "replaced globals": replaced_globals,
    "replaced globals, clause not a class": clause_not_a_class,
    "replaced globals, clause a tuple": clause_a_tuple,
    "replaced globals, clause a tuple with a non-class": clause_a_tuple_with_a_non_class,
    "replaced builtins": replaced_builtins,
    "global lookup fails": failing_global_lookup,
    "caller's builtins": caller_builtins,
    "subclass hook": in_subclass_hook,
}
PROCESS_CONTEXTS = {
    "small stack thread": small_stack_thread,
    "daemon thread at exit": daemon_thread_at_exit,
}
CHILD = ("import json, sys, test_differential as t\n"
         "context, primitive, impl = sys.argv[1:]\n"
         "print(json.dumps(t.PROCESS_CONTEXTS[context](*t.target(impl, primitive))))\n")

def in_process(context, primitive, impl):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([HERE] + sys.path))
    child = subprocess.run([sys.executable, "-c", CHILD, context, primitive, impl], env=env,
                           capture_output=True, text=True, timeout=120)
    out = json.loads(child.stdout) if child.returncode == 0 else {"stderr": child.stderr[-2000:]}
    out["exit"] = child.returncode
    return out


CELLS = [pytest.param(c, p, id=f"{c}-{p}") for c in CONTEXTS for p in PRIMITIVES]
# ASan's native frames are several times larger: 200 levels need more than a 256 KiB stack has
ASAN_FRAMES = pytest.mark.skipif(under_asan(), reason="sanitizer frames exhaust the small stack first")
PROCESS_CELLS = [pytest.param(c, p, id=f"{c}-{p}",
                              marks=ASAN_FRAMES if (c, p) == ("small stack thread", "recursion") else ())
                 for c in PROCESS_CONTEXTS for p in PRIMITIVES]


@pytest.mark.parametrize("context, primitive", CELLS)
def test_native_behaves_like_the_def(context, primitive):
    run = CONTEXTS[context]
    assert run(*target("native", primitive)) == run(*target("def", primitive))


@pytest.mark.parametrize("context, primitive", PROCESS_CELLS)
def test_native_behaves_like_the_def_in_a_process(context, primitive):
    assert in_process(context, primitive, "native") == in_process(context, primitive, "def")
