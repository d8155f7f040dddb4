"""In-process transport of the stand-in platform.

Nothing here reaches a network or starts a process. Jobs, worker sessions and
platform services go to handlers that tests and examples register:

``register_job(key, handler)``
    ``key`` is a program key ("palora", "ramvex") or an integration name
    ("dynamo", "bildra", "framon"). Called as ``handler(document, timeout)``:

    - ``ExternalProgram``: ``document`` is the job's JSON document, parsed:
      ``{"program": key, "version": 1, "body": <base64 text>}``.
      Return the result content as a dict, e.g. ``{"files": {"out.pqd": <base64>}}``
      or ``{"body": <base64>}``.
    - ``GenericAnalysis``: ``{"integration", "executable_key", "files",
      "output_filenames"}``; ``PythonAnalysis``: ``{"integration", "script",
      "script_key", "files", "output_filenames"}``. ``files`` maps file names
      to bytes, ``script`` is bytes or None. Return ``{file name: bytes}``;
      only the names in ``output_filenames`` are kept.

``register_session(worker_kind, factory)``
    ``worker_kind`` is "bildraconnect" or "framonconnect". Each session calls
    ``factory(mode, timeout)`` with ``mode`` "new" or "attach"; it returns an
    endpoint, called as ``endpoint(path, args, kwargs)`` for each program call
    (``path`` dotted, e.g. "FrameObj.AddByCoord"), whose return value goes to
    the app unchanged. ``endpoint.close()``, if defined, ends the session.
    A worker refuses an attach by raising ``WorkerError(message, reason=...)``;
    the app gets ``WorkerSessionAttachError`` with that reason.

``register_addon_endpoint(path, handler)``
    Called as ``handler(body, timeout)``; its return value is returned to the
    caller. "fillpaloratemplate/v2/jobs/" has a default handler that writes a
    readable placeholder input file to the upload address.

Passing ``None`` as handler removes a registration; ``reset()`` returns to the
initial state. A handler reports a failure of the remote side by returning an
error message (jobs only), by raising ``WorkerError(message)``, by raising
``TimeoutError``, or by raising the platform error itself. Any other
exception is taken for a bug in the handler and passes through unchanged.
With no handler registered, a call fails as with an unreachable service.
"""

import json
import threading
from collections.abc import Mapping

from .errors import ExecutionError, InternalError, WorkerSessionAttachError, WorkerSessionError

TEMPLATE_ENDPOINT = "fillpaloratemplate/v2/jobs/"
TEMPORARY_PREFIX = "standin://tmp/"
UPLOAD_URL = "standin://upload"

_lock = threading.Lock()
_jobs = {}
_sessions = {}
_addon_endpoints = {}
_temporary_files = {}
_counter = 0


class WorkerError(Exception):
    """Raised by a handler for a failure that the remote side reports.

    ``reason`` is the cause a worker gives when it refuses an attach.
    """

    def __init__(self, message, reason=None):
        super().__init__(message)
        self.message = message
        self.reason = reason


def _register(table, key, handler):
    with _lock:
        if handler is None:
            table.pop(key, None)
        else:
            table[key] = handler
    return handler


def register_job(key, handler):
    return _register(_jobs, key, handler)


def register_session(worker_kind, factory):
    return _register(_sessions, worker_kind, factory)


def register_addon_endpoint(path, handler):
    return _register(_addon_endpoints, path, handler)


def reset():
    """Forget all registrations and temporary files; restore the default handlers."""
    with _lock:
        _jobs.clear()
        _sessions.clear()
        _addon_endpoints.clear()
        _temporary_files.clear()
        _addon_endpoints[TEMPLATE_ENDPOINT] = fill_template_placeholder


# --- temporary files -------------------------------------------------------

def _next_key():
    global _counter
    _counter += 1
    return f"tmp/{_counter}"


def store_temporary_file(data):
    """Store bytes and return their download address."""
    with _lock:
        key = _next_key()
        _temporary_files[key] = bytes(data)
    return "standin://" + key


def new_upload_slot():
    """Return (upload address, upload data, download address) for one file."""
    with _lock:
        key = _next_key()
    return UPLOAD_URL, {"key": key}, "standin://" + key


def upload_file(upload_url, upload_data, data):
    """Store bytes the way a service uses an upload address and its data."""
    if upload_url != UPLOAD_URL:
        raise ValueError(f"Unknown upload address {upload_url!r}")
    key = upload_data["key"]
    with _lock:
        _temporary_files[key] = bytes(data)


def read_temporary_file(url):
    key = url[len("standin://"):] if url.startswith(TEMPORARY_PREFIX) else None
    with _lock:
        if key in _temporary_files:
            return _temporary_files[key]
    raise FileNotFoundError(f"No temporary file at {url!r}")


# --- jobs ------------------------------------------------------------------

def run_job(key, document, timeout):
    """Run a job; return (result content, None) or (None, worker error message)."""
    handler = _jobs.get(key)
    if handler is None:
        raise ExecutionError(f"No worker is available for {key!r}; the job could not be run")
    try:
        outcome = handler(document, timeout)
    except WorkerError as exc:
        return None, exc.message
    except TimeoutError as exc:
        raise ExecutionError(f"The {key!r} job did not finish within {timeout} seconds") from exc
    if isinstance(outcome, str):
        return None, outcome
    if isinstance(outcome, Mapping):
        return dict(outcome), None
    raise TypeError(
        f"The job handler for {key!r} returned {type(outcome).__name__}; "
        "expected a dict or an error message"
    )


# --- sessions --------------------------------------------------------------

def open_session(worker_kind, mode, timeout):
    factory = _sessions.get(worker_kind)
    if factory is None:
        raise WorkerSessionError(f"No worker of kind {worker_kind!r} is connected")
    try:
        return factory(mode, timeout)
    except WorkerError as exc:
        # a refused attach is no lost session: the app may act on its reason
        if mode == "attach":
            raise WorkerSessionAttachError(exc.message, reason=exc.reason) from exc
        raise WorkerSessionError(exc.message) from exc


# --- platform services -----------------------------------------------------

def post_on_addon_endpoint(path, data, timeout):
    handler = _addon_endpoints.get(path)
    if handler is None:
        raise InternalError(f"The service at {path!r} is not available")
    try:
        return handler(data, timeout)
    except WorkerError as exc:
        raise InternalError(exc.message) from exc
    except TimeoutError as exc:
        raise InternalError(f"The job at {path!r} did not finish within {timeout} seconds") from exc


def fill_template_placeholder(body, timeout):
    """Default template service: writes the uploaded document as a readable placeholder."""
    try:
        document = json.loads(read_temporary_file(body["input_url"]))
        text = (
            "* Placeholder input file written by the stand-in template service.\n"
            "* It is not a real input file; it shows the model document that was sent.\n"
            + json.dumps(document, indent=2)
            + "\n"
        )
        upload_file(body["upload_url"], body["upload_data"], text.encode("utf-8"))
    except (KeyError, TypeError, ValueError, OSError) as exc:
        raise InternalError(f"The template job failed: {exc!r}") from exc


reset()
