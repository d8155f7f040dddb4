"""Job base for a Python script that runs on a worker."""

from .generic import _FilesJob


class PythonAnalysis(_FilesJob):
    """Runs a Python script on a worker of the class's ``_integration``.

    ``script`` is a ``File`` sent to the worker; ``script_key`` instead names a
    script from the worker's configuration. Exactly one of them is given.
    """

    _integration = "python"

    def __init__(self, *, script=None, files=None, output_filenames=None, script_key=None):
        if (script is None) == (script_key is None):
            raise ValueError("Give either script or script_key")
        super().__init__(files, output_filenames)
        self._script = script
        self._script_key = script_key

    def _job_document(self):
        script = None if self._script is None else self._script.getvalue_binary()
        return {"script": script, "script_key": self._script_key, **super()._job_document()}
