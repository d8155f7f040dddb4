"""Faults of the runtime's plumbing rather than of argument values: threads ended
at exit inside a native call, recursion through native functions, mutation of the
runtime's types, clean-up that raises again. Crashing cases run in a child process."""

import io
import os
import subprocess
import sys
import textwrap

import pytest

from tests.reliability.harness import child


def _run(code, timeout=300):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          cwd=str(child.ROOT), timeout=timeout)


# ------------------------------------------------------------ threads ended at exit

_DAEMON_LOOPS = {
    "to_numeric": """
        from tessra.external import palora
        def work():
            palora._to_numeric("1.5")
    """,
    "graph": """
        import json
        from tessra.core import File
        from tessra.external.dynamo import DynamoFile
        data = json.dumps({"Nodes": [{"Id": "a", "InputValue": 1}],
                           "View": {"NodeViews": [{"Name": "A", "Id": "a"}]}}).encode()
        def work():
            graph = DynamoFile(File.from_data(data))
            graph.update("A", 2)
            graph.generate()
    """,
    "model": """
        from tessra.external import palora
        def work():
            model = palora.BearingPilesModel()
            try:
                model.validate()
            except Exception:
                pass
    """,
}


@pytest.mark.parametrize("loop", sorted(_DAEMON_LOOPS))
def test_daemon_threads_inside_native_calls_at_exit(loop):
    # the interpreter ends such threads while they wait for the GIL inside a native call
    code = textwrap.dedent(_DAEMON_LOOPS[loop]) + textwrap.dedent("""
        import threading, time
        def run():
            while True:
                work()
        for _ in range(4):
            threading.Thread(target=run, daemon=True).start()
        time.sleep(0.2)
    """)
    for _ in range(3):
        proc = _run(code)
        assert proc.returncode == 0, proc.stderr[-2000:]
        assert "FATAL" not in proc.stderr


# Where a daemon thread stands when the interpreter ends it at exit. Each body starts
# one daemon thread and returns once it is inside `stop()`, which never returns:
# the thread is ended there, with native frames on its stack.
_ENDED_AT_EXIT = {
    # a Python call made by a native function
    "call": """
        from tessra import _standin
        from tessra.external.bildra import bildra
        _standin.register_session("bildraconnect", lambda mode, timeout: stop())
        start(bildra.connect)
    """,
    # a __del__ run by the destructor of a native local
    "destructor": """
        from tessra.external import dynamo
        class Content(bytes):
            def __del__(self):
                stop()
        class Source:
            def getvalue_binary(self):
                return Content(b"{}")
        start(dynamo.DynamoFile, Source())
    """,
    # a clean-up run with the body's error pending
    "finally": """
        import io
        from tessra.external import dynamo
        class Stream(io.BytesIO):
            calls = 0
            def seek(self, *args):
                self.calls += 1
                if self.calls == 1:
                    raise ValueError("body")
                stop()
        start(dynamo.get_dynamo_result, Stream(b"<a/>"), "x")
    """,
    # a native call made inside another one
    "nested": """
        import types
        from tessra.external import dynamo, palora
        palora.pd = types.SimpleNamespace(to_numeric=lambda x: stop())
        class Source:
            def getvalue_binary(self):
                return palora._to_numeric("1")
        start(dynamo.DynamoFile, Source())
    """,
    # a forked child with native calls of its own in flight (the parent's thread is not copied)
    "fork": """
        import os, warnings
        from tessra.external import palora
        palora.pd = types.SimpleNamespace(to_numeric=stop)
        start(palora._to_numeric, "1")
        warnings.simplefilter("ignore", DeprecationWarning)
        if os.fork() == 0:
            start(palora._to_numeric, "1")
        else:
            os.wait()
    """,
}


