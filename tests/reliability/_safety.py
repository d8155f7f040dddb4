"""Keeps fuzzed calls from doing real harm in the child processes.

The stand-in transport already fails every job and session (no handlers are
registered). What remains is the platform's local file access: reading local
paths through ``File.from_path``/``File.from_url`` is refused, and the child
runs with its working directory in a temporary directory.
"""

import resource

from tessra import _standin
from tessra.core import File

_from_url = File.from_url.__func__


def _no_path(cls, path):
    raise PermissionError(f"fuzzing: local file access refused ({type(path).__name__})")


def _url(cls, url):
    if isinstance(url, str) and url.startswith(_standin.TEMPORARY_PREFIX):
        return _from_url(cls, url)
    raise PermissionError("fuzzing: only stand-in addresses are served")


def install(memory_limit=None):
    _standin.reset()
    File.from_path = classmethod(_no_path)
    File.from_url = classmethod(_url)
    if memory_limit:
        # a runaway allocation becomes MemoryError instead of taking the machine down
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        limit = memory_limit if hard == resource.RLIM_INFINITY else min(memory_limit, hard)
        resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
