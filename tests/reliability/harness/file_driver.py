"""Child process of test_file_fuzz.py: feeds mutated files to one reader.

Usage: python -m tests.reliability.harness.file_driver CONFIG.json

Before each parse the input is written to `input` (and its description to the
log), so the parent can show the file that crashed or hung the process. The
child runs under an address-space limit (except with the sanitizer runtime), so a
runaway allocation surfaces as MemoryError, which counts as a finding: the
inputs are small and their readers must stay within bounded memory.
"""

import faulthandler
import gc
import io
import json
import os
import sys
import time
from collections import Counter

from hypothesis import HealthCheck, Phase, given, seed, settings
from hypothesis import strategies as st

from tessra.core import File

from . import mutate
from . import safety
from . import seeds
from . import values


def _palora():
    from tessra.external import palora
    return palora


def _dynamo():
    from tessra.external import dynamo
    return dynamo


class _armed:
    def __enter__(self):
        values.armed(True)

    def __exit__(self, *exc):
        values.armed(False)


def _attempt(steps):
    """Runs each step; an Exception ends that step only. Returns the outcome names."""
    outcomes = []
    for step in steps:
        try:
            step()
            outcomes.append("ok")
        except (SystemError, MemoryError):
            raise
        except Exception as exc:
            outcomes.append(type(exc).__name__)
    return outcomes


# ---------------------------------------------------------------- readers
# Each: available(modules) -> bool; strategy; run(drawn) -> outcomes; dump(drawn) -> bytes

class PaloraOutput:
    names = ("OutputFileParser",)

    def available(self):
        return hasattr(_palora(), "OutputFileParser")

    def strategy(self):
        classes = ["OutputFileParser", "_PreliminaryTensionParserV17", "_PreliminaryBearingParserV17",
                   "_PreliminaryTensionParserV19", "_VerificationParserV19", "_VerificationParserV17",
                   "_PreliminaryBearingParserV19"]
        return st.tuples(mutate.mutated_text(seeds.palora_outputs()), st.sampled_from(classes))

    def run(self, drawn):
        (text, _), cls_name = drawn
        p = _palora()
        cls = getattr(p, cls_name, p.OutputFileParser)
        parser = cls(io.StringIO(text))
        return ["made"] + _attempt([lambda: parser.raw_results, lambda: parser.calculation_parameters,
                                    lambda: parser.results(), lambda: parser.results(False)])

    def dump(self, drawn):
        return drawn[0][0].encode("utf-8", "surrogatepass")

    def describe(self, drawn):
        return f"{drawn[1]} {drawn[0][1]}"


class PaloraTables:
    def available(self):
        return hasattr(_palora(), "_ParserV19")

    def strategy(self):
        return st.tuples(mutate.mutated_text([seeds._v19_tables()], max_ops=6), st.booleans())

    def run(self, drawn):
        (text, _), as_pandas = drawn
        _palora()._ParserV19._parse_tables(text, as_pandas)
        return ["ok"]

    def dump(self, drawn):
        return drawn[0][0].encode("utf-8", "surrogatepass")

    def describe(self, drawn):
        return f"as_pandas={drawn[1]} {drawn[0][1]}"


GEF_WRONG = [None, 0, 0.0, -1, 750, 1.5e308, float("nan"), float("inf"), True, "", "750", "2021-02-30", "2021-02-03",
             "20210203", b"2021-02-03", [], [None], [1, None, 3], (1,), {}, 2**70, object()]


