"""Child process of test_global_swaps.py: the operations of ops.py with one module global replaced.

Usage: python -m tests.reliability.harness.swap_driver CONFIG.json

The modules look their imported names (np, json, pd, File, ModelError, ...) up
at call time, so an app may replace them. For every operation, every such name
of the five modules and every lookup k < 6, the name is replaced by an
Impostor whose k-th attribute lookup (or the call itself) answers with a wrong
value; the operation must then return or raise, never crash.
"""

import faulthandler
import gc
import importlib
import json
import os
import sys
import time
from collections import Counter

from . import ops
from . import safety
from . import values

MODULES = ["palora", "dynamo", "ramvex", "bildra.bildra", "framon.framon"]
WRONG = [None, bytearray(1), values.Hostile("raise", "all", 0)]


def main():
    config = safety.start_child(6 << 30)
    log = open(config["log"], "w", buffering=1, encoding="utf-8")
    skip = set(config.get("skip", ()))
    lookups = config.get("lookups", 6)
    modules = {}
    for short in MODULES:
        try:
            modules[short] = importlib.import_module(f"tessra.external.{short}")
        except ImportError:
            pass
    ops.install_handlers()
    operations = ops.operations()
    outcomes, calls, started = Counter(), 0, time.monotonic()
    for op_name, op, _ in operations:
        for short, module in modules.items():
            ns = vars(module)
            for name in safety.imported_globals(module):
                target = f"{op_name} | {short}.{name}"
                if target in skip or f"{short}.{name}" in skip:
                    continue
                log.write(f"TARGET {target}\n")
                for bad in range(-1, lookups):
                    for wrong in WRONG:
                        impostor = values.Impostor(ns[name], bad, wrong)
                        log.write(f"CALL {target}\t{impostor._describe()}\n")
                        calls += 1
                        saved = ns[name]
                        ns[name] = impostor
                        faulthandler.dump_traceback_later(config["call_timeout"], exit=True)
                        values.armed(True)
                        try:
                            op()
                            outcomes["returned"] += 1
                        except Exception as exc:
                            outcomes[type(exc).__name__] += 1
                        finally:
                            values.armed(False)
                            ns[name] = saved
                            faulthandler.cancel_dump_traceback_later()
                        ops.install_handlers()
                        if impostor._bad_name is None and bad >= 0:
                            break  # the operation looked up fewer attributes: later k change nothing
                    else:
                        continue
                    break
            gc.collect()
    stats = {"targets": len(operations), "calls": calls, "outcomes": dict(outcomes), "findings": [],
             "seconds": round(time.monotonic() - started, 2), "seed": "-"}
    with open(config["stats"], "w", encoding="utf-8") as f:
        json.dump(stats, f)


if __name__ == "__main__":
    main()
