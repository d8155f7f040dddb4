"""Benchmark of tessra.external.dynamo.get_dynamo_result against the plain ElementTree formulation.

Result files of 1, 4 and 16 MB, the matching record last, so that the whole file is parsed:
  flat <e/>         millions of empty elements under the root
  flat <e a="1"/>   the same with an attribute each
  Node records      flat non-matching records, each with an output0 child
  Dynamo-like       records of a Dynamo run: nested in groups, several outputs each
`plain` is the function below, the same steps written plainly in Python. Each cell is the best of
--repeat runs (an even number: native and plain take turns going first), each after a full
collection. Run it with an older build's interpreter too (its
venv's python) to compare builds.

Run: .venv/bin/python bench/bench_dynamo_result.py [--repeat N] [--sizes 1 4 16]
"""
import argparse
import gc
import io
import time
import xml.etree.ElementTree as ET

from tessra.external.dynamo import get_dynamo_result

MATCH = b'<Node guid="0f8a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8"><output0 value="12.5"/></Node>'
ID = "0f8a2b3c4d5e6f708192a3b4c5d6e7f8"


def plain(file, id_):
    pos = file.tell()
    file.seek(0)
    try:
        events = iter(ET.iterparse(file, events=("end",)))
        next(events)
        value = None
        for _, element in events:
            if element.tag == "Node":
                if element.get("guid", "").replace("-", "") == id_:
                    output = element.find("output0")
                    value = None if output is None else output.get("value")
                    element.clear()
                    break
                element.clear()
    finally:
        file.seek(pos)
    if value is None:
        raise ValueError(f"Could not find output Node with id '{id_}'")
    return value


def repeated(unit, size):
    return unit * max(1, size // len(unit))


def dynamo_like(size):
    record = (b'<Node guid="11111111-2222-3333-4444-555555555555" name="Number"><output0 value="3.25"/>'
              b'<output1 value="Point(X = 1.000, Y = 2.000, Z = 0.000)"/><output2 value="null"/></Node>')
    group = b"<Group>" + record * 20 + b"</Group>"
    return repeated(group, size)


SHAPES = {
    "flat <e/>": lambda size: repeated(b"<e/>", size),
    'flat <e a="1"/>': lambda size: repeated(b'<e a="1"/>', size),
    "Node records": lambda size: repeated(b'<Node guid="b-c"><output0 value="1"/></Node>', size),
    "Dynamo-like": dynamo_like,
}


def once(fn, data):
    stream = io.BytesIO(data)
    gc.collect()  # each run starts from the same collector state: its full collections vary otherwise
    start = time.perf_counter()
    assert fn(stream, ID) == "12.5"
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=4)
    parser.add_argument("--sizes", type=float, nargs="+", default=[1, 4, 16], help="file sizes in MB")
    args = parser.parse_args()
    print(f"{'shape':16} {'MB':>4} {'native s':>9} {'plain s':>8} {'native/plain':>13}")
    for name, make in SHAPES.items():
        for mb in args.sizes:
            data = b"<Result>" + make(int(mb * 1e6)) + MATCH + b"</Result>"
            times = {get_dynamo_result: float("inf"), plain: float("inf")}
            for k in range(args.repeat):
                # a run after another one of the size goes slower: each goes first in turn
                for fn in (get_dynamo_result, plain)[:: 1 if k % 2 == 0 else -1]:
                    times[fn] = min(times[fn], once(fn, data))
            native, plain_time = times[get_dynamo_result], times[plain]
            print(f"{name:16} {mb:4g} {native:9.3f} {plain_time:8.3f} {native / plain_time:13.2f}")


if __name__ == "__main__":
    main()
