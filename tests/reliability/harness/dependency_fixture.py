"""Functions that hand their argument to a dependency, which crashes on self-emptying containers, or
that crash by themselves: they show that the fuzz harness tells the two apart (test_harness.py)."""

import ctypes

from .values import input_class


class Dependency:
    """Stands for a dependency's function that crashes on a list whose items empty it."""

    @staticmethod
    def convert(value):
        if input_class(value):
            ctypes.c_char.from_address(16).value  # a read from the never-mapped first page
        return value


def hand_over(value):
    return Dependency.convert(value)


def crash_itself(value):
    """Its step is Dependency.convert too, which survives what crashes this."""
    if isinstance(value, tuple) and not input_class(value):
        ctypes.c_char.from_address(16).value
    return value
