"""Stand-in for the Tessra platform package.

Plain Python that offers what the ``tessra.external`` modules call; remote
services are replaced by in-process handlers (see ``tessra._standin``).
"""

import importlib

__version__ = "0.0.0+standin"

# Resolved on first use so that importing the package never loads an extension module.
_LAZY = {
    "File": ("tessra.core", "File"),
    "Color": ("tessra.core", "Color"),
    "bildra": ("tessra.external.bildra.bildra", None),
    "framon": ("tessra.external.framon.framon", None),
}


def __getattr__(name):
    try:
        module_name, attribute = _LAZY[name]
    except KeyError:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}") from None
    module = importlib.import_module(module_name)
    return module if attribute is None else getattr(module, attribute)


def __dir__():
    return sorted(set(globals()) | set(_LAZY))
