"""Functions that crash, hang or break the C-API contract: they show that the fuzz harness reports each."""

import ctypes


def crash_on_list(value):
    if isinstance(value, list):
        ctypes.string_at(0)  # reads address 0: SIGSEGV


def hang_on_none(value):
    while value is None:
        pass


def system_error(value):
    raise SystemError("error return without exception set")


def fine(value=None):
    return value
