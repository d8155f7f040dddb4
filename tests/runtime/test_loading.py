"""Load rules shared by all five modules."""
import ctypes
import importlib
import os
import shutil
import struct
import subprocess
import sys
import textwrap
import tracemalloc
import types

import pytest

MODULES = {
    "palora": "tessra.external.palora",
    "dynamo": "tessra.external.dynamo",
    "ramvex": "tessra.external.ramvex",
    "bildra": "tessra.external.bildra.bildra",
    "framon": "tessra.external.framon.framon",
}


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True)


@pytest.mark.parametrize("short, full", MODULES.items())
def test_reimport_after_removal_gives_the_same_module(short, full):
    first = importlib.import_module(full)
    classes = {k: v for k, v in vars(first).items() if isinstance(v, type)}
    del sys.modules[full]
    second = importlib.import_module(full)
    assert second is first
    assert sys.modules[full] is first
    assert {k: v for k, v in vars(second).items() if isinstance(v, type)} == classes
    assert second.__builtins__ is __import__("builtins")


def test_reimports_free_the_state_block_they_replace():
    # the interpreter gives the reused module object a new (zero-byte) state block on each import
    full = MODULES["ramvex"]
    importlib.import_module(full)
    tracemalloc.start()
    try:
        before = sum(t.size == 0 for t in tracemalloc.take_snapshot().traces)
        for _ in range(200):
            del sys.modules[full]
            importlib.import_module(full)
        grown = sum(t.size == 0 for t in tracemalloc.take_snapshot().traces) - before
    finally:
        tracemalloc.stop()
    assert grown < 100


@pytest.mark.parametrize("short, full", MODULES.items())
def test_exec_step_for_another_module_object_is_refused(short, full):
    module = importlib.import_module(full)
    lib = ctypes.PyDLL(module.__file__)
    init = getattr(lib, f"PyInit_{short}")
    init.restype = ctypes.c_void_p
    definition = init()
    exec_def = ctypes.pythonapi.PyModule_ExecDef
    exec_def.argtypes = [ctypes.py_object, ctypes.c_void_p]
    exec_def.restype = ctypes.c_int
    with pytest.raises(RuntimeError) as err:
        exec_def(types.ModuleType(full), definition)
    assert str(err.value) == (
        f"Module '{short}' has already been imported. Re-initialisation is not supported."
    )
    # the very module object initialised before: nothing happens
    assert exec_def(module, definition) == 0


def _pe_tables(data):
    """(exported names, imported DLL names) of a PE32+ image, from its export and import directories."""
    def u16(at):
        return struct.unpack_from("<H", data, at)[0]

    def u32(at):
        return struct.unpack_from("<I", data, at)[0]

    pe = u32(0x3C)
    assert data[pe:pe + 4] == b"PE\0\0"
    optional = pe + 24
    assert u16(optional) == 0x20B, "not a 64-bit image"
    sections = [struct.unpack_from("<8xIIII", data, at)  # virtual size, address; raw size, offset
                for at in range(optional + u16(pe + 20), optional + u16(pe + 20) + 40 * u16(pe + 6), 40)]

    def offset(rva):
        for vsize, vaddr, rsize, raw in sections:
            if vaddr <= rva < vaddr + max(vsize, rsize):
                return raw + rva - vaddr
        raise AssertionError(f"RVA {rva:#x} is in no section")

    def text(rva):
        at = offset(rva)
        return data[at:data.index(b"\0", at)].decode("ascii")

    def directory(index):
        return struct.unpack_from("<II", data, optional + 112 + 8 * index)

    exports = []
    rva, size = directory(0)
    if size:
        at = offset(rva)
        functions, names, name_table = u32(at + 20), u32(at + 24), offset(u32(at + 32))
        assert functions == names, "exports by ordinal only"
        exports = [text(u32(name_table + 4 * i)) for i in range(names)]
    imports = []
    rva, size = directory(1)
    at = offset(rva) if size else None
    while at is not None and data[at:at + 20] != bytes(20):
        imports.append(text(u32(at + 12)))
        at += 20
    delay_rva, delay_size = directory(13)
    at = offset(delay_rva) if delay_size else None
    while at is not None and data[at:at + 32] != bytes(32):
        imports.append(text(u32(at + 4)))
        at += 32
    return exports, imports


