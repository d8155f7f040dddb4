"""The fuzz harness itself: a crash, a hang and a SystemError are each reported with their input."""

import pytest

from tests.reliability.harness import child
from tests.reliability.harness import values


FIXTURE = "tests.reliability.harness.crash_fixture"
TARGET = "crash_fixture"  # targets are named by the module's last name


def test_harness_reports_crash_hang_and_findings():
    config = {"module": FIXTURE, "examples": 60, "seed": 1, "call_timeout": 3, "python_functions": True}
    stats, crashes = child.run_batches("fuzz_driver", config, batch_timeout=600)
    by_target = {c["target"]: c for c in crashes}
    assert set(by_target) == {f"{TARGET}:crash_on_list", f"{TARGET}:hang_on_none"}
    # SEGV (ABRT under ASan), or the access violation on Windows
    assert by_target[f"{TARGET}:crash_on_list"]["how"].startswith(("killed by signal", "killed by exception 0xC0000005"))
    assert "args=[[" in by_target[f"{TARGET}:crash_on_list"]["input"]
    assert by_target[f"{TARGET}:hang_on_none"]["how"] == "hang (the watchdog fired)"
    hang_input = by_target[f"{TARGET}:hang_on_none"]["input"]
    assert "args=[None]" in hang_input or "'value': None" in hang_input
    # the batch went on past both and finished the other targets
    assert stats["targets"] == 2 and stats["restarts"] == 2
    assert {f["target"] for f in stats["findings"]} == {f"{TARGET}:system_error"}
    assert "SystemError" in stats["findings"][0]["what"]


def test_harness_tells_a_dependency_crash_from_its_own():
    step = "tests.reliability.harness.dependency_fixture:Dependency.convert"
    config = {"module": "tests.reliability.harness.dependency_fixture", "examples": 60, "seed": 1,
              "call_timeout": 10, "python_functions": True,
              "dependency_steps": {"dependency_fixture:hand_over": step, "dependency_fixture:crash_itself": step}}
    stats, crashes = child.run_batches("fuzz_driver", config, batch_timeout=600)
    # the dependency's function alone survives the input that crashed this one
    assert [c["target"] for c in crashes] == ["dependency_fixture:crash_itself"]
    [fault] = stats["dependency_crashes"]
    assert (fault["target"], fault["input_class"]) == ("dependency_fixture:hand_over", values.SELF_EMPTYING)
    assert fault["how"].startswith("killed by") and "Hostile(mutate" in fault["input"]
    # which went on without that class of input, to the end of its examples
    assert stats["skipped"] == ["dependency_fixture:crash_itself"] and stats["restarts"] == 2


@pytest.mark.parametrize("returncode, how", [
    (-11, "killed by signal 11"),
    (-6, "killed by signal 6"),
    (0xC0000005, "killed by exception 0xC0000005 (access violation)"),
    (0xC00000FD, "killed by exception 0xC00000FD (stack overflow)"),
    (0xC0000409, "killed by exception 0xC0000409 (fail-fast exit)"),
    (0xC0000135, "killed by exception 0xC0000135 (unnamed)"),
    (1, "exit status 1"),
    (3, "exit status 3"),  # abort() on Windows: not told apart from an exit
    (255, "exit status 255"),
])
def test_deaths_by_signal_and_by_windows_exception(returncode, how):
    assert child.death(returncode) == how
