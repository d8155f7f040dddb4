"""Functions that crash, hang or break the C-API contract: they show that the fuzz harness reports each."""

import ctypes


def crash_on_list(value):
    if isinstance(value, list):
        # a read from the never-mapped first page, outside a foreign call (ctypes turns a fault
        # inside one into OSError on Windows): SIGSEGV, or an access violation on Windows
        ctypes.c_char.from_address(16).value


def hang_on_none(value):
    while value is None:
        pass


def system_error(value):
    raise SystemError("error return without exception set")


def fine(value=None):
    return value