@st.composite
def gef_records(draw):
    rec = seeds.gef_record(draw(st.integers(0, 8)))
    ops = []
    for _ in range(draw(st.integers(0, 4))):
        attr = draw(st.sampled_from(sorted(vars(rec))))
        op = draw(st.sampled_from(["delete", "wrong", "shorten", "none_row", "lengthen", "huge", "hostile"]))
        value = getattr(rec, attr, None)
        if op == "delete":
            if hasattr(rec, attr):
                delattr(rec, attr)
        elif op == "wrong":
            setattr(rec, attr, draw(st.sampled_from(GEF_WRONG)))
        elif op == "shorten" and isinstance(value, list):
            setattr(rec, attr, value[: draw(st.integers(0, len(value)))])
        elif op == "none_row" and isinstance(value, list) and value:
            value[draw(st.integers(0, len(value) - 1))] = None
        elif op == "lengthen" and isinstance(value, list):
            setattr(rec, attr, value + draw(st.lists(st.sampled_from(GEF_WRONG[:10]), max_size=3)))
        elif op == "huge" and isinstance(value, list):
            setattr(rec, attr, [value[0] if value else 1.0] * 5001)
        elif op == "hostile":
            # raise, lie or empty the list while it is read (armed only during the import)
            setattr(rec, attr, draw(values.mutating_list(st.floats(-1e4, 1e4)) if isinstance(value, list)
                                    else values.hostile()))
        ops.append(f"{op} {attr}")
    manual = draw(st.sampled_from([None, 0.0, 1.75, "1", float("nan")]))
    return rec, manual, ops


class PaloraGef:
    def available(self):
        p = _palora()
        return hasattr(p, "_Model") and hasattr(p._Model, "_cpt_from_gef_data")

    def strategy(self):
        return st.tuples(gef_records(), st.booleans())

    def run(self, drawn):
        (record, manual, _), via_model = drawn
        p = _palora()
        if via_model and hasattr(p, "BearingPilesModel"):
            model = seeds.bearing_model(p)
            layers = [p.ProfileLayer(0.0, "Mine")]
            with _armed():
                model.import_profile(record, layers, 0.0, 0.0, -1.0, -15.0, 1.0, 0.0, -5.0, 0.1, name="G",
                                     manual_ground_level=manual)
                return ["ok", _attempt([lambda: model._serialize()])[0]]
        with _armed():
            p._Model._cpt_from_gef_data(record, manual)
        return ["ok"]

    def dump(self, drawn):
        record = drawn[0][0]
        return values.describe(vars(record), 3000).encode("utf-8", "backslashreplace")

    def describe(self, drawn):
        return f"manual={drawn[0][1]!r} via_model={drawn[1]} {drawn[0][2]}"


NAMES = st.sampled_from(["Width", "Label", "Area", "area", "", "Nope", 5, None, "\u00e9"])


class DynamoGraph:
    def available(self):
        return hasattr(_dynamo(), "DynamoFile")

    def strategy(self):
        starts = [seeds.dynamo_graph()] + seeds.example_files(".dyn")
        data = st.one_of(mutate.mutated_json(starts), mutate.mutated_bytes(starts))
        return st.tuples(data, NAMES, st.sampled_from([None, 1, "x", [1, {"a": float("nan")}], object(), 2**70]))

    def run(self, drawn):
        (data, _), name, value = drawn
        f = _dynamo().DynamoFile(File.from_data(data))
        return ["made"] + _attempt([lambda: f.get_node_id(name), lambda: f.update(name, value),
                                    lambda: f.generate().getvalue_binary()])

    def dump(self, drawn):
        return drawn[0][0]

    def describe(self, drawn):
        return f"name={drawn[1]!r} value={type(drawn[2]).__name__} {drawn[0][1]}"


XML_EXTRA = [
    b'<?xml version="1.0"?><!DOCTYPE r [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">'
    b'<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>'
    b'<r><Node guid="dddd"><output0 value="&d;"/></Node></r>',
    b"<r>" + b"<a>" * 5000 + b"</a>" * 5000 + b"</r>",
    b'<x:r xmlns:x="urn:x"><x:Node guid="1111"><output0 value="1"/></x:Node><Node guid="1111"/></x:r>',
    b'<Node guid="1111"><output0 value="v"/></Node>',
    b"",
    b'<?xml version="1.0" encoding="utf-16"?><r/>',
]


