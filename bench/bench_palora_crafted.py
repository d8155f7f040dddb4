"""Crafted output-file sections: the native matchers against the plain formulation, and two builds.

    .venv/bin/python bench/bench_palora_crafted.py [--before OTHER_PYTHON] [--sizes 1,4,32] [--runs 3]
                                                   [--shapes "NAME;NAME"] [--cap-gb 6] [--list]

Every section of tests/oracles/palora_crafted_files.py is read at each size (MB of text) by the
native parser (`results(False)` of a v17 tension parser, `_parse_tables` of v19) and by the plain
formulation (tests/oracles/palora_parsers_reference.py). Each figure comes from a fresh process under
an address-space cap; the runs of the builds alternate (before, after, before, ...) and the best is
kept. `--before` names the interpreter of another build (e.g. the main branch's venv), whose modules
are timed in the "before" columns. Printed: ms per MB, the peak memory of the first parse beyond the
text in bytes per character, the plain formulation's ms per MB and its time over the native one's
(the ratio is over the last build), and the exponent k of time ~ size^k from the smallest size to
the largest.
"""

import argparse
import json
import math
import resource
import subprocess
import sys
import time
import warnings
from pathlib import Path

import peak_rss

ROOT = Path(__file__).resolve().parent.parent


def shapes():
    sys.path.insert(0, str(ROOT))
    from tests.oracles import palora_crafted_files as crafted
    return {**{k: ("v17", f) for k, f in crafted.V17_SHAPES.items()},
            **{k: ("v19", f) for k, f in crafted.V19_SHAPES.items()}}


def child(shape, mb, which, repeat):
    warnings.simplefilter("ignore")
    version, make = shapes()[shape]
    text = make(int(mb * 1_000_000))
    if which == "reference":
        from tests.oracles import palora_parsers_reference as ref
        run = (lambda: ref.tension_results(text, False)) if version == "v17" else (lambda: ref.parse_tables(text, False))
    else:
        from tessra.external import palora
        if version == "v17":
            parser = palora._PreliminaryTensionParserV17.__new__(palora._PreliminaryTensionParserV17, None)
            parser._raw_results = text
            run = lambda: parser.results(False)  # noqa: E731
        else:
            run = lambda: palora._ParserV19._parse_tables(text, False)  # noqa: E731

    before = peak_rss.start()
    best = math.inf
    for k in range(repeat):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
        if k == 0:
            grown = peak_rss.grown_bytes(before) / len(text) if before is not None else math.nan
    print(json.dumps({"mb": len(text) / 1e6, "s": best, "bpc": grown}))


def measure(python, shape, mb, which, repeat, cap_gb, timeout):
    def limit():
        cap = int(cap_gb * 2**30)
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
    try:
        p = subprocess.run([python, __file__, "--child", shape, str(mb), which, str(repeat)], capture_output=True,
                           text=True, timeout=timeout, preexec_fn=limit, cwd=str(ROOT))
    except subprocess.TimeoutExpired:
        return {"error": f">{timeout:.0f}s"}
    if p.returncode != 0:
        last = (p.stderr.strip().splitlines() or [f"rc {p.returncode}"])[-1]
        return {"error": f">{cap_gb:g}GB" if "MemoryError" in last or "bad_alloc" in last else last[:40]}
    return json.loads(p.stdout.strip().splitlines()[-1])


def best_of(results):
    good = [r for r in results if "error" not in r]
    return min(good, key=lambda r: r["s"]) if good else results[0]


def slope(points):
    points = [(math.log(x), math.log(y)) for x, y in points if y > 0]
    if len(points) < 2:
        return math.nan
    (x0, y0), (x1, y1) = points[0], points[-1]
    return (y1 - y0) / (x1 - x0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--before", default="", help="the interpreter of the build to compare with")
    ap.add_argument("--sizes", default="1,4,32")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--repeat", type=int, default=2, help="parses per process (the best counts)")
    ap.add_argument("--shapes", default="")
    ap.add_argument("--cap-gb", type=float, default=6)
    ap.add_argument("--timeout", type=float, default=300)
    ap.add_argument("--plain-timeout", type=float, default=20, help="the plain formulation backtracks for hours on "
                    "some shapes: it is stopped after this many seconds, and not run at larger sizes")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--child", nargs=4, help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.child:
        return child(a.child[0], float(a.child[1]), a.child[2], int(a.child[3]))
    names = [s for s in a.shapes.split(";") if s] or list(shapes())
    if a.list:
        print("\n".join(names))
        return
    sizes = [float(s) for s in a.sizes.split(",")]
    builds = ([("before", a.before)] if a.before else []) + [("after", sys.executable)]

    def cell(r):
        return f"{r['error']:>14}" if "error" in r else f"{r['s'] * 1000 / r['mb']:7.1f} {r['bpc']:5.1f}B"

    head = "".join(f"{b + ' ms/MB, B/char':>16}" for b, _ in builds)
    print(f"{'shape':<42} {'MB':>4}{head}{'plain ms/MB':>13}{'plain/native':>14}")
    for shape in names:
        times = {b: [] for b, _ in builds}
        plain_dead = ""
        for mb in sizes:
            runs = {b: [] for b, _ in builds}
            for _ in range(a.runs):
                for b, python in builds:
                    runs[b].append(measure(python, shape, mb, "native", a.repeat, a.cap_gb, a.timeout))
            if plain_dead:
                plain = {"error": plain_dead}
            else:
                plain = measure(sys.executable, shape, mb, "reference", 1, a.cap_gb, a.plain_timeout)
                plain_dead = plain.get("error", "")  # a larger size only takes longer
            cells = ""
            for b, _ in builds:
                r = best_of(runs[b])
                cells += f"{cell(r):>16}"
                if "error" not in r:
                    times[b].append((r["mb"], r["s"]))
            native = best_of(runs["after"])
            if "error" in plain:
                ratio, plain_text = "", plain["error"]
            else:
                plain_text = f"{plain['s'] * 1000 / plain['mb']:.1f}"
                ratio = f"{plain['s'] / native['s']:.2f}x" if "error" not in native else ""
            print(f"{shape:<42} {mb:4g}{cells}{plain_text:>13}{ratio:>14}", flush=True)
        print(f"{'':<42} k   " + "".join(f"{slope(times[b]):16.2f}" for b, _ in builds), flush=True)


if __name__ == "__main__":
    main()
