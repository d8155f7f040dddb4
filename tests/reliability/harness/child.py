"""Runs a fuzz driver in a child process and turns a crash or hang into a report.

The driver logs every call ("CALL <target>\t<input>") before it makes it. When
the child dies (signal or Windows exception, abort, sanitizer report, watchdog exit), the last
logged call is the input that did it; the target is then skipped and the batch
restarted, so one run reports every crashing target, not only the first.

A target that hands its arguments to a dependency (known.DEPENDENCY_STEPS) and crashes is first
replayed: the same batch again, up to the same call, which then goes to the dependency's function
alone. If that dies too, the crash is the dependency's: the run lists it apart from its crashes, and
the target goes on without that class of input.
"""

import json
import os
import random
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# the repository root: the drivers run as modules of this package from there
ROOT = Path(__file__).resolve().parents[3]
MAX_RESTARTS = 8
# (kind, module, stats) of each finished run, printed at the end of the session
FIGURES = []
# dependency crashes recognised in this session that known.DEPENDENCY_CRASHES does not list yet,
# printed at its end
DEPENDENCY_FAULTS = []
# the seed of every run under CI, so that a commit fuzzes the same inputs each time
CI_SEED = 20251218


def examples(default):
    """Examples per target: TESSRA_FUZZ_EXAMPLES scales the run."""
    return int(os.environ.get("TESSRA_FUZZ_EXAMPLES", default))


def under_ci():
    return os.environ.get("CI", "").lower() in ("true", "1", "yes")


def fuzz_seed():
    """TESSRA_FUZZ_SEED; else CI_SEED under CI (CI=true), a new random seed elsewhere."""
    value = os.environ.get("TESSRA_FUZZ_SEED")
    if value:
        return int(value)
    return CI_SEED if under_ci() else random.SystemRandom().randrange(2**32)


def batch_timeout(examples):
    """A generous bound for one child process; a hang is caught sooner by the per-call watchdog."""
    return 900 + 20 * examples * (3 if under_asan() else 1)


def under_asan():
    return "libasan" in os.environ.get("LD_PRELOAD", "")


def call_timeout():
    # the sanitizer build runs several times slower
    return 120 if under_asan() else 30


def _last_call(log_path):
    """(target, input, number of calls logged) of the last call in the log."""
    try:
        lines = Path(log_path).read_text(encoding="utf-8", errors="replace").splitlines()
    except OSError:
        return None, "(no log)", 0
    calls = sum(1 for line in lines if line.startswith("CALL "))
    for line in reversed(lines):
        if line.startswith("CALL "):
            target, _, rest = line[5:].partition("\t")
            return target, rest, calls
        if line.startswith("TARGET "):
            return line[7:], "(between calls)", calls
    return None, "(before the first call)", calls


def same_input(logged, drawn):
    """Two logged inputs alike but for object addresses (a replay runs in another process)."""
    def mask(text):
        return re.sub(r"0x[0-9a-fA-F]+", "0x?", text)
    return mask(logged) == mask(drawn)


# A Windows process killed by an exception exits with its code, an NTSTATUS of severity "error"
# (0xC...); exit statuses on POSIX never come near.
_EXCEPTIONS = {
    0xC0000005: "access violation",
    0xC000001D: "illegal instruction",
    0xC0000094: "integer division by zero",
    0xC00000FD: "stack overflow",
    0xC0000374: "heap corruption",
    0xC0000409: "fail-fast exit",
}


def death(returncode):
    """How a child ended that exited with `returncode`: "killed by ..." for a crash."""
    if returncode < 0:
        return f"killed by signal {-returncode}"
    code = returncode & 0xFFFFFFFF
    if code >= 0xC0000000:
        return f"killed by exception 0x{code:08X} ({_EXCEPTIONS.get(code, 'unnamed')})"
    return f"exit status {returncode}"


def _describe_death(proc):
    err = proc.stderr or ""
    if "Timeout (" in err:
        # the watchdog prints the stack innermost first: keep that end
        return "hang (the watchdog fired)", err[err.rindex("Timeout ("):][:3000]
    return death(proc.returncode), err[-3000:]


def _run_child(driver, cfg, tmp, env, batch_timeout):
    cfg_path = os.path.join(tmp, "config.json")
    Path(cfg_path).write_text(json.dumps(cfg), encoding="utf-8")
    if os.path.exists(cfg["stats"]):
        os.remove(cfg["stats"])
    return subprocess.run([sys.executable, "-m", f"{__package__}.{driver}", cfg_path], cwd=tmp, env=env,
                          capture_output=True, text=True, timeout=batch_timeout)


