"""Shared pieces of the model tests: models ready to fill, GEF records, recording wrappers."""
import tessra.external.palora as p
from tessra.geo import GEFData

PRELIMINARY = p.CalculationType.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL


def bearing_options(calculation_type=PRELIMINARY):
    extra = {}
    if calculation_type in (p.CalculationType.DESIGN_CALCULATION, p.CalculationType.COMPLETE_CALCULATION):
        extra["cpt_test_level"] = -12.0
    if calculation_type in (p.CalculationType.DESIGN_CALCULATION, p.CalculationType.INDICATION_BEARING_CAPACITY,
                            p.CalculationType.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY):
        extra["trajectory_begin_end_interval"] = (-10.0, -20.0, 0.5)
    if calculation_type is p.CalculationType.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY:
        extra["net_bearing_capacity"] = 1000
    return p.BearingPilesCalculationOptions(calculation_type, True, **extra)


def bearing_model(calculation_type=PRELIMINARY, reduction=None, **kwargs):
    return p.BearingPilesModel(p.ConstructionSequence.CPT_EXCAVATION_INSTALL, bearing_options(calculation_type),
                               -1.5, reduction, **kwargs)


def tension_model(**kwargs):
    options = p.TensionPilesCalculationOptions(PRELIMINARY, False)
    return p.TensionPilesModel(p.ConstructionSequence.INSTALL_CPT_EXCAVATION, options, -2.0, **kwargs)


def layers(*materials):
    return [p.ProfileLayer(-1.0 * i, name) for i, name in enumerate(materials or ("Sand, clean, moderate",))]


ROWS = [(-0.5, 1.2), (-1.0, 3.4), (-1.5, 5.0)]


def add_profile(model, name="P1", rows=ROWS, profile_layers=None):
    if isinstance(model, p.TensionPilesModel):
        model.create_profile(name, profile_layers or layers(), 1.0, 2.0, rows, -1.0, -12.0, -3.0)
    else:
        model.create_profile(name, profile_layers or layers(), 1.0, 2.0, rows, -1.0, -12.0, 1.0, -2.0, -4.0, 0.05)


def add_pile_type(model, name="T1"):
    if isinstance(model, p.TensionPilesModel):
        model.create_pile_type(name, p.RoundPile(0.4), p.PileType.BORED_DRILLING,
                               p.PileTypeClayLoamPeat.ACCORDING_TO_STANDARD, p.PileMaterial.CONCRETE)
    else:
        model.create_pile_type(name, p.RoundPile(0.4), p.PileType.BORED_DRILLING, p.PileSlipLayer.NONE)


def add_pile(model, name="p1"):
    if isinstance(model, p.TensionPilesModel):
        model.create_pile(name, 0.0, 1.0, -0.5)
    else:
        model.create_pile(name, 0.0, 1.0, -0.5, 2.0, 500.0, 400.0)


def complete(model):
    add_profile(model)
    add_pile_type(model)
    add_pile(model)
    return model


def gef(**fields):
    record = dict(name="CPT-01", elevation=[-500, -1000, -1500], qc=[1.0, 2.0, 3.0], ground_level_wrt_reference=750)
    record.update(fields)
    return GEFData(**record)


class Bare:
    """A GEF-like record with only the attributes given (no fs, Rf or header attributes unless given)."""

    def __init__(self, **attributes):
        self.__dict__.update(attributes)


def record_calls(monkeypatch, *names):
    """Wrap module classes so that each call is logged as (name, args, keyword items in order)."""
    log = []
    for name in names:
        original = getattr(p, name)

        def make(*args, _name=name, _original=original, **kwargs):
            log.append((_name, args, list(kwargs.items())))
            return _original(*args, **kwargs)

        monkeypatch.setattr(p, name, make)
    return log
