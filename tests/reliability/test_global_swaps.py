"""The representative operations of ops.py with one imported module global replaced.

The modules look names such as np, json, pd, File or ModelError up when a
function runs, so that apps and tests can replace them; a replacement that
answers with a wrong value (None, a one-byte buffer, an object that refuses
everything) must make the operation raise, not crash. swap_driver.py walks every
operation, every such name of the five modules and each of the first attribute
lookups made through it. Out-of-bounds writes into a wrong buffer are only
certain to crash under `make test-asan` (it runs with PYTHONMALLOC=malloc).
"""

from tests.reliability.harness import child
from tests.reliability.harness import known


def test_operations_survive_replaced_globals():
    config = {"call_timeout": child.call_timeout(), "skip": sorted(known.CRASHING_SWAPS)}
    stats, crashes = child.run_batches("swap_driver", config, batch_timeout=child.batch_timeout(20))
    assert not crashes, child.format_crashes(crashes, "-")
    child.FIGURES.append(("swaps", "all operations", stats))
