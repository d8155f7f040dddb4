"""Times generate_input_file on a maximal and a typical bearing-piles model against json.dumps of the
same document. The platform is replaced by in-memory fakes, so the upload, the template job and the
download cost nothing and the figures are those of the model's own work (validation, document,
JSON text, UTF-8 bytes).

    .venv/bin/python bench/bench_palora_input.py [--repeat N] [--typical-only]
"""
import argparse
import json
import random
import sys
import time
from io import BytesIO

import tessra.external.palora as p
from tessra.core import File
from tessra.geo import GEFData


class _API:
    def _upload_temporary_file(self, stream):
        return "input"

    def _generate_temporary_file_urls(self):
        return "upload", {}, "download"


class _File:
    @staticmethod
    def from_url(url):
        return File.from_data(b"input file")


def install_fake_platform():
    p.API = _API
    p._post_on_addon_endpoint = lambda path, body, timeout: None
    p.File = _File


def gef_record(rng, index, rows):
    """A CPT of `rows` rows with the four measured columns, values as a GEF file gives them."""
    level = rng.uniform(-500.0, 1500.0)
    elevation, qc, fs, rf = [], [], [], []
    for i in range(rows):
        elevation.append(round(level - 20.0 * i, 1))
        q = round(rng.uniform(0.2, 35.0), 3)
        f = round(rng.uniform(0.001, 0.3), 4)
        qc.append(q)
        fs.append(f)
        rf.append(round(f / q, 4))
    return GEFData(name=f"CPT-{index:03d}", elevation=elevation, qc=qc, fs=fs, Rf=rf,
                   ground_level_wrt_reference=round(level, 1), project_name="Bench", project_id="B-1",
                   x_y_coordinates=(155000.0 + index, 463000.0 - index), gef_file_date="2021-02-03")


def build(profiles, rows, piles):
    rng = random.Random(20210203)
    options = p.BearingPilesCalculationOptions(p.CalculationType.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True)
    model = p.BearingPilesModel(p.ConstructionSequence.CPT_EXCAVATION_INSTALL, options, -1.5)
    layers = [p.ProfileLayer(-1.0 * i, name) for i, name in
              enumerate(["Sand, clean, moderate", "Clay, clean, stiff", "Peat, not pl, weak", "Sand, clean, stiff"])]
    for i in range(profiles):
        model.import_profile(gef_record(rng, i, rows), layers, 1.0 * i, 2.0 * i, -1.0, -15.0, 1.0, -2.0, -4.0, 0.05)
    model.create_pile_type("T1", p.RoundPile(0.4), p.PileType.BORED_DRILLING, p.PileSlipLayer.NONE)
    for i in range(piles):
        model.create_pile(f"p{i}", 1.0 * i, 0.5 * i, -0.5, 2.0, 500.0, 400.0)
    return model


def best(fn, repeat):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def run(label, model, repeat):
    document = model._generate_input()
    text = json.dumps(document)
    # the same text, byte for byte, is what the model uploads
    captured = {}

    class Capture(_API):
        def _upload_temporary_file(self, stream):
            captured["data"] = stream.getvalue()
            return "input"

    p.API = Capture
    model.generate_input_file()
    p.API = _API
    assert captured["data"] == text.encode("utf-8"), "uploaded text differs from json.dumps"
    del captured["data"]

    t_dumps = best(lambda: json.dumps(model._generate_input()), repeat)
    t_dumps_only = best(lambda: json.dumps(document), repeat)
    t_document = best(model._generate_input, repeat)
    t_generate = best(lambda: model.generate_input_file(), repeat)
    print(f"{label}: {len(text) / 1e6:.1f} MB of JSON text")
    print(f"  document (_generate_input)        {t_document * 1e3:9.1f} ms")
    print(f"  json.dumps(document)              {t_dumps_only * 1e3:9.1f} ms")
    print(f"  json.dumps(_generate_input())     {t_dumps * 1e3:9.1f} ms")
    print(f"  generate_input_file (no upload)   {t_generate * 1e3:9.1f} ms")
    print(f"  speed-up over json.dumps alone    {t_dumps_only / t_generate:9.2f} x")
    return t_dumps_only / t_generate


def main(argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--typical-only", action="store_true")
    args = parser.parse_args(argv)
    install_fake_platform()
    t = time.perf_counter()
    typical = build(10, 500, 20)
    print(f"typical model built in {time.perf_counter() - t:.2f} s")
    run("typical (10 profiles x 500 rows)", typical, args.repeat * 3)
    if not args.typical_only:
        t = time.perf_counter()
        maximal = build(350, 5000, 200)
        print(f"maximal model built in {time.perf_counter() - t:.2f} s")
        run("maximal (350 profiles x 5000 rows of 5 values)", maximal, args.repeat)
    return 0


if __name__ == "__main__":
    sys.exit(main())
