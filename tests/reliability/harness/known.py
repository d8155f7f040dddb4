"""Crashes the fuzzing leaves out: those in module code that belongs to other work (until fixed), and
those inside a dependency.

Each entry of the first two names its xfail regression test in test_findings.py.
"""

from importlib.metadata import PackageNotFoundError, version

from .values import SELF_EMPTYING


def installed(*names):
    """The versions in use, for the reasons below (the Windows run has a numpy of its own)."""
    def one(name):
        try:
            return f"{name} {version(name)}"
        except PackageNotFoundError:
            return f"{name} not installed"
    return ", ".join(one(name) for name in names)


# "<module>:<qualname>" as fuzz_driver names its targets
CRASHING_TARGETS = {}

# "<module>.<global>" that must not be replaced by an impostor (swap_driver, fuzz_driver)
CRASHING_SWAPS = {}

# Targets that hand their arguments to one function of a dependency: a crash in one of them is
# replayed with that function alone ("<module>:<qualname>"), on the same input, without the module's
# code. When that crashes too, the fault is the dependency's (child.run_batches).
DEPENDENCY_STEPS = {
    "palora:_to_numeric": "pandas:to_numeric",
}

# Dependency crashes that the same call in plain Python reproduces: target -> {input class left out
# for it: reason}. A crash that the harness recognises as a dependency's and that is not here yet is
# printed at the end of the run, to be added.
DEPENDENCY_CRASHES = {
    "palora:_to_numeric": {
        SELF_EMPTYING: "pandas.to_numeric segfaults (an access violation on Windows) on a list whose items empty "
                       "it during the conversion; pd.to_numeric on the same list crashes in plain Python too "
                       f"(installed: {installed('pandas', 'numpy')}; TESSRA_FUZZ_SEED=2656153112 drew one)",
    },
}