# ASan does not clear the shadow of the frames a forced unwind (pthread_exit) removes: its
# own code run later in the landing pads of the same thread is reported as overflowing
# them ("custom stack unwind" false positive)
@pytest.mark.skipif(child.under_asan(), reason="ASan reports its own writes during a forced unwind")
@pytest.mark.parametrize("where", sorted(_ENDED_AT_EXIT))
def test_thread_ended_at_exit_inside_a_native_call(where):
    # the thread's C++ frames are unwound (Linux) or dropped (Windows) without a thread state
    if where == "fork" and not hasattr(os, "fork"):
        pytest.skip("no fork")
    code = textwrap.dedent("""
        import threading, time, types
        inside = threading.Event()
        def stop(*args):
            inside.set()
            while True:
                time.sleep(0.001)
        def start(target, *args):
            inside.clear()
            threading.Thread(target=target, args=args, daemon=True).start()
            inside.wait()
    """) + textwrap.dedent(_ENDED_AT_EXIT[where]) + 'print("exit", flush=True)\n'
    proc = _run(code, timeout=120)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.split() == ["exit"] * (2 if where == "fork" else 1)
    assert proc.stderr == ""


# An exit hook that waits for native work done by another thread.
_HOOK_WAITS = {
    # the hook registered before the first import runs after the module's own exit hooks
    "registered first": """
        import atexit, queue, threading
        jobs = queue.Queue()
        def worker():
            while True:
                jobs.get()()
                jobs.task_done()
        threading.Thread(target=worker, daemon=True).start()
        def hook():
            jobs.put(lambda: palora._to_numeric("1.5"))
            jobs.join()
            print("finished", flush=True)
        atexit.register(hook)
        from tessra.external import palora
    """,
    # the same, the work being a native call in flight at exit that makes a second one
    "nested": """
        import atexit, threading, time
        done = threading.Event()
        def hook():
            done.wait()
            print("finished", flush=True)
        atexit.register(hook)
        from tessra.core import File
        from tessra.external import dynamo
        base = dynamo.DynamoFile(File.from_data(b'{"View": {"NodeViews": []}, "Nodes": []}'))
        class Lazy:
            def getvalue_binary(self):
                time.sleep(0.2)
                return base.generate().getvalue_binary()
        def work():
            dynamo.DynamoFile(Lazy())
            done.set()
        threading.Thread(target=work, daemon=True).start()
    """,
    # a lock the hook needs, held by a thread that makes a native call
    "lock": """
        import atexit, threading, time
        state = threading.Lock()
        def hook():
            with state:
                print("finished", flush=True)
        atexit.register(hook)
        from tessra.external import palora
        holding = threading.Event()
        def update():
            with state:
                holding.set()
                time.sleep(0.2)
                palora._to_numeric("1.5")
        threading.Thread(target=update, daemon=True).start()
        holding.wait()
    """,
    # the exit hooks run by hand, as hosts do before a restart
    "run by hand": """
        import atexit, threading
        from tessra.external import palora
        atexit._run_exitfuncs()
        t = threading.Thread(target=palora._to_numeric, args=("1.5",))
        t.start()
        t.join()
        print("finished", flush=True)
    """,
}


@pytest.mark.parametrize("case", sorted(_HOOK_WAITS))
def test_native_calls_made_at_exit_return(case):
    proc = _run(_HOOK_WAITS[case], timeout=120)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.split() == ["finished"]


# ------------------------------------------------------------ recursion

@pytest.mark.parametrize("code, expected", [
    ("""
        import functools
        from tessra.core import File
        from tessra.external import dynamo
        f = File.from_data(b"[]")
        f.getvalue_binary = functools.partial(dynamo.convert_geometry_to_glb, f)
        try:
            dynamo.convert_geometry_to_glb(f)
        except RecursionError:
            print("RecursionError")
    """, "RecursionError"),
    # the first caught error at the recursion limit, in a fresh process
    ("""
        import types
        from tessra.external import palora
        def to_numeric(x):
            return palora._to_numeric(x)
        palora.pd = types.SimpleNamespace(to_numeric=to_numeric)
        print(palora._to_numeric(1))
    """, "1"),
    # a module global replaced so that the native function ends up calling itself
    ("""
        import types
        from tessra.external import palora
        palora.pd = types.SimpleNamespace(to_numeric=palora._to_numeric)
        print(palora._to_numeric("7"))
    """, "7"),
], ids=["partial-of-native", "first-error-at-limit", "global-is-itself"])
def test_recursion_through_native_functions(code, expected):
    proc = _run(code)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.split()[-1:] == [expected]


