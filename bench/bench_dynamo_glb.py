"""Benchmark of tessra.external.dynamo.convert_geometry_to_glb.

For geometry files of 10k, 100k and 1M triangles with a few and with many
distinct colours it measures:
  native   the module's whole call
  plain    the plain Python formulation in tests/oracles (skipped where it
           would run for minutes: triangles x colours above --plain-limit)
  export   trimesh's export_glb alone, on a fresh copy of the finished scene
  trimesh  the part of a native call spent inside trimesh (constructors,
           add_geometry, vertex_to_face_color, export)
  own      the rest of that call: the module's own work (JSON, decoding,
           grouping, array building)

Then, with trimesh stubbed out (only vertex_to_face_color is real), the module's own work on
faces of 42043 distinct colours followed by faces alternating between the first two: colour words
that are multiples of 42043 (one bucket of libstdc++'s unseeded table of that many integers)
against ordinary random words.

Run: .venv/bin/python bench/bench_dynamo_glb.py [--repeat N] [--plain-limit N] [--crafted-only]
     [--crafted-sizes 100000 1000000]
"""
import argparse
import functools
import sys
import time
from pathlib import Path
from types import SimpleNamespace

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from tessra._vendor import trimesh  # noqa: E402
from tessra.core import File  # noqa: E402
from tessra.external import dynamo  # noqa: E402
from tests.oracles.geometry_files import make_geometry  # noqa: E402
from tests.oracles.plain_dynamo_glb import convert_geometry_to_glb as plain_convert  # noqa: E402

SIZES = (10_000, 100_000, 1_000_000)
PALETTES = (("few", 4), ("many", 64))


def best(fn, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def finished_scene(file):
    """The scene the native call hands to the exporter, not exported yet."""
    captured = {}
    real = trimesh.exchange.gltf.export_glb

    def capture(scene):
        captured["scene"] = scene
        return b""

    trimesh.exchange.gltf.export_glb = capture
    try:
        dynamo.convert_geometry_to_glb(file)
    finally:
        trimesh.exchange.gltf.export_glb = real
    return captured["scene"]


TIMED = [
    (trimesh, "Trimesh"),
    (trimesh.Scene, "add_geometry"),
    (trimesh.visual.color, "vertex_to_face_color"),
    (trimesh.visual.material, "PBRMaterial"),
    (trimesh.visual, "TextureVisuals"),
    (trimesh.path, "Path3D"),
    (trimesh.path.entities, "Line"),
    (trimesh.points, "PointCloud"),
    (trimesh.exchange.gltf, "export_glb"),
]


def time_in_trimesh(file):
    """(whole, inside trimesh) seconds of one native call."""
    spent = [0.0]
    depth = [0]
    originals = [(owner, name, getattr(owner, name)) for owner, name in TIMED]

    def timed(fn):
        @functools.wraps(fn)
        def wrapper(*args, **kwargs):
            depth[0] += 1
            start = time.perf_counter()
            try:
                return fn(*args, **kwargs)
            finally:
                depth[0] -= 1
                if depth[0] == 0:
                    spent[0] += time.perf_counter() - start

        return wrapper

    for owner, name, fn in originals:
        setattr(owner, name, timed(fn))
    try:
        start = time.perf_counter()
        dynamo.convert_geometry_to_glb(file)
        whole = time.perf_counter() - start
    finally:
        for owner, name, fn in originals:
            setattr(owner, name, fn)
    return whole, spent[0]


def export_alone(file, repeat):
    times = []
    for _ in range(repeat):
        scene = finished_scene(file)
        start = time.perf_counter()
        trimesh.exchange.gltf.export_glb(scene)
        times.append(time.perf_counter() - start)
    return min(times)


CRAFTED_COLOURS = 42043


def crafted_words(triangles, colliding):
    rng = np.random.default_rng(2)
    if colliding:
        distinct = CRAFTED_COLOURS * np.arange(1, CRAFTED_COLOURS + 1, dtype=np.uint64)
    else:
        distinct = rng.choice(1 << 32, CRAFTED_COLOURS, replace=False)
    rest = distinct[np.arange(triangles - CRAFTED_COLOURS) % 2]
    return np.concatenate([distinct, rest]).astype(np.uint32)


def stubbed_trimesh():
    def made(*args, **kwargs):
        return SimpleNamespace()

    return SimpleNamespace(
        Scene=lambda: SimpleNamespace(add_geometry=made),
        Trimesh=made,
        visual=SimpleNamespace(color=trimesh.visual.color, material=SimpleNamespace(PBRMaterial=made),
                               TextureVisuals=made),
        path=SimpleNamespace(Path3D=made, entities=SimpleNamespace(Line=made)),
        points=SimpleNamespace(PointCloud=made),
        exchange=SimpleNamespace(gltf=SimpleNamespace(export_glb=lambda scene: b"")),
    )


def crafted(sizes, repeat):
    print(f"\n{'triangles':>10} {'colour words':>14} {'own s':>8}")
    real = dynamo.trimesh
    dynamo.trimesh = stubbed_trimesh()
    try:
        for triangles in sizes:
            for label, colliding in (("ordinary", False), ("colliding", True)):
                file = File.from_data(make_geometry(triangles, 1, face_words=crafted_words(triangles, colliding)))
                own = best(lambda: dynamo.convert_geometry_to_glb(file), repeat if triangles < 1_000_000 else 1)
                print(f"{triangles:>10} {label:>14} {own:8.2f}")
    finally:
        dynamo.trimesh = real


def typical(args):
    header = f"{'triangles':>10} {'colours':>8} {'native s':>9} {'plain s':>8} {'x plain':>8} " \
             f"{'export s':>9} {'x export':>9} {'trimesh s':>10} {'own s':>7}"
    print(header)
    for triangles in SIZES:
        for label, colors in PALETTES:
            file = File.from_data(make_geometry(triangles, colors))
            native = best(lambda: dynamo.convert_geometry_to_glb(file), args.repeat)
            if triangles * colors <= args.plain_limit:
                plain = best(lambda: plain_convert(file), 1 if triangles >= 1_000_000 else args.repeat)
                plain_text, ratio_text = f"{plain:8.2f}", f"{plain / native:7.1f}x"
            else:
                plain_text, ratio_text = f"{'-':>8}", f"{'-':>8}"
            export = export_alone(file, args.repeat)
            # the module's own share, from calls timed with their trimesh part
            whole, inside = min((time_in_trimesh(file) for _ in range(args.repeat)), key=lambda t: t[0] - t[1])
            print(f"{triangles:>10} {label + ' ' + str(colors):>8} {native:9.3f} {plain_text} {ratio_text} "
                  f"{export:9.3f} {native / export:8.2f}x {inside:10.3f} {whole - inside:7.3f}")



def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--plain-limit", type=float, default=5e6, help="largest triangles x colours for plain")
    parser.add_argument("--crafted-only", action="store_true")
    parser.add_argument("--crafted-sizes", type=int, nargs="+", default=[100_000, 1_000_000])
    args = parser.parse_args()
    if not args.crafted_only:
        typical(args)
    crafted(args.crafted_sizes, args.repeat)


if __name__ == "__main__":
    main()
