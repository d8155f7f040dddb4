"""Valid instances of the modules' classes, so that the fuzzers reach past the constructors.

Each builder is tried on its own; one whose class has not landed (or whose
signature changed) is skipped, so this file covers whatever the module holds.
"""

import io

from tessra import _standin
from tessra.core import Color, File


class _Endpoint:
    """A worker session that answers every program call with status 0."""

    def __call__(self, path, args, kwargs):
        return 0

    def close(self):
        pass


def open_sessions():
    for kind in ("bildraconnect", "framonconnect"):
        _standin.register_session(kind, lambda mode, timeout: _Endpoint())


def _palora(p):
    from . import seeds

    yield lambda: p.Metadata()
    yield lambda: p.Metadata("f.pqi", "company", "t1", "t2", "gc", "design", "pr", "id", "loc", 1, 0)
    yield lambda: p.BearingPilesCalculationOptions(p.CalculationType.COMPLETE_CALCULATION, True, cpt_test_level=-12.0)
    yield lambda: p.TensionPilesCalculationOptions(p.CalculationType.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True)
    yield lambda: p._Material(p.SoilType.SAND, 18.0, 20.0)
    yield lambda: p._Material(p.SoilType.CLAY, 17, 19, Color.from_rovedodi(255), phi=30.0)
    yield lambda: p._CPT([[0.0, 1.0], [-1.0, 2.5]], 0.5, imported=False)
    yield lambda: p._CPT(seeds.cpt_rows(5), 1.0, p.CPTRule.NEN, 0.2, imported=True, project_name="P")
    yield lambda: p.ProfileLayer(0.0, "Sand")
    yield lambda: p.ProfileLayer(-1.0, "Clay", 1.0, 2.0, 1.5)
    yield lambda: p._Profile(p._CPT(seeds.cpt_rows(3), 0.0, imported=False), [p.ProfileLayer(0.0, "Sand")],
                             1.0, 2.0, -1.0, pile_tip_level=-10.0)
    shapes = {"RectPile": (0.3, 0.4), "RectEnlPile": (0.6, 0.6, 0.3, 0.3, 0.3), "SectionPile": (0.3, 0.3),
              "UserPile": (1.2, 0.09), "RoundPile": (0.4,), "TaperPile": (0.3, 0.01), "HollowPile": (0.5, 20),
              "HollowOpenPile": (0.5, 20), "LostTipPile": (0.5, 0.4), "RoundEnlPile": (0.5, 0.4, 0.2),
              "DrivenBasePile": (0.5, 0.4, 0.2), "HShapedPile": (0.3, 0.3, 10, 15)}
    for name, dims in shapes.items():
        yield lambda name=name, dims=dims: getattr(p, name)(*dims)
    for model in seeds.palora_models(p):
        yield model
    # what a populated model holds: pile types (with their configurations), piles, profiles
    for model in seeds.palora_models(p)[:2]:
        for table in ("_pile_types", "_piles", "_profiles", "_materials"):
            yield lambda model=model, table=table: next(iter(getattr(model(), table).values()))
        yield lambda model=model: next(iter(model()._pile_types.values()))._config
    for text in seeds.palora_outputs():
        yield lambda text=text: p.OutputFileParser(io.StringIO(text))
    yield lambda: p.PaloraAnalysis(File.from_data(b"input"))
    yield lambda: p.PaloraAnalysis(io.BytesIO(b"input"))


def _dynamo(d):
    from . import seeds

    yield lambda: d.DynamoFile(File.from_data(seeds.dynamo_graph()))
    yield lambda: d.DynamoAnalysis(files=[("a.dyn", io.BytesIO(b"{}"))], output_filenames=["output.xml"])


def _ramvex(r):
    yield lambda: r.RamvexAnalysis(io.BytesIO(b"ramvex input"))
    yield lambda: r.RamvexAnalysis(File.from_data(b"ramvex input"))


def _session(m, analysis, connection):
    open_sessions()
    yield lambda: getattr(m, analysis)(script=File.from_data(b"print(1)"), output_filenames=["out.txt"])
    yield lambda: m.connect(timeout=5)
    yield lambda: m.attach(timeout=5)


def builders(module):
    short = module.__name__.rsplit(".", 1)[-1]
    if short == "palora":
        return _palora(module)
    if short == "dynamo":
        return _dynamo(module)
    if short == "ramvex":
        return _ramvex(module)
    if short == "bildra":
        return _session(module, "BILDRAAnalysis", "BILDRAConnection")
    if short == "framon":
        return _session(module, "FRAMONAnalysis", "FRAMONConnection")
    return iter(())


def samples(module):
    """Every instance that builds; builders that fail are left out."""
    out = []
    for build in builders(module):
        try:
            out.append(build())
        except Exception:
            pass
    return out
