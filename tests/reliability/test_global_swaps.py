"""The representative operations of _ops.py with one imported module global replaced.

The modules look names such as np, json, pd, File or ModelError up when a
function runs, so that apps and tests can replace them; a replacement that
answers with a wrong value (None, a one-byte buffer, an object that refuses
everything) must make the operation raise, not crash. _swap_driver.py walks every
operation, every such name of the five modules and each of the first attribute
lookups made through it. Out-of-bounds writes into a wrong buffer are only
certain to crash under `make test-asan` (it runs with PYTHONMALLOC=malloc).
"""

import _child
import _known


def test_operations_survive_replaced_globals():
    config = {"call_timeout": _child.call_timeout(), "skip": sorted(_known.CRASHING_SWAPS)}
    stats, crashes = _child.run_batches("_swap_driver.py", config, batch_timeout=_child.batch_timeout(20))
    assert not crashes, _child.format_crashes(crashes, "-")
    _child.FIGURES.append(("swaps", "all operations", stats))
