"""Times json.dumps against palora's native JSON writer on a full-size model document, then on
lists and dicts nested 10,000 and 50,000 deep (the recursion limit raised to allow them).

Run `make probe` first; the probe is looked up in TESSRA_PROBE_DIR or the build tree.
"""
import glob
import importlib
import json
import os
import sys
import time

import numpy as np

PROFILES = 350
ROWS = 5000


def rows(rnd):
    """5000 CPT rows: a level column and four columns of mixed realistic values."""
    level = np.round(-0.02 * np.arange(ROWS), 2)
    kind = rnd.random((ROWS, 4))
    values = np.where(kind < 0.5, np.round(rnd.uniform(-60.0, 60.0, (ROWS, 4)), 3),
                      np.where(kind < 0.8, np.round(rnd.uniform(0.0, 40.0, (ROWS, 4)), 2),
                               rnd.uniform(-1.0, 1.0, (ROWS, 4))))
    special = rnd.random((ROWS, 4)) < 0.05
    values[special] = rnd.choice([-0.5, 1e-05, 3.0, 0.0, 12.345, 1e16, -0.0001], special.sum())
    return np.column_stack([level, values]).tolist()


def document(seed=1):
    rnd = np.random.default_rng(seed)
    profiles = []
    for p in range(PROFILES):
        cpt = {"measurements": rows(rnd), "ground_level": 0.5, "rule": 0, "min_layer_thickness": 0.1,
               "imported": True, "project_name": "Proj\u00e9ct", "project_id": "", "client_name": "Unknown",
               "file_date": "1900-01-01", "gef_version": "Unknown", "x": 987000000.0, "y": 987000000.0,
               "excavation_depth": 0.0}
        layers = [{"top_level": -2.0 * k, "material": "Sand, clean, moderate", "ad_pore_pressure_at_top": 0.0,
                   "ad_pore_pressure_at_bottom": 0.0, "ocr": 1.0} for k in range(10)]
        profiles.append({"name": f"CPT{p:03d}", "cpt": cpt, "layers": layers, "x": 1.0 * p, "y": 2.0 * p,
                         "phreatic_level": -1.0})
    return {"model_type": "bearing_piles", "profiles": profiles, "metadata": {"date": "2024-01-01"}}


def probe():
    where = os.environ.get("TESSRA_PROBE_DIR") or next(iter(glob.glob("build/*-Release/probe")), None)
    if where is None:
        sys.exit("palora_json_probe not built: run `make probe`")
    sys.path.insert(0, where)
    return importlib.import_module("palora_json_probe")


def best_of(fn, arg, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn(arg)
        times.append(time.perf_counter() - start)
    return min(times), result


def main():
    dumps = probe().dumps
    doc = document()
    t_json, expected = best_of(json.dumps, doc, 3)
    t_native, got = best_of(dumps, doc, 5)
    assert got == expected, "outputs differ"
    print(f"document: {PROFILES} profiles x {ROWS} rows x 5 floats, {len(expected) / 1e6:.1f} MB of JSON text")
    print(f"json.dumps       {t_json * 1000:8.1f} ms")
    print(f"palora json_dumps {t_native * 1000:7.1f} ms   ({t_json / t_native:.1f}x faster)")

    sys.setrecursionlimit(max(sys.getrecursionlimit(), 60_000))
    print(f"{'nested':>14} {'json.dumps ms':>14} {'palora ms':>10}")
    for depth in (10_000, 50_000):
        for kind, wrap in (("lists", lambda v: [v]), ("dicts", lambda v: {"k": v})):
            doc = 0
            for _ in range(depth):
                doc = wrap(doc)
            t_json, expected = best_of(json.dumps, doc, 3)
            t_native, got = best_of(dumps, doc, 3)
            assert got == expected, "outputs differ"
            print(f"{depth:>8} {kind} {t_json * 1000:14.1f} {t_native * 1000:10.1f}")


if __name__ == "__main__":
    main()
