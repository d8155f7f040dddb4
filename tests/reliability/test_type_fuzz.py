"""Every function, method, property and constructor of the five modules, called with wrong values.

Found by introspection (tests/reliability/fuzz_driver.py), so whatever lands in
a module is covered. Each module runs in a child process: a crash, an abort or
a hang is reported with the call that caused it; SystemError (a C++ exception
or a broken C-API contract), a BaseException that is not an Exception, a
pending error seen by the next call and unraisable exceptions are findings too.

A crash that the same input to the dependency's function alone reproduces (harness/known.py) is
the dependency's: the target goes on without that class of input, and the crash is listed at the end.

TESSRA_FUZZ_EXAMPLES (examples per target, default 20) scales the run;
TESSRA_FUZZ_SEED replays one (under CI=true the seed is fixed).
"""

import importlib

import pytest

from tests.reliability.harness import child
from tests.reliability.harness import known

MODULES = [
    "tessra.external.palora",
    "tessra.external.dynamo",
    "tessra.external.ramvex",
    "tessra.external.bildra.bildra",
    "tessra.external.framon.framon",
]


@pytest.mark.parametrize("module", MODULES, ids=lambda m: m.rsplit(".", 1)[-1])
def test_no_call_crashes_or_leaves_an_error(module):
    importlib.import_module(module)  # an import failure is its own error, not a fuzz finding
    seed = child.fuzz_seed()
    examples = child.examples(20)
    config = {"module": module, "examples": examples, "seed": seed,
              "call_timeout": child.call_timeout(), "skip": sorted(known.CRASHING_TARGETS),
              "no_swap": sorted(known.CRASHING_SWAPS), "dependency_steps": known.DEPENDENCY_STEPS,
              "leave_out": {target: sorted(classes) for target, classes in known.DEPENDENCY_CRASHES.items()}}
    stats, crashes = child.run_batches("fuzz_driver", config, batch_timeout=child.batch_timeout(examples))
    assert not crashes, child.format_crashes(crashes, seed)
    assert stats is not None
    child.DEPENDENCY_FAULTS.extend(dict(fault, seed=seed) for fault in stats["dependency_crashes"])
    if stats["targets"] == 0:
        pytest.skip(f"{module} defines nothing yet")
    child.FIGURES.append(("type fuzz", module, stats))
    findings = [f for f in stats["findings"] if f["target"] not in known.CRASHING_TARGETS]
    assert not findings, f"seed {seed}:\n" + "\n".join(
        f"- {f['target']}: {f['what']}\n  input: {f['input']}" for f in findings)
