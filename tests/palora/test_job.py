"""PaloraAnalysis against the stand-in worker."""

import base64
import inspect
from io import BytesIO

import pytest

from tessra import _standin
from tessra.core import File
from tessra.errors import ExecutionError
from tessra.external import palora
from tessra.external.external_program import ExternalProgram

INPUT = b"* Palora input\r\n[MODEL]\r\n1\r\n"


@pytest.fixture(autouse=True)
def clean_standin():
    _standin.reset()
    yield
    _standin.reset()


@pytest.fixture
def worker():
    """A Palora worker that records the job documents and returns two result files."""
    jobs = []

    def handler(document, timeout):
        jobs.append(document)
        return {"files": {"model.pqd": base64.b64encode(b"dump").decode(),
                          "model.pqs": base64.b64encode(b"summary").decode()}}

    _standin.register_job("palora", handler)
    return jobs


class TrackedFile(File):
    """A File whose binary streams remember whether they were closed."""

    def open_binary(self):
        stream = super().open_binary()
        self.streams = [*getattr(self, "streams", []), stream]
        return stream


def test_class_statement():
    cls = palora.PaloraAnalysis
    assert cls.__bases__ == (ExternalProgram,) and type(cls) is type(ExternalProgram)
    assert vars(cls)["_multipart_job_content"] is True
    members = [k for k in vars(cls) if (not k.startswith("__") or k == "__init__") and k != "_abc_impl"]
    assert members == ["_multipart_job_content", "__init__", "_handle_execution_error", "_write_job_content",
                       "get_output_file"]
    assert "execute" in cls.__doc__ and "get_output_file" in cls.__doc__ and "utf-8" in cls.__doc__
    assert "::version" not in cls.__doc__
    assert cls.__init__.__doc__ == ":param input_file: .pqi input file."
    assert cls.__init__.__annotations__ == {"input_file": "Union[BytesIO, File]"}
    assert cls._handle_execution_error.__annotations__ == {"message": "str", "return": "None"}
    assert cls._write_job_content.__annotations__ == {"w": "TextIO", "return": "None"}
    assert cls._write_job_content.__doc__ is None
    signature = inspect.signature(cls.get_output_file)
    assert str(signature) == "(self, extension: 'str' = '.pqd', *, as_file: 'bool' = False) -> 'Optional[Union[BytesIO, File]]'"
    assert ".pqs" in cls.get_output_file.__doc__ and "as_file" in cls.get_output_file.__doc__
    assert cls.get_output_file.__qualname__ == "PaloraAnalysis.get_output_file"
    assert "PaloraAnalysis" in palora.__all__


@pytest.mark.parametrize("make", [BytesIO, File.from_data])
def test_job_body_is_the_base64_input(worker, make):
    input_file = make(INPUT)
    analysis = palora.PaloraAnalysis(input_file=input_file)
    assert analysis.input_file is input_file and analysis._program == "palora" and analysis._version == 1
    analysis.execute(timeout=10)
    assert worker == [{"program": "palora", "version": 1, "body": base64.b64encode(INPUT).decode()}]


def test_body_fragment_text():
    analysis = palora.PaloraAnalysis(BytesIO(b"ab"))
    w = _Writer()
    analysis._write_job_content(w)
    assert w.text == '"body": "YWI="'


class _Writer:
    def __init__(self):
        self.text = ""

    def write(self, s):
        self.text += s


def test_bytesio_stays_open_and_file_stream_is_closed(worker):
    stream = BytesIO(INPUT)
    palora.PaloraAnalysis(stream).execute(timeout=10)
    assert not stream.closed
    file = TrackedFile.from_data(INPUT)
    analysis = palora.PaloraAnalysis(file)
    analysis.execute(timeout=10)
    analysis.execute(timeout=10)  # opened afresh for every body
    assert len(file.streams) == 2 and all(s.closed for s in file.streams)


def test_file_stream_is_closed_when_writing_fails(monkeypatch):
    def fail(self, w, f, base64_encoding=True):
        raise OSError("disk gone")

    monkeypatch.setattr(palora.PaloraAnalysis, "_write_file_content_to_file", fail)
    file = TrackedFile.from_data(INPUT)
    with pytest.raises(OSError, match="disk gone"):
        palora.PaloraAnalysis(file)._write_job_content(_Writer())
    assert file.streams[0].closed


def test_close_failure_carries_the_write_failure_as_context(monkeypatch):
    class Unclosable(BytesIO):
        failing = True

        def close(self):
            if Unclosable.failing:
                raise RuntimeError("close failed")
            super().close()

    class Broken(File):
        def open_binary(self):
            return Unclosable(INPUT)

    def fail(self, w, f, base64_encoding=True):
        raise OSError("write failed")

    monkeypatch.setattr(palora.PaloraAnalysis, "_write_file_content_to_file", fail)
    with pytest.raises(RuntimeError, match="close failed") as info:
        palora.PaloraAnalysis(Broken.from_data(INPUT))._write_job_content(_Writer())
    assert isinstance(info.value.__context__, OSError)
    # the stream is freed whenever the collector gets to it (later on Windows): closing quietly then
    Unclosable.failing = False


def test_other_inputs_fail_when_the_body_is_written(worker):
    analysis = palora.PaloraAnalysis(input_file="text")  # accepted at construction
    with pytest.raises(NotImplementedError) as info:
        analysis.execute(timeout=10)
    assert info.value.args == ()
    assert worker == []


def test_get_output_file(worker):
    analysis = palora.PaloraAnalysis(BytesIO(INPUT))
    analysis.execute(timeout=10)
    pqd = analysis.get_output_file()
    assert isinstance(pqd, BytesIO) and pqd.getvalue() == b"dump"
    pqs = analysis.get_output_file(".pqs", as_file=True)
    assert isinstance(pqs, File) and pqs.getvalue_binary() == b"summary"
    assert analysis.get_output_file(".err") is None
    assert analysis.get_output_file(".err", as_file=True) is None
    with pytest.raises(TypeError):
        analysis.get_output_file(".pqs", True)


def test_get_output_file_before_execute():
    with pytest.raises(ExecutionError):
        palora.PaloraAnalysis(BytesIO(INPUT)).get_output_file()


def test_known_worker_errors_become_exceptions():
    _standin.register_job("palora", lambda document, timeout: "Input file could not be read")
    with pytest.raises(ExecutionError) as info:
        palora.PaloraAnalysis(BytesIO(INPUT)).execute(timeout=10)
    assert str(info.value) == "Palora could not read the input file, please check the generated input file"


@pytest.mark.parametrize("message", ["Calculation aborted", "unknown message"])
def test_other_worker_errors_are_left_to_the_base(message):
    analysis = palora.PaloraAnalysis(BytesIO(INPUT))
    assert analysis._handle_execution_error(message) is None
    _standin.register_job("palora", lambda document, timeout: message)
    with pytest.raises(ExecutionError, match="job failed"):
        analysis.execute(timeout=10)


def test_error_map_is_looked_up_at_call_time(monkeypatch):
    analysis = palora.PaloraAnalysis(BytesIO(INPUT))
    monkeypatch.setattr(palora, "_rovedodi_exception_map", {"boom": ("mapped text", KeyError), "odd": ("a",)})
    with pytest.raises(KeyError, match="mapped text"):
        analysis._handle_execution_error("boom")
    with pytest.raises(ValueError, match="not enough values to unpack"):
        analysis._handle_execution_error("odd")
