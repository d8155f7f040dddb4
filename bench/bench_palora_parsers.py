"""Benchmark of the Palora output-file parser against the plain-Python formulation.

    .venv/bin/python bench/bench_palora_parsers.py [--skip-slow-reference] [--crafted-only] [--typical-only]

The plain-Python formulation (re, shlex, str.splitlines, str.split, the same
steps) lives in tests/oracles/palora_parsers_reference.py; the differential
tests hold both to the same results. Files are generated here: a v19 file with
the parameter block first and its tables after it, and a v17 tension file of
pile-group tables. The sections crafted against the matching come from
tests/oracles/palora_crafted_files.py; they are timed from 1 to 16 MB, where
the time per MB must stay flat, and the memory a parse takes is measured.
"""

import argparse
import io
import subprocess
import sys
import time
import warnings
from pathlib import Path

import peak_rss

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from tessra.external import palora  # noqa: E402
from tests.oracles import palora_parsers_reference as ref  # noqa: E402
from tests.oracles import palora_crafted_files as crafted  # noqa: E402

warnings.simplefilter("ignore")

HEADER = ["[VERSION EXTERNALS]", "Quennik.dll={version}", "[END OF VERSION EXTERNALS]", "[MODEL]",
          "1 : Model = Tension Piles", "[END OF MODEL]", "[CALCULATIONTYPE]", "   0 : Main calculationtype",
          "   1 : Sub calculationtype", "[END OF CALCULATIONTYPE]", "[END OF INPUT DATA]", "[DUMPFILE OUTPUT]"]
PARAMETERS = ["[CALCULATION PARAMETERS TENSION PILES]", "1.20 : GammaST", "1.00 : Xi3", "1.00 : Xi4",
              "0.80 : GammaM", "[END OF CALCULATION PARAMETERS TENSION PILES]"]


def v19_file(tables, rows, parameters=True):
    lines = [h.format(version="19.1.2") for h in HEADER] + (PARAMETERS if parameters else [])
    for t in range(tables):
        lines += [f"[PILE RESULTS CPT-{t:04d}]", "[TABLE]", "[COLUMN INDICATION]", "Depth", "Qc", "Soil", "Fs",
                  "Rf", "Ftension", "[END OF COLUMN INDICATION]", "[DATA]"]
        lines += [f"  {-0.02 * r:.3f}  {1.5 + r % 17 * 0.25:.4f}  'fine sand {r % 5}'  {0.01 * r:.5f}  1.5e-3"
                  f"  {r * 0.37:.2f}" for r in range(rows)]
        lines += ["[END OF DATA]", "[END OF TABLE]", f"[END OF PILE RESULTS CPT-{t:04d}]"]
    return "\n".join(lines + ["[END OF DUMPFILE OUTPUT]", ""])


def v17_file(tables, rows=40, per_section=20):
    lines = [h.format(version="17.0.3") for h in HEADER] + PARAMETERS
    for s in range(0, tables, per_section):
        lines.append(f"[DESIGN RESULTS {s // per_section}]")
        for t in range(s, min(tables, s + per_section)):
            group = t % per_section + 1
            lines += [f"CPT-{t // 4:03d}", f"Pile type {t % 4}", f"    PILE GROUP {group}",
                      "    3 : Number of piles in group", f"      {3 * group}", f"      {3 * group + 1}",
                      f"      {3 * group + 2}", f"    {rows} : Number of data rows",
                      "Level Fs;d Fr;d Ft;d Settlement"]
            lines += [f"{-0.5 * r:.2f} {r * 1.25:.3f} {r * 0.5:.3f} {r * 2.0:.3f} {r * 0.01:.4f}" for r in range(rows)]
            lines += ["", "Design value of the tension capacity", ""]
        lines.append(f"[END OF DESIGN RESULTS {s // per_section}]")
    return "\n".join(lines + ["[END OF DUMPFILE OUTPUT]", ""])


