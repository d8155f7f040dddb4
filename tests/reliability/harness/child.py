"""Runs a fuzz driver in a child process and turns a crash or hang into a report.

The driver logs every call ("CALL <target>\t<input>") before it makes it. When
the child dies (signal or Windows exception, abort, sanitizer report, watchdog exit), the last
logged call is the input that did it; the target is then skipped and the batch
restarted, so one run reports every crashing target, not only the first.
"""

import json
import os
import random
import subprocess
import sys
import tempfile
from pathlib import Path

# the repository root: the drivers run as modules of this package from there
ROOT = Path(__file__).resolve().parents[3]
MAX_RESTARTS = 8
# (kind, module, stats) of each finished run, printed at the end of the session
FIGURES = []


def examples(default):
    """Examples per target: TESSRA_FUZZ_EXAMPLES scales the run."""
    return int(os.environ.get("TESSRA_FUZZ_EXAMPLES", default))


def fuzz_seed():
    value = os.environ.get("TESSRA_FUZZ_SEED")
    return int(value) if value else random.SystemRandom().randrange(2**32)


def batch_timeout(examples):
    """A generous bound for one child process; a hang is caught sooner by the per-call watchdog."""
    return 900 + 20 * examples * (3 if under_asan() else 1)


def under_asan():
    return "libasan" in os.environ.get("LD_PRELOAD", "")


def call_timeout():
    # the sanitizer build runs several times slower
    return 120 if under_asan() else 30


def _last_call(log_path):
    try:
        lines = Path(log_path).read_text(encoding="utf-8", errors="replace").splitlines()
    except OSError:
        return None, "(no log)"
    for line in reversed(lines):
        if line.startswith("CALL "):
            target, _, rest = line[5:].partition("\t")
            return target, rest
        if line.startswith("TARGET "):
            return line[7:], "(between calls)"
    return None, "(before the first call)"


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


def run_batches(driver, config, batch_timeout, restarts=MAX_RESTARTS):
    """Runs `driver` with `config` until it finishes, skipping targets that kill it.

    Returns (stats, crashes); each crash is a dict with target, input, how and stderr tail.
    """
    crashes = []
    skip = list(config.get("skip", ()))
    with tempfile.TemporaryDirectory(prefix="tessra-fuzz-") as tmp:
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join([str(ROOT), env.get("PYTHONPATH", "")]).rstrip(os.pathsep)
        env["HOME"] = tmp
        env.setdefault("OMP_NUM_THREADS", "1")
        env.setdefault("OPENBLAS_NUM_THREADS", "1")
        if under_asan():
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1"
        for attempt in range(restarts + 1):
            cfg = dict(config, skip=skip, log=os.path.join(tmp, "calls.log"),
                       stats=os.path.join(tmp, "stats.json"), workdir=tmp)
            cfg_path = os.path.join(tmp, "config.json")
            Path(cfg_path).write_text(json.dumps(cfg), encoding="utf-8")
            if os.path.exists(cfg["stats"]):
                os.remove(cfg["stats"])
            try:
                proc = subprocess.run([sys.executable, "-m", f"{__package__}.{driver}", cfg_path], cwd=tmp, env=env,
                                      capture_output=True, text=True, timeout=batch_timeout)
            except subprocess.TimeoutExpired as exc:
                target, given = _last_call(cfg["log"])
                crashes.append({"target": target, "input": given, "how": f"batch exceeded {batch_timeout}s",
                                "stderr": str(exc.stderr or "")[-2000:]})
                if target is None or target in skip:
                    return None, crashes
                skip.append(target)
                continue
            if proc.returncode == 0 and os.path.exists(cfg["stats"]):
                stats = json.loads(Path(cfg["stats"]).read_text(encoding="utf-8"))
                stats["restarts"] = attempt
                return stats, crashes
            how, tail = _describe_death(proc)
            target, given = _last_call(cfg["log"])
            crashes.append({"target": target, "input": given, "how": how, "stderr": tail})
            if target is None or target in skip:
                return None, crashes
            skip.append(target)
    return None, crashes


def format_crashes(crashes, seed):
    parts = [f"{len(crashes)} crash(es) (TESSRA_FUZZ_SEED={seed}):"]
    for c in crashes:
        parts.append(f"- {c['target']}: {c['how']}\n  input: {c['input']}\n  stderr tail:\n{c['stderr'][-1500:]}")
    return "\n".join(parts)
