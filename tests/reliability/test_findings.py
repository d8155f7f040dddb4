"""Regression tests for crashes the reliability campaign found.

Each runs in a child process, since the fault it guards against corrupts memory.
"""

import subprocess
import sys
import textwrap

import pytest

from tests.reliability.harness import child


def _run(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          cwd=str(child.ROOT), timeout=300)


# a replaced np whose empty() gives short buffers once overran them in the geometry conversion
def test_geometry_with_a_replaced_numpy_does_not_overflow():
    proc = _run("""
        import types, numpy as np
        from tessra.core import File
        from tessra.external import dynamo
        from tests.reliability.harness import seeds
        fake = types.SimpleNamespace(**{k: getattr(np, k) for k in dir(np) if not k.startswith("__")})
        fake.empty = lambda shape, dtype=None: bytearray(8)
        dynamo.np = fake
        for _ in range(20):
            try:
                dynamo.convert_geometry_to_glb(File.from_data(seeds.dynamo_geometry()))
            except Exception:
                pass
        import gc; gc.collect()
    """)
    assert proc.returncode == 0, proc.stderr[-2000:]