def timed(function, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def native_steps(text):
    def selection_and_parameters():
        parser = palora.OutputFileParser(io.StringIO(text))
        return parser.calculation_parameters if "[CALCULATION PARAMETERS" in text else {}

    parser = palora.OutputFileParser(io.StringIO(text))
    return selection_and_parameters, lambda: parser.results(), lambda: parser.results(False)


def reference_steps(text, v19):
    def selection_and_parameters():
        stream = io.StringIO(text)
        ref.select(stream.getvalue())
        raw = ref.raw_results(stream.getvalue())
        return ref.tension_parameters(raw) if "[CALCULATION PARAMETERS" in raw else {}

    raw = ref.raw_results(text)
    results = ref.parse_tables if v19 else ref.tension_results
    return selection_and_parameters, lambda: results(raw), lambda: results(raw, False)


def row(label, native, reference):
    if reference is None:
        print(f"  {label:<34} native {native * 1000:9.1f} ms   reference  (skipped)")
    else:
        print(f"  {label:<34} native {native * 1000:9.1f} ms   reference {reference * 1000:10.1f} ms"
              f"   {reference / native:7.1f}x")


def compare(title, text, v19, repeat, with_reference):
    print(f"{title}: {len(text) / 1e6:.1f} M characters")
    native = [timed(step, repeat) for step in native_steps(text)]
    reference = [timed(step, 1) for step in reference_steps(text, v19)] if with_reference else [None] * 3
    for label, n, r in zip(["selection + calculation_parameters", "results()", "results(False)"], native, reference):
        row(label, n, r)


def truncated(tables_for_re):
    """A v17 section without its closing line, with Windows line breaks."""
    def cut(tables):
        text = v17_file(tables, rows=5, per_section=tables).replace("\n", "\r\n")
        return text[:text.rindex("[END OF DESIGN")] + text[text.rindex("[END OF DUMPFILE"):]

    print("v17 tension section without its closing line, CR LF breaks")
    text = cut(200)
    parser = palora.OutputFileParser(io.StringIO(text))
    native = timed(parser.results, 3)
    print(f"  {'native results(), 200 tables':<34} {native * 1000:9.1f} ms")
    raw = ref.OUTPUT.search(cut(tables_for_re)).group("data")  # the section as it stands, CR LF kept
    spent = timed(lambda: list(ref.RESULTS.finditer(raw)), 1)
    print(f"  {f'results pattern on the raw text, {tables_for_re} table(s)':<34} {spent * 1000:9.1f} ms")


def crafted_runner(version, text):
    if version == "v17":
        parser = palora._PreliminaryTensionParserV17.__new__(palora._PreliminaryTensionParserV17, None)
        parser._raw_results = text
        return lambda: parser.results(False)
    return lambda: palora._ParserV19._parse_tables(text, False)


def crafted_shapes():
    return [("v17", label, make) for label, make in crafted.V17_SHAPES.items()] + \
           [("v19", label, make) for label, make in crafted.V19_SHAPES.items()]


def crafted_series(sizes, repeat):
    """Sections crafted against the matching: time per MB at each size (the reference is not run: it
    backtracks for minutes on a few kilobytes of the v19 shapes), and the memory a parse takes, each
    size in a process of its own."""
    print("crafted sections, native results(False) (all results empty): ms per MB, and below it the peak")
    print("memory a parse takes beyond the text, in bytes per character (MB per MB)")
    print(f"  {'':<44}" + "".join(f"{f'{mb} MB':>9}" for mb in sizes))
    for version, label, make in crafted_shapes():
        times, memory = [], []
        for mb in sizes:
            text = make(mb * 1_000_000)
            times.append(timed(crafted_runner(version, text), repeat) * 1000 / (len(text) / 1e6))
            proc = subprocess.run([sys.executable, __file__, "--peak-memory", label, str(mb)], capture_output=True,
                                  text=True)
            memory.append(float(proc.stdout.strip() or "nan"))
        print(f"  {label:<44}" + "".join(f"{f:9.1f}" for f in times), flush=True)
        print(f"  {'':<44}" + "".join(f"{f:8.1f}B" for f in memory), flush=True)


def peak_memory(label, mb):
    """Prints the peak resident memory during one parse less the resident memory before it, per
    character of the text (Linux, where the kernel's peak can be reset; NaN elsewhere)."""
    version, make = next((v, m) for v, name, m in crafted_shapes() if name == label)
    text = make(int(mb * 1_000_000))
    run = crafted_runner(version, text)
    before = peak_rss.start()
    if before is None:
        print("nan")
        return
    run()
    print(peak_rss.grown_bytes(before) / len(text))


TYPICAL = [("v19, 50 tables x 2000 rows", lambda: v19_file(50, 2000)), ("v19, 1000 tables x 20 rows", lambda: v19_file(1000, 20)),
           ("v17 tension, 200 pile-group tables", lambda: v17_file(200)),
           ("v17 tension, 1000 tables x 20 rows", lambda: v17_file(1000, 20))]


def typical(repeat):
    """Native results() / results(False) of the typical files, best of `repeat`, in ms: run it with
    the interpreters of two builds in turn to compare them."""
    for label, make in TYPICAL:
        steps = native_steps(make())
        print(f"  {label:<38} {timed(steps[1], repeat) * 1000:8.1f} / {timed(steps[2], repeat) * 1000:8.1f} ms",
              flush=True)


def typical_matchers(probe_dirs, rounds=5, repeat=10):
    """The matchers alone on the typical files, through the test-only probe of each build given (a
    build tree's probe directory), the builds taken in turn: best of all rounds, in ms."""
    import importlib.util
    names = [p for p, _ in TYPICAL]
    texts = [make() for _, make in TYPICAL]
    probes = []
    for k, directory in enumerate(probe_dirs):
        path = next(Path(directory).glob("palora_json_probe*"))
        spec = importlib.util.spec_from_file_location("palora_json_probe", path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        probes.append(module)
    best = [[float("inf")] * len(texts) for _ in probes]
    for _ in range(rounds):
        for b, probe in enumerate(probes):
            for k, text in enumerate(texts):
                work = probe.v19_work if names[k].startswith("v19") else probe.v17_work
                best[b][k] = min(best[b][k], timed(lambda: work(text), repeat))
    print(f"  {'matcher alone, ms':<38}" + "".join(f"{f'build {b + 1}':>10}" for b in range(len(probes))))
    for k, label in enumerate(names):
        print(f"  {label:<38}" + "".join(f"{best[b][k] * 1000:10.2f}" for b in range(len(probes))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--skip-slow-reference", action="store_true",
                        help="do not time the reference where its table pattern takes minutes")
    parser.add_argument("--truncated-tables", type=int, default=1,
                        help="tables of the truncated CR LF section given to the unmended pattern (2 takes minutes)")
    parser.add_argument("--crafted-only", action="store_true", help="time only the crafted sections")
    parser.add_argument("--typical-only", action="store_true", help="time only the native parser on typical files")
    parser.add_argument("--typical-matchers", nargs="+", metavar="PROBE_DIR",
                        help="time the matchers alone on typical files, in the probe of each build tree given")
    parser.add_argument("--peak-memory", nargs=2, metavar=("SHAPE", "MB"), help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.typical_matchers:
        typical_matchers(args.typical_matchers)
        return
    if args.typical_only:
        typical(5)
        return

    if args.peak_memory:
        peak_memory(args.peak_memory[0], float(args.peak_memory[1]))
        return

    if args.crafted_only:
        crafted_series((1, 2, 4, 8, 16), 3)
        return

    compare("v19, 50 tables x 2000 rows, parameter block first", v19_file(50, 2000), True, 3,
            not args.skip_slow_reference)
    compare("v19, 50 tables x 2000 rows, no parameter block", v19_file(50, 2000, False), True, 3, True)
    compare("v17 tension, 200 pile-group tables", v17_file(200), False, 3, True)

    truncated(args.truncated_tables)

    print("scaling, results() per table count (rows per table fixed)")
    for kind, make, v19, limit in (("v19, 20 rows", lambda n: v19_file(n, 20), True, 100),
                                   ("v17, 20 rows", lambda n: v17_file(n, 20), False, 1000)):
        previous = None
        for tables in (10, 100, 1000):
            text = make(tables)
            steps = native_steps(text)
            native = timed(steps[1], 3)
            reference = None
            if tables <= limit:  # beyond it the table pattern's cubic cost takes hours
                reference = timed(reference_steps(text, v19)[1], 1)
            growth = f"   x{native / previous:5.1f} for x10 tables" if previous else ""
            previous = native
            row(f"{kind}, {tables} tables", native, reference)
            if growth:
                print(f"  {'':<34}{growth}")

    crafted_series((1, 2, 4, 8, 16), 3)


if __name__ == "__main__":
    main()
