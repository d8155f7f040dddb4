"""Crashes that the reliability campaign found in the shared runtime, one test each."""

import subprocess
import sys

import pytest

from tessra.external import ramvex

NativeFunction = type(ramvex.RamvexAnalysis._handle_execution_error)


@pytest.mark.parametrize("make", [lambda: NativeFunction(), lambda: NativeFunction.__new__(NativeFunction),
                                  lambda: object.__new__(NativeFunction)],
                         ids=["call", "__new__", "object.__new__"])
def test_native_function_type_cannot_be_instantiated(make):
    # an empty instance had no name, signature or implementation: reading __name__ or repr() crashed
    with pytest.raises(TypeError):
        make()


def test_empty_native_function_does_not_crash_in_a_fresh_process():
    code = ("from tessra.external import ramvex\n"
            "F = type(ramvex.RamvexAnalysis._handle_execution_error)\n"
            "try:\n    f = F()\nexcept TypeError:\n    pass\nelse:\n    repr(f); f.__name__\n")
    assert subprocess.run([sys.executable, "-c", code]).returncode == 0


def test_attribute_chain_on_an_object_built_on_each_access():
    # a body returning `global.attr(...).attr(...)` as an accessor read the intermediate object after it was freed
    code = ("import types\nfrom tessra.external import palora\n"
            "class Shapes:\n    @property\n    def _Shape(self):\n        return types.SimpleNamespace(ROUND='round')\n"
            "palora._PileShape = Shapes()\nprint(palora.RoundPile(0.4)._shape)\n")
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert (child.returncode, child.stdout.strip()) == (0, "round"), child.stderr