def test_recursion_through_native_functions_on_a_thread():
    # threads may have less stack than the main thread
    proc = _run("""
        import functools, threading
        from tessra.core import File
        from tessra.external import dynamo
        out = []
        def run():
            f = File.from_data(b"[]")
            f.getvalue_binary = functools.partial(dynamo.convert_geometry_to_glb, f)
            try:
                dynamo.convert_geometry_to_glb(f)
            except RecursionError:
                out.append("RecursionError")
        t = threading.Thread(target=run)
        t.start(); t.join()
        print(out)
    """)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert "RecursionError" in proc.stdout


def _recursion_in_a_thread(stack_kib, setup):
    """_to_numeric(1) in a thread of that stack, after `setup` bound pd.to_numeric; the output."""
    proc = _run("import json, sys, threading, types\nfrom tessra.external import palora\n"
                + textwrap.dedent(setup) + textwrap.dedent(f"""
        threading.stack_size({stack_kib} * 1024)
        out = []
        t = threading.Thread(target=lambda: out.append(palora._to_numeric(1)))
        t.start(); t.join()
        print(out)
    """))
    assert proc.returncode == 0, proc.stderr[-2000:]
    return proc.stdout.split()


@pytest.mark.parametrize("stack_kib", [256, 512, 1024])
@pytest.mark.parametrize("swap", ["palora._to_numeric", "lambda x: palora._to_numeric(x)"], ids=["direct", "via def"])
def test_native_recursion_on_a_small_thread_stack(swap, stack_kib):
    # as with defs: RecursionError before the stack runs out, caught by _to_numeric's except
    assert _recursion_in_a_thread(stack_kib, f"palora.pd = types.SimpleNamespace(to_numeric={swap})") == ["[1]"]


@pytest.mark.parametrize("callback", ["repr(nested)", "json.dumps(nested)", "nested == equal"])
def test_callbacks_at_the_deepest_native_level_have_stack_for_c_recursion(callback):
    # at every level of a native recursion a callback recurses through data nested 300 deep in C
    # functions that only the interpreter counts (3.11 only once its limit is raised)
    assert _recursion_in_a_thread(512, f"""
        sys.setrecursionlimit(100000)
        nested, equal = [], []
        for _ in range(300):
            nested, equal = [nested], [equal]
        def to_numeric(x):
            {callback}
            return palora._to_numeric(x)
        palora.pd = types.SimpleNamespace(to_numeric=to_numeric)
    """) == ["[1]"]


# ------------------------------------------------------------ the runtime's types

def _native_types():
    """Every type whose instances the runtime makes (Python classes it builds are ordinary classes)."""
    from tessra.external import dynamo, palora, ramvex
    return {type(palora._to_numeric), type(dynamo.DynamoFile.update), type(ramvex.RamvexAnalysis.__init__)}


@pytest.mark.parametrize("attribute", ["__new__", "__init__", "__repr__", "__call__", "__get__", "__reduce__", "extra"])
def test_runtime_types_cannot_be_mutated(attribute):
    # a mutable type could be given a __new__ that makes empty, crashing instances
    for tp in _native_types():
        with pytest.raises(TypeError):
            setattr(tp, attribute, lambda *a, **k: None)
        with pytest.raises(TypeError):
            tp()


def test_runtime_type_mutation_does_not_crash_in_a_fresh_process():
    proc = _run("""
        from tessra.external import palora
        F = type(palora._to_numeric)
        for attempt in (lambda: setattr(F, "__new__", staticmethod(lambda cls: object.__new__(cls))),
                        lambda: F.__new__(F), lambda: object.__new__(F)):
            try:
                f = attempt()
            except TypeError:
                continue
            repr(F.__new__(F))
    """)
    assert proc.returncode == 0, proc.stderr[-2000:]


