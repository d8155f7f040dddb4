import base64
from io import BytesIO

import pytest

from tessra import _standin
from tessra.core import File
from tessra.errors import ExecutionError, ModelError
from tessra.external.external_program import (
    ExternalProgram,
    _get_file_body,
    _get_rovedodi_file_body,
    _JobContent,
)
from tessra.external.generic import GenericAnalysis
from tessra.external.python import PythonAnalysis

DATA = bytes(range(256)) * 4  # long enough that a line-wrapping encoder would break lines


def b64(data):
    return base64.b64encode(data).decode("ascii")


class MultipartJob(ExternalProgram):
    _multipart_job_content = True

    def __init__(self, input_file):
        super().__init__("palora", version=1)
        self.input_file = input_file

    def _write_job_content(self, w):
        stream = self.input_file.open_binary() if isinstance(self.input_file, File) else self.input_file
        try:
            w.write('"body": "')
            self._write_file_content_to_file(w, stream, base64_encoding=True)
            w.write('"')
        finally:
            if stream is not self.input_file:
                stream.close()


class ContentJob(ExternalProgram):
    def __init__(self, input_file):
        self.input_file = input_file
        super().__init__("ramvex", version=1)

    def _generate_job_content(self):
        return _JobContent(body=b64(self.input_file.getvalue()))


def bytesio_at_end(data):
    stream = BytesIO(data)
    stream.seek(0, 2)
    return stream


@pytest.mark.parametrize("make_input", [bytesio_at_end, File.from_data], ids=["BytesIO", "File"])
@pytest.mark.parametrize("data", [DATA, b""], ids=["data", "empty"])
def test_multipart_document_round_trip(make_input, data):
    seen = []
    _standin.register_job("palora", lambda document, timeout: seen.append(document) or {"files": {"job.pqd": b64(b"out")}})

    job = MultipartJob(make_input(data))
    job.execute(timeout=10)

    assert seen == [{"program": "palora", "version": 1, "body": b64(data)}]
    assert _get_rovedodi_file_body(job._get_result_content(), ".pqd").getvalue() == b"out"
    assert _get_rovedodi_file_body(job._get_result_content(), ".err") is None


def test_job_content_document_and_input_file_kept():
    source = BytesIO(DATA)
    seen = []
    _standin.register_job("ramvex", lambda document, timeout: seen.append(document) or {"body": b64(b"result")})

    job = ContentJob(source)
    job.execute(timeout=10)

    assert job.input_file is source
    assert seen == [{"program": "ramvex", "version": 1, "body": b64(DATA)}]
    assert _get_file_body(job._get_result_content()["body"]).getvalue() == b"result"


def test_plain_subclass_has_no_result_before_execute():
    class Bare(ExternalProgram):
        pass

    job = Bare("ramvex", version=1)
    assert not hasattr(job, "input_file")
    with pytest.raises(ExecutionError, match="execute"):
        job._get_result_content()


def _raise(error):
    def handler(document, timeout):
        raise error
    return handler


@pytest.mark.parametrize(
    "handler, message",
    [
        (None, "No worker is available for 'ramvex'"),
        (lambda document, timeout: "Licence expired", "Licence expired"),
        (_raise(_standin.WorkerError("Licence expired")), "Licence expired"),
        (_raise(TimeoutError()), "did not finish within 1 seconds"),
    ],
    ids=["no handler", "returned message", "raised message", "time-out"],
)
def test_failed_job_raises_execution_error_and_keeps_no_result(handler, message):
    _standin.register_job("ramvex", handler)
    job = ContentJob(BytesIO(b"x"))
    with pytest.raises(ExecutionError, match=message):
        job.execute(timeout=1)
    with pytest.raises(ExecutionError):
        job._get_result_content()


def test_mapped_worker_error_is_raised_by_the_hook():
    class Mapping(ContentJob):
        def _handle_execution_error(self, message):
            raise ModelError(f"mapped: {message}")

    _standin.register_job("ramvex", lambda document, timeout: "bad input")
    with pytest.raises(ModelError, match="mapped: bad input"):
        Mapping(BytesIO(b"x")).execute(timeout=1)


def test_malformed_job_fragment_raises_execution_error():
    class Broken(MultipartJob):
        def _write_job_content(self, w):
            w.write('"body": ')

    _standin.register_job("palora", lambda document, timeout: {})
    with pytest.raises(ExecutionError, match="not valid JSON"):
        Broken(BytesIO()).execute(timeout=1)


@pytest.mark.parametrize("empty", [None, "", []])
def test_generic_analysis_needs_one_given_argument(empty):
    with pytest.raises(ValueError):
        GenericAnalysis(files=empty, executable_key=empty, output_filenames=empty)


@pytest.mark.parametrize(
    "make_job, extra",
    [
        (
            lambda files: GenericAnalysis(files=files, executable_key="run", output_filenames=["out.txt"]),
            {"integration": "generic", "executable_key": "run"},
        ),
        (
            lambda files: PythonAnalysis(script=File.from_data(b"print(1)"), files=files, output_filenames=["out.txt"]),
            {"integration": "python", "script": b"print(1)", "script_key": None},
        ),
    ],
    ids=["generic", "python"],
)
def test_file_job_sends_files_and_returns_named_outputs(make_job, extra):
    seen = []

    def handler(document, timeout):
        seen.append(document)
        return {"out.txt": b"result", "other.txt": b"not asked for"}

    _standin.register_job(extra["integration"], handler)
    job = make_job([("a.txt", BytesIO(b"A")), ("b.txt", File.from_data(b"B"))])
    job.execute(timeout=5)

    assert seen == [{**extra, "files": {"a.txt": b"A", "b.txt": b"B"}, "output_filenames": ["out.txt"]}]
    assert job.get_output_file("out.txt").getvalue() == b"result"
    assert job.get_output_file("out.txt", as_file=True).getvalue_binary() == b"result"
    assert job.get_output_file("out.txt", True).getvalue_binary() == b"result"
    assert job.get_output_file("other.txt") is None