def _dependency_fault(driver, cfg, crash, calls, tmp, env, batch_timeout):
    """The crash as the dependency's, when its call replayed with the dependency's function alone
    (known.DEPENDENCY_STEPS) dies the same way; else None."""
    step = cfg.get("dependency_steps", {}).get(crash["target"])
    if not step or not calls:
        return None
    replay = dict(cfg, log=os.path.join(tmp, "replay.log"),
                  replay={"target": crash["target"], "call": calls, "input": crash["input"], "step": step})
    try:
        proc = _run_child(driver, replay, tmp, env, batch_timeout)
    except subprocess.TimeoutExpired:
        return None
    reached = re.search(r"^REPLAY same (.*)$", proc.stdout, re.MULTILINE)
    if not reached or "REPLAY survived" in proc.stdout or proc.returncode == 0:
        return None
    again = _describe_death(proc)[0]
    if again.split()[0] != crash["how"].split()[0]:  # killed by ..., hang, exit status
        return None
    input_class = reached.group(1).strip()
    return dict(crash, step=step, input_class=None if input_class == "-" else input_class,
                reason=f"{step} alone, on the same input, ended the same way ({again})")


def run_batches(driver, config, batch_timeout, restarts=MAX_RESTARTS):
    """Runs `driver` with `config` until it finishes, skipping targets that kill it.

    Returns (stats, crashes); each crash is a dict with target, input, how and stderr tail. A crash
    recognised as a dependency's is no crash of the run: stats["dependency_crashes"] lists it, and
    its target goes on without its input class (config["leave_out"]: target -> classes), or is
    skipped when the input has no class to leave out.
    """
    crashes, dependency = [], []
    skip = list(config.get("skip", ()))
    leave_out = {target: list(classes) for target, classes in config.get("leave_out", {}).items()}
    with tempfile.TemporaryDirectory(prefix="tessra-fuzz-") as tmp:
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join([str(ROOT), env.get("PYTHONPATH", "")]).rstrip(os.pathsep)
        env["HOME"] = tmp
        env.setdefault("OMP_NUM_THREADS", "1")
        env.setdefault("OPENBLAS_NUM_THREADS", "1")
        if isinstance(config.get("seed"), int):
            # the order of sets of strings follows the seed too: a replay makes the same calls
            env.setdefault("PYTHONHASHSEED", str(config["seed"] % 2**32))
        if under_asan():
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1"
        for attempt in range(restarts + 1):
            cfg = dict(config, skip=skip, leave_out=leave_out, log=os.path.join(tmp, "calls.log"),
                       stats=os.path.join(tmp, "stats.json"), workdir=tmp)
            try:
                proc = _run_child(driver, cfg, tmp, env, batch_timeout)
            except subprocess.TimeoutExpired as exc:
                proc, how, tail = None, f"batch exceeded {batch_timeout}s", str(exc.stderr or "")[-2000:]
            else:
                if proc.returncode == 0 and os.path.exists(cfg["stats"]):
                    stats = json.loads(Path(cfg["stats"]).read_text(encoding="utf-8"))
                    stats["restarts"] = attempt
                    stats["dependency_crashes"] = dependency
                    return stats, crashes
                how, tail = _describe_death(proc)
            target, given, calls = _last_call(cfg["log"])
            crash = {"target": target, "input": given, "how": how, "stderr": tail}
            fault = proc and _dependency_fault(driver, cfg, crash, calls, tmp, env, batch_timeout)
            if fault and fault["input_class"] not in leave_out.get(target, []):
                dependency.append(fault)
                if fault["input_class"]:
                    leave_out.setdefault(target, []).append(fault["input_class"])
                    continue
            else:
                crashes.append(crash)
            if target is None or target in skip:
                return None, crashes
            skip.append(target)
    return None, crashes


def format_crashes(crashes, seed):
    parts = [f"{len(crashes)} crash(es) (TESSRA_FUZZ_SEED={seed}):"]
    for c in crashes:
        parts.append(f"- {c['target']}: {c['how']}\n  input: {c['input']}\n  stderr tail:\n{c['stderr'][-1500:]}")
    return "\n".join(parts)