# ------------------------------------------------------------ clean-up that raises again

def _chain(exc, limit=50):
    """The __context__ chain as the list of objects it passes, or None when it loops."""
    seen = []
    while exc is not None and len(seen) < limit:
        if any(exc is s for s in seen):
            return None
        seen.append(exc)
        exc = exc.__context__
    return seen


def _python_finally(body_error, cleanup_error):
    """The same shapes raised by Python's own try/finally: the reference."""
    try:
        try:
            raise body_error
        finally:
            raise cleanup_error
    except BaseException as caught:
        return caught


def _shapes():
    """(body error, clean-up error) pairs: the same object, one already in the chain, two fresh ones."""
    same = ValueError("same")
    inner = KeyError("inner")
    outer = ValueError("outer")
    outer.__context__ = inner
    return {"same object": (same, same), "already in the chain": (outer, inner),
            "fresh": (ValueError("body"), OSError("cleanup"))}


def _raise(error):
    def raiser(*args, **kwargs):
        raise error
    return raiser


def _job_stream_close(body, cleanup, monkeypatch):
    from tessra.external import palora

    class Stream:
        close = staticmethod(_raise(cleanup))

    class FakeFile:
        def open_binary(self):
            return Stream()

    monkeypatch.setattr(palora, "File", FakeFile)
    job = palora.PaloraAnalysis(input_file=FakeFile())
    job._write_file_content_to_file = _raise(body)
    job._write_job_content(io.StringIO())


def _result_position_restore(body, cleanup, monkeypatch):
    from tessra.external import dynamo

    class Stream(io.BytesIO):
        calls = 0

        def seek(self, *args):
            self.calls += 1
            # the first seek starts the search, the second restores the position
            raise (body if self.calls == 1 else cleanup)

    dynamo.get_dynamo_result(Stream(b"<a/>"), "x")


@pytest.mark.parametrize("operation", [_job_stream_close, _result_position_restore],
                         ids=["palora job stream close", "dynamo result position"])
@pytest.mark.parametrize("shape", sorted(_shapes()))
def test_cleanup_errors_chain_as_python_finally_does(operation, shape, monkeypatch):
    body, cleanup = _shapes()[shape]
    with pytest.raises(BaseException) as info:
        operation(body, cleanup, monkeypatch)
    native_chain = _chain(info.value)
    assert native_chain is not None, "the context chain loops"

    body, cleanup = _shapes()[shape]
    python_chain = _chain(_python_finally(body, cleanup))
    assert [repr(e) for e in native_chain] == [repr(e) for e in python_chain]


def test_glb_stream_that_refuses_the_write_sees_the_error_in_exit(monkeypatch):
    # the write fails in C with no Python frame, so the error has no traceback
    from tessra.core import File
    from tessra.external import dynamo

    class Stream(io.BytesIO):
        exits = []

        def __exit__(self, *info):
            self.exits.append(info)
            return False

    stream = Stream()
    view = stream.getbuffer()  # an exported buffer: BytesIO refuses to grow

    class Target:
        def open_binary(self):
            return stream

    monkeypatch.setattr(dynamo, "File", Target)
    with pytest.raises(BufferError) as info:
        dynamo.convert_geometry_to_glb(File.from_data(b"[]"))
    view.release()
    [(kind, value, _)] = Stream.exits
    assert kind is BufferError and value is info.value


# ------------------------------------------------------------ except clauses name their class

