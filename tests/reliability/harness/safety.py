"""Keeps fuzzed calls from doing real harm in the child processes.

The stand-in transport already fails every job and session (no handlers are
registered). What remains is the platform's local file access: reading local
paths through ``File.from_path``/``File.from_url`` is refused, and the child
runs with its working directory in a temporary directory.
"""

import faulthandler
import json
import os
import sys
import types
import warnings

from tessra import _standin
from tessra.core import File

try:
    import resource
except ImportError:  # Windows: no address-space limit to set
    resource = None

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
    if memory_limit and resource is not None:
        # a runaway allocation becomes MemoryError instead of taking the machine down
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        limit = memory_limit if hard == resource.RLIM_INFINITY else min(memory_limit, hard)
        resource.setrlimit(resource.RLIMIT_AS, (limit, hard))


def start_child(memory_limit):
    """The common start of a fuzz child: its config (argv[1]), quiet warnings, the guards above
    (no address-space limit under the sanitizer runtime, which reserves huge shadow mappings) and
    faulthandler for a stack on a crash."""
    with open(sys.argv[1], encoding="utf-8") as f:
        config = json.load(f)
    warnings.simplefilter("ignore")
    install(None if "libasan" in os.environ.get("LD_PRELOAD", "") else memory_limit)
    faulthandler.enable()
    return config


def imported_globals(module, leave_out=()):
    """The names of the modules, classes and functions that `module` imported (not defined): what
    its functions look up at run time and an app may replace. `leave_out` holds "<short>.<name>"."""
    short = module.__name__.split(".", 2)[-1]
    out = []
    for name, value in vars(module).items():
        if name.startswith("__") or getattr(value, "__module__", None) == module.__name__:
            continue
        if f"{short}.{name}" in leave_out:
            continue
        if isinstance(value, (types.ModuleType, type, types.BuiltinFunctionType)) or type(value) is types.FunctionType:
            out.append(name)
    return sorted(out)
