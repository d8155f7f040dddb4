"""Crashes the reliability campaign found in modules whose sources belong to other work.

Each runs in a child process (the fault corrupts memory) and is marked xfail
with the cause until the module is fixed.
"""

import subprocess
import sys
import textwrap

import pytest

import _child


def _run(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          cwd=str(_child.HERE), timeout=300)


@pytest.mark.xfail(strict=True, reason=(
    "dynamo geometry.cpp writes the decoded vertices, normals and colours into the buffer of the array that "
    "the module global np.empty returns without checking that buffer's length (Buffer in geometry.cpp; "
    "vertex_array, color_array, add_mesh): a replaced np whose empty() gives a shorter writable buffer is "
    "overrun (heap-buffer-overflow at geometry.cpp add_mesh under make test-asan; a later SEGV otherwise)"))
def test_geometry_with_a_replaced_numpy_does_not_overflow():
    proc = _run("""
        import types, numpy as np
        from tessra.core import File
        from tessra.external import dynamo
        import _seeds
        fake = types.SimpleNamespace(**{k: getattr(np, k) for k in dir(np) if not k.startswith("__")})
        fake.empty = lambda shape, dtype=None: bytearray(8)
        dynamo.np = fake
        for _ in range(20):
            try:
                dynamo.convert_geometry_to_glb(File.from_data(_seeds.dynamo_geometry()))
            except Exception:
                pass
        import gc; gc.collect()
    """)
    assert proc.returncode == 0, proc.stderr[-2000:]
