"""Job base for external programs that run on a worker."""

import base64
import json
from abc import ABC
from dataclasses import dataclass
from io import BytesIO, StringIO

from .. import _standin
from ..errors import ExecutionError


@dataclass(frozen=True)
class _JobContent:
    """Job content: ``body`` is the input file's base64 text."""

    body: str


class ExternalProgram(ABC):
    """A job that runs an external program on a worker.

    A subclass supplies the job body in one of two ways. With
    ``_multipart_job_content`` true, ``_write_job_content(w)`` writes one JSON
    member ("body") into the text stream ``w`` and the base writes the rest of
    the document; otherwise ``_generate_job_content()`` returns a ``_JobContent``.
    ``_handle_execution_error(message)`` may raise a mapped error for a worker
    error message; when it returns, ``ExecutionError`` is raised.
    """

    _multipart_job_content = False

    def __init__(self, program, version):
        self._program = program
        self._version = version
        self._result_content = None

    def execute(self, timeout=30):
        """Run the job on a worker and keep its result; ``timeout`` in seconds."""
        self._result_content = None
        document = self._job_document()
        content, error = _standin.run_job(self._program, document, timeout)
        if error is not None:
            self._handle_execution_error(error)
            raise ExecutionError(f"The {self._program} job failed: {error}")
        self._result_content = content

    def _job_document(self):
        if self._multipart_job_content:
            w = StringIO()
            w.write(f'{{"program": {json.dumps(self._program)}, "version": {json.dumps(self._version)}, ')
            self._write_job_content(w)
            w.write("}")
            text = w.getvalue()
        else:
            content = self._generate_job_content()
            if not isinstance(content, _JobContent):
                raise TypeError(f"_generate_job_content returned {type(content).__name__}, not _JobContent")
            text = json.dumps({"program": self._program, "version": self._version, "body": content.body})
        try:
            return json.loads(text)
        except ValueError as exc:
            raise ExecutionError(f"The {self._program} job document is not valid JSON: {exc}") from exc

    def _write_job_content(self, w):
        raise NotImplementedError(f"{type(self).__name__} defines no _write_job_content")

    def _generate_job_content(self):
        raise NotImplementedError(f"{type(self).__name__} defines no _generate_job_content")

    def _handle_execution_error(self, message):
        return None

    def _write_file_content_to_file(self, w, f, base64_encoding=True):
        """Write the whole content of the binary stream ``f`` into the text stream ``w``.

        As base64 without line breaks, or else as UTF-8 text. The position of
        ``f`` is left as it was.
        """
        position = f.tell()
        f.seek(0)
        try:
            data = f.read()
        finally:
            f.seek(position)
        w.write(base64.b64encode(data).decode("ascii") if base64_encoding else data.decode("utf-8"))

    def _get_result_content(self):
        """The worker's result content of the last successful ``execute``."""
        if getattr(self, "_result_content", None) is None:
            raise ExecutionError("There is no result: call execute() first, and let it succeed")
        return self._result_content


def _get_file_body(value):
    """A ``BytesIO`` of a base64 file body, or None when there is none."""
    if not value:
        return None
    return BytesIO(base64.b64decode(value, validate=True))


def _get_rovedodi_file_body(result_content, extension):
    """The result file whose name ends with ``extension``, or None.

    Result files lie in the result content as ``{"files": {name: <base64>}}``;
    a name may be a bare extension.
    """
    for name, body in result_content.get("files", {}).items():
        if extension and name.endswith(extension):
            return BytesIO(base64.b64decode(body, validate=True))
    return None


# Worker messages of the stand-in Palora worker -> (message for the app, error class or None).
_rovedodi_exception_map = {
    "Input file could not be read": (
        "Palora could not read the input file, please check the generated input file",
        ExecutionError,
    ),
    "Calculation aborted": ("", None),
}