def _is_system_or_c_runtime(dll):
    name = dll.lower()
    return (name in {"kernel32.dll", "ucrtbase.dll", "msvcrt.dll", "vcruntime140.dll", "vcruntime140_1.dll"}
            or name.startswith("api-ms-win-"))


@pytest.mark.parametrize("short, full", MODULES.items())
def test_only_the_init_function_is_exported(short, full):
    path = importlib.import_module(full).__file__
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"MZ":
        exports, imports = _pe_tables(data)
        assert exports == [f"PyInit_{short}"]
        python_dll = "python%d%d.dll" % sys.version_info[:2]
        assert python_dll in [name.lower() for name in imports]
        # the C++ and compiler runtimes are linked in: no libstdc++, libgcc, libwinpthread or libc++ DLL
        assert [name for name in imports if name.lower() != python_dll and not _is_system_or_c_runtime(name)] == []
        return
    assert data[:4] == b"\x7fELF"
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    out = subprocess.run([nm, "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    assert [line.split()[-1] for line in out.splitlines() if line.strip()] == [f"PyInit_{short}"]


def test_second_interpreter_is_refused():
    code = """
        import sys
        try:
            import _interpreters as interpreters
        except ImportError:
            try:
                import _xxsubinterpreters as interpreters
            except ImportError:
                print("SKIP"); sys.exit(0)
        import tessra.external.ramvex
        interp = interpreters.create()
        script = (
            "try:\\n"
            "    import tessra.external.ramvex\\n"
            "    raise SystemExit('loaded')\\n"
            "except ImportError as e:\\n"
            "    assert str(e) == 'Interpreter change detected - this module can only be loaded into one "
            "interpreter per process.', str(e)\\n"
        )
        if hasattr(interpreters, "run_string"):
            result = interpreters.run_string(interp, script)
            assert result is None, result
        else:
            result = interpreters.exec(interp, script)
            assert result is None, result
        print("OK")
    """
    result = run_python(code)
    if result.stdout.strip() == "SKIP":
        pytest.skip("this Python cannot create a second interpreter")
    assert result.stdout.strip() == "OK", result.stderr


def test_failed_body_leaves_the_module_unloaded_and_retries():
    code = """
        import sys, tessra.errors as errors
        saved = errors.ExecutionError
        del errors.ExecutionError
        try:
            import tessra.external.ramvex
        except ImportError as e:
            assert "ExecutionError" in str(e), e
        else:
            raise SystemExit("import should fail")
        assert "tessra.external.ramvex" not in sys.modules
        errors.ExecutionError = saved
        import tessra.external.ramvex as r
        assert r.RamvexAnalysis.__module__ == "tessra.external.ramvex"
        print("OK")
    """
    result = run_python(code)
    assert result.stdout.strip() == "OK", result.stderr


def test_import_with_warnings_as_errors_keeps_the_filters():
    code = """
        import warnings
        warnings.simplefilter("error")
        before = list(warnings.filters)
        import tessra.external.palora
        assert warnings.filters == before
        print("OK")
    """
    result = run_python(code)
    assert result.stdout.strip() == "OK", result.stderr


@pytest.mark.parametrize("short, full", [(s, f) for s, f in MODULES.items() if s in ("palora", "dynamo", "ramvex")])
def test_a_failed_load_under_another_name_leaves_nothing_behind(short, full):
    # with the package folder on sys.path the body runs under the short name and its relative imports fail
    code = f"""
        import os, sys, tessra.external
        sys.path.insert(0, os.path.dirname(tessra.external.__file__))
        try:
            import {short}
        except ImportError:
            pass
        assert "{full}" not in sys.modules
        sys.path.pop(0)
        import {full} as m
        assert m.__all__ if hasattr(m, "__all__") else m.__dict__
        assert any(isinstance(v, type) for v in vars(m).values())
        print("OK")
    """
    result = run_python(code)
    assert result.stdout.strip() == "OK", result.stderr


def test_pandas_missing_at_load_keeps_the_warning_filters():
    code = """
        import sys, warnings
        sys.modules["pandas"] = None
        before = list(warnings.filters)
        try:
            import tessra.external.palora
        except ImportError:
            pass
        else:
            raise SystemExit("import should fail")
        assert warnings.filters == before, warnings.filters[:2]
        assert "tessra.external.palora" not in sys.modules
        print("OK")
    """
    result = run_python(code)
    assert result.stdout.strip() == "OK", result.stderr
