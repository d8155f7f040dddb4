"""Job base for a configured executable that runs on a worker."""

from collections.abc import Sized
from io import BytesIO

from .. import _standin
from ..core import File
from ..errors import ExecutionError


def _given(value):
    return value is not None and not (isinstance(value, Sized) and len(value) == 0)


def _file_bytes(name, content):
    if isinstance(content, File):
        return content.getvalue_binary()
    if isinstance(content, BytesIO):
        return content.getvalue()
    raise TypeError(f"The content of {name!r} must be a BytesIO or a File, not {type(content).__name__}")


class _FilesJob:
    """Shared part of jobs that send files and bring result files back by name."""

    _integration = None

    def __init__(self, files, output_filenames):
        self._files = files
        self._output_filenames = output_filenames
        self._output_files = None

    def _job_document(self):
        return {
            "integration": self._integration,
            "files": {name: _file_bytes(name, content) for name, content in self._files or []},
            "output_filenames": list(self._output_filenames or []),
        }

    def execute(self, timeout=30):
        """Run the job on a worker and keep the result files; ``timeout`` in seconds."""
        self._output_files = None
        document = self._job_document()
        content, error = _standin.run_job(self._integration, document, timeout)
        if error is not None:
            raise ExecutionError(f"The {self._integration} job failed: {error}")
        self._output_files = {
            name: bytes(content[name]) for name in self._output_filenames or [] if name in content
        }

    def get_output_file(self, filename, as_file=False):
        """The result file ``filename`` as a ``BytesIO`` (a ``File`` with ``as_file``), or None."""
        if self._output_files is None:
            raise ExecutionError("There is no result: call execute() first, and let it succeed")
        data = self._output_files.get(filename)
        if data is None:
            return None
        return File.from_data(data) if as_file else BytesIO(data)


class GenericAnalysis(_FilesJob):
    """Runs an executable from the worker's configuration in a working directory.

    ``files`` (pairs of name and ``BytesIO`` or ``File``) are put into the
    working directory first; ``output_filenames`` are brought back afterwards.
    At least one of the three arguments must be given (not None, not empty).
    """

    _integration = "generic"

    def __init__(self, files=None, executable_key=None, output_filenames=None):
        if not (_given(files) or _given(executable_key) or _given(output_filenames)):
            raise ValueError("Give at least one of files, executable_key and output_filenames")
        super().__init__(files, output_filenames)
        self._executable_key = executable_key

    def _job_document(self):
        return {"executable_key": self._executable_key, **super()._job_document()}
