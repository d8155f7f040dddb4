"""Errors that the platform raises, or that apps and modules raise through it.

Each class takes one message text, and ``str(error)`` is that text.
"""


class TessraError(Exception):
    """Common base of the platform's errors."""


class ModelError(TessraError):
    """Invalid model input."""


class ParsingError(TessraError):
    """A file that cannot be read."""


class InternalError(TessraError):
    """A platform service failed."""


class ExecutionError(TessraError):
    """A worker job or a call in a worker session failed."""


class WorkerSessionError(TessraError):
    """The worker session was lost; it cannot be resumed, start a new one."""


class WorkerSessionAttachError(TessraError):
    """Attaching to a running program instance failed; ``reason`` names the cause."""

    def __init__(self, message, reason=None):
        super().__init__(message)
        self.reason = reason