# Each native clause against a def holding the same clause, run with the module's own globals: the
# clause's class is the global name's value when the clause is reached, and a value that is not an
# exception class (or a tuple of them) raises TypeError chained to the error being tested.
_CLAUSE_TWINS = '''
def to_numeric(x):
    try:
        return pd.to_numeric(x)
    except Exception:
        return x

def post_template_job():
    try:
        _post_on_addon_endpoint("fillpaloratemplate/v2/jobs/", {}, timeout=60)
    except InternalError as e:
        raise Exception("Input file could not be generated, please check your model") from e

def select_parser():
    try:
        raise ValueError()
    except ValueError:
        raise ParsingError("Parser for model type '1: Tension Piles' is not (yet) implemented for version 18.") from None

def file_date(text):
    try:
        return datetime.strptime(text, "%Y-%m-%d")
    except ValueError:
        return None
'''
_UNSUPPORTED_PQD = "\n".join([
    "[VERSION EXTERNALS]", "Quennik.dll=18.1.0", "[END OF VERSION EXTERNALS]",
    "[MODEL]", "1 : Model = Tension Piles", "[END OF MODEL]",
    "[CALCULATIONTYPE]", "   0 : Main calculationtype = ", "   1 : Sub calculationtype", "[END OF CALCULATIONTYPE]",
    "[END OF INPUT DATA]", "[DUMPFILE OUTPUT]", "[END OF DUMPFILE OUTPUT]", ""])


def _clause_cases():
    """clause: (global name, native call, def call, module globals the call needs)"""
    import types
    from tessra.errors import InternalError
    from tessra.external import palora

    twins = {}
    exec(_CLAUSE_TWINS, twins)
    twin = {name: types.FunctionType(twins[name].__code__, palora.__dict__) for name in
            ("to_numeric", "post_template_job", "select_parser", "file_date")}

    class Model:
        def _validate(self):
            pass

        def _generate_input(self, metadata):
            return {}

    def service_down(*args, **kwargs):
        raise InternalError("service down")

    def cpt(*args, **kwargs):
        return kwargs.get("file_date")

    record = types.SimpleNamespace(name="C", elevation=[], qc=[], ground_level_wrt_reference=0,
                                   gef_file_date="03-02-2021")
    return {
        "_to_numeric": ("Exception", lambda: palora._to_numeric("x"), lambda: twin["to_numeric"]("x"),
                        {"pd": types.SimpleNamespace(to_numeric=int)}),
        "generate_input_file": ("InternalError", lambda: palora._Model.generate_input_file(Model(), None),
                                twin["post_template_job"], {"_post_on_addon_endpoint": service_down}),
        "parser selection": ("ValueError", lambda: palora.OutputFileParser(io.StringIO(_UNSUPPORTED_PQD)),
                             twin["select_parser"], {}),
        "GEF file date": ("ValueError", lambda: palora._Model._cpt_from_gef_data(record)[1],
                          lambda: twin["file_date"](record.gef_file_date), {"_CPT": cpt}),
    }


def _outcome(call):
    try:
        return "returned", repr(call())
    except Exception as e:
        return ("raised", type(e).__name__, str(e), type(e.__context__).__name__, type(e.__cause__).__name__,
                e.__suppress_context__)


@pytest.mark.parametrize("clause", ["_to_numeric", "generate_input_file", "parser selection", "GEF file date"])
@pytest.mark.parametrize("bound", ["unchanged", "another class", "not a class", "tuple with the class",
                                   "tuple with a non-class"])
def test_except_clauses_evaluate_their_global_name_as_a_def_does(clause, bound, monkeypatch):
    import builtins

    from tessra.external import palora

    name, native, twin, needs = _clause_cases()[clause]
    original = palora.__dict__[name] if name in palora.__dict__ else getattr(builtins, name)
    value = {"unchanged": original, "another class": KeyError, "not a class": 42,
             "tuple with the class": (KeyError, original), "tuple with a non-class": (original, 42)}[bound]
    for key, replacement in dict(needs, **{name: value}).items():
        monkeypatch.setattr(palora, key, replacement, raising=False)
    native_outcome, def_outcome = _outcome(native), _outcome(twin)
    assert native_outcome == def_outcome
    if bound == "not a class":
        assert native_outcome[1:3] == ("TypeError", "catching classes that do not inherit from BaseException "
                                                    "is not allowed")
