"""The fuzz harness itself: a crash, a hang and a SystemError are each reported with their input."""

import pytest

from tests.reliability.harness import child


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
