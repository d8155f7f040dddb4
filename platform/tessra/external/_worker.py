"""A session with one program instance on a worker."""

from .. import _standin
from ..errors import ExecutionError, WorkerSessionError


class _WorkerSession:
    """Opens a fresh program instance, or with ``mode="attach"`` binds to the running one.

    ``timeout`` (seconds, or None) bounds each call and the attach. A refused
    attach raises ``WorkerSessionAttachError`` with the worker's ``reason``.
    Calls raise ``ExecutionError`` when they fail, ``TimeoutError`` when they
    run out of time, and ``WorkerSessionError`` once the session is lost or
    closed.
    """

    def __init__(self, *, worker_kind, timeout=None, mode=None):
        if mode not in (None, "attach"):
            raise ValueError(f"Unknown session mode {mode!r}")
        self.worker_kind = worker_kind
        self.timeout = timeout
        self.mode = mode
        self._endpoint = _standin.open_session(worker_kind, mode or "new", timeout)
        self._ended = None

    @property
    def closed(self):
        return self._ended is not None

    def call(self, path, args=(), kwargs=None):
        """Carry one program call (dotted ``path``) to the instance and return its result."""
        if self._ended is not None:
            raise WorkerSessionError(f"The worker session is {self._ended}; start a new one")
        try:
            return self._endpoint(path, tuple(args), dict(kwargs or {}))
        except _standin.WorkerError as exc:
            raise ExecutionError(f"{path} failed: {exc.message}") from exc
        except WorkerSessionError:
            self._end("lost")
            raise

    def close(self):
        """End the session; an attached instance is detached, not closed."""
        if self._ended is None:
            self._end("closed")

    def _end(self, state):
        self._ended = state
        close = getattr(self._endpoint, "close", None)
        if close is not None:
            close()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()
