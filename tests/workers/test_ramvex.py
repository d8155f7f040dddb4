import base64
import io

import pytest

from tessra import _standin
from tessra.core import File
from tessra.errors import ExecutionError
from tessra.external import ramvex
from tessra.external.external_program import _JobContent

RamvexAnalysis = ramvex.RamvexAnalysis
FIXED = "Cannot complete RAMVEX analysis, please check generated input file"


def test_module_surface():
    assert ramvex.__all__ == ["RamvexAnalysis"]
    namespace = {}
    exec("from tessra.external.ramvex import *", namespace)
    assert sorted(k for k in namespace if k != "__builtins__") == ["RamvexAnalysis"]
    assert ramvex.__doc__ is None
    assert "_multipart_job_content" not in RamvexAnalysis.__dict__
    assert list(k for k in RamvexAnalysis.__dict__ if (not k.startswith("__") or k == "__init__") and k != "_abc_impl") == [
        "__init__", "_handle_execution_error", "_generate_job_content", "get_output_file"]
    assert "execute(timeout=10)" in RamvexAnalysis.__doc__
    assert "ExecutionError" in RamvexAnalysis.__doc__
    assert RamvexAnalysis.__init__.__doc__ == ":param input_file: .rqx input file."
    assert RamvexAnalysis._generate_job_content.__annotations__ == {"return": "_JobContent"}
    assert RamvexAnalysis._handle_execution_error.__annotations__ == {"message": "str", "return": "None"}


@pytest.mark.parametrize("call", [lambda f: RamvexAnalysis(f), lambda f: RamvexAnalysis(input_file=f)])
def test_input_file_is_stored_unchanged(call):
    f = object()
    assert call(f).input_file is f


def test_missing_input_file():
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'input_file'"):
        RamvexAnalysis()


@pytest.mark.parametrize(
    "make, data",
    [
        (lambda: io.BytesIO(b"abc"), b"abc"),
        (lambda: _at_end(io.BytesIO(b"whole buffer")), b"whole buffer"),
        (lambda: File.from_data(b"\x00\xff data"), b"\x00\xff data"),
        (lambda: io.BytesIO(b""), b""),
    ],
    ids=["bytesio", "at-end", "file", "empty"],
)
def test_job_content(make, data):
    content = RamvexAnalysis(make())._generate_job_content()
    assert content == _JobContent(body=base64.b64encode(data).decode())


def _at_end(stream):
    stream.seek(0, 2)
    return stream


def test_input_without_getvalue_binary_fails_when_content_is_made():
    job = RamvexAnalysis("not a file")
    with pytest.raises(AttributeError):
        job._generate_job_content()


@pytest.mark.parametrize(
    "message, raises",
    [("RAMVEX analysis error", True), ("ramvex analysis error", False), ("other", False), ("", False)],
)
def test_error_table(message, raises):
    job = RamvexAnalysis(io.BytesIO(b""))
    if raises:
        with pytest.raises(ExecutionError) as err:
            job._handle_execution_error(message)
        assert str(err.value) == FIXED
    else:
        assert job._handle_execution_error(message) is None


def test_unhashable_message_fails_like_a_dict_lookup():
    with pytest.raises(TypeError, match="unhashable"):
        RamvexAnalysis(io.BytesIO(b""))._handle_execution_error([])


def test_error_class_is_looked_up_at_call_time(monkeypatch):
    class Other(Exception):
        pass

    monkeypatch.setattr(ramvex, "ExecutionError", Other)
    with pytest.raises(Other, match=FIXED):
        RamvexAnalysis(io.BytesIO(b""))._handle_execution_error("RAMVEX analysis error")


def worker(output, seen=None):
    def handler(document, timeout):
        if seen is not None:
            seen.append((document, timeout))
        if isinstance(output, str):
            return output
        return {"body": base64.b64encode(output).decode() if output is not None else ""}

    return handler


def test_run_on_the_standin_worker():
    seen = []
    _standin.register_job("ramvex", worker(b"result bytes", seen))
    job = RamvexAnalysis(io.BytesIO(b"input"))
    job.execute(timeout=10)
    assert seen[0][0]["body"] == base64.b64encode(b"input").decode()
    assert seen[0][1] == 10
    out = job.get_output_file()
    assert isinstance(out, io.BytesIO) and out.getvalue() == b"result bytes"
    as_file = job.get_output_file(as_file=True)
    assert isinstance(as_file, File) and as_file.getvalue_binary() == b"result bytes"


def test_worker_error_message_becomes_the_fixed_error():
    _standin.register_job("ramvex", worker("RAMVEX analysis error"))
    with pytest.raises(ExecutionError, match=FIXED):
        RamvexAnalysis(io.BytesIO(b"x")).execute(timeout=5)


def test_no_result_file_returns_the_false_value_itself():
    _standin.register_job("ramvex", worker(None))
    job = RamvexAnalysis(io.BytesIO(b"x"))
    job.execute(timeout=5)
    assert not job.get_output_file(as_file=True)
    assert not isinstance(job.get_output_file(as_file=True), File)


def test_output_file_arguments_and_missing_body(monkeypatch):
    job = RamvexAnalysis(io.BytesIO(b"x"))
    with pytest.raises(TypeError, match="takes 1 positional argument but 2 were given"):
        job.get_output_file(True)
    monkeypatch.setattr(RamvexAnalysis, "_get_result_content", lambda self: {})
    with pytest.raises(KeyError, match="body"):
        job.get_output_file()