class DynamoResult:
    def available(self):
        return hasattr(_dynamo(), "get_dynamo_result")

    def strategy(self):
        starts = [seeds.dynamo_result()] + XML_EXTRA + seeds.example_files(".xml")
        ids = st.sampled_from(["11112222", "aaaabbbbcccc", "dddd", "", "1111-2222", 5, None, "1111"])
        data = st.one_of(mutate.mutated_bytes(starts, max_ops=2), mutate.xml_documents())
        return st.tuples(data, ids, st.integers(0, 40))

    def run(self, drawn):
        (data, _), id_, pos = drawn
        stream = io.BytesIO(data)
        stream.seek(min(pos, len(data)))
        _dynamo().get_dynamo_result(stream, id_)
        return ["ok"]

    def dump(self, drawn):
        return drawn[0][0]

    def describe(self, drawn):
        return f"id={drawn[1]!r} pos={drawn[2]} {drawn[0][1]}"


class DynamoGeometry:
    def available(self):
        return hasattr(_dynamo(), "convert_geometry_to_glb")

    def strategy(self):
        starts = [seeds.dynamo_geometry(), json.dumps([{"GeometryEntries": [seeds.geometry_entry()]}]).encode()]
        starts += seeds.example_files("geometry.json")
        data = st.one_of(mutate.geometry_documents(), mutate.geometry_documents(),
                         mutate.mutated_json(starts, max_ops=3), mutate.mutated_bytes(starts, max_ops=2))
        filters = st.sampled_from([None, [], ["aaaabbbb"], ["aaaa-bbbb"], "aaaabbbb", [None], [1]])
        return st.tuples(data, filters)

    def run(self, drawn):
        (data, _), filter_ = drawn
        _dynamo().convert_geometry_to_glb(File.from_data(data), filter_).getvalue_binary()
        return ["ok"]

    def dump(self, drawn):
        return drawn[0][0]

    def describe(self, drawn):
        return f"filter={drawn[1]!r} {drawn[0][1]}"


READERS = {
    "palora-output": PaloraOutput,
    "palora-v19-tables": PaloraTables,
    "palora-gef": PaloraGef,
    "dynamo-graph": DynamoGraph,
    "dynamo-result": DynamoResult,
    "dynamo-geometry": DynamoGeometry,
}


def main():
    config = safety.start_child(3 << 30)
    reader = READERS[config["reader"]]()
    # the module, and pandas, numpy or trimesh with it, load here: the watchdog times parses alone
    reader.available()
    log = open(config["log"], "w", buffering=1, encoding="utf-8", errors="backslashreplace")
    input_path = os.path.join(config["workdir"], "input")
    outcomes, findings = Counter(), []
    counter = {"cases": 0, "bytes": 0}
    started = time.monotonic()

    @seed(config["seed"])
    @settings(max_examples=config["examples"], database=None, deadline=None, phases=[Phase.generate],
              suppress_health_check=list(HealthCheck), print_blob=False)
    @given(st.data())
    def run(data):
        drawn = data.draw(reader.strategy())
        raw = reader.dump(drawn)
        with open(input_path, "wb") as f:
            f.write(raw)
        counter["cases"] += 1
        counter["bytes"] += len(raw)
        log.write(f"CALL {config['reader']}\t{reader.describe(drawn)}\n")
        faulthandler.dump_traceback_later(config["call_timeout"], exit=True)
        try:
            results = reader.run(drawn)
        except (SystemError, MemoryError) as exc:
            results = [type(exc).__name__]
            if len(findings) < 5:
                findings.append({"what": f"{type(exc).__name__}: {str(exc)[:300]}", "input": reader.describe(drawn),
                                 "data": raw[:1500].decode("utf-8", "backslashreplace")})
        except Exception as exc:
            results = [type(exc).__name__]
        finally:
            faulthandler.cancel_dump_traceback_later()
        for r in results:
            outcomes[r] += 1
        if counter["cases"] % 100 == 0:
            gc.collect()

    run()
    stats = {"reader": config["reader"], "targets": 1, "calls": counter["cases"], "input_bytes": counter["bytes"],
             "outcomes": dict(outcomes), "findings": findings, "seconds": round(time.monotonic() - started, 2),
             "seed": config["seed"]}
    with open(config["stats"], "w", encoding="utf-8") as f:
        json.dump(stats, f)


def available(reader):
    return READERS[reader]().available()


if __name__ == "__main__":
    main()
