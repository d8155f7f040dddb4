"""Crashes found in module code that belongs to other work, left out of the fuzzing until fixed.

Each entry names its xfail regression test in test_findings.py.
"""

# "<module>:<qualname>" as fuzz_driver names its targets
CRASHING_TARGETS = {}

# "<module>.<global>" that must not be replaced by an impostor (swap_driver, fuzz_driver)
CRASHING_SWAPS = {}
