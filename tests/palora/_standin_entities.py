"""Temporary Python stand-ins for the entity classes, used only while they are missing from the module."""
from datetime import datetime

import tessra.external.palora as p
from tessra.core import Color
from tessra.errors import ModelError


class Metadata:
    def __init__(self, file_name="-", company="-", title_1="-", title_2="-", geotechnical_consultant="",
                 design_engineer="", principal="", project_id="", location="", current_date=False, current_time=False):
        self._file_name, self._company, self._title_1, self._title_2 = file_name, company, title_1, title_2
        self._project_id, self._geotechnical_consultant = project_id, geotechnical_consultant
        self._design_engineer, self._principal, self._location = design_engineer, principal, location
        self._current_date, self._current_time = current_date, current_time

    def _serialize(self):
        now = datetime.now()
        return {"date": now.strftime("%d/%m/%Y") if self._current_date else "01/01/1900",
                "time": now.strftime("%H:%M:%S") if self._current_time else "00:00:00",
                "file_name": self._file_name, "company": self._company, "title_1": self._title_1,
                "title_2": self._title_2, "project_id": self._project_id,
                "geotechnical_consultant": self._geotechnical_consultant,
                "design_engineer": self._design_engineer, "principal": self._principal, "location": self._location}


class _Options:
    def __init__(self, calculation_type, rigid, **kw):
        self._calculation_type, self._rigid, self._kw = calculation_type, rigid, kw

    @property
    def _main_calculation_type(self):
        v = self._calculation_type in (p.CalculationType.DESIGN_CALCULATION, p.CalculationType.COMPLETE_CALCULATION)
        return p._MainCalculationType.VERIFICATION if v else p._MainCalculationType.PRELIMINARY_DESIGN

    def _serialize(self):
        return {"main_calculation_type": self._main_calculation_type.value,
                "calculation_type": self._calculation_type.value, "rigid": self._rigid, **self._kw}


class BearingPilesCalculationOptions(_Options):
    pass


class TensionPilesCalculationOptions(_Options):
    pass


class _Material:
    def __init__(self, soil_type, gam_dry, gam_wet, color=None, *, e0=0.001001, diameter_d50=0.2, min_void_ratio=0.4,
                 max_void_ratio=0.8, cohesion=0.0, phi=20.0, cu=0.0, max_cone_resist_type=p.MaxConeResistType.STANDARD,
                 max_cone_resist=0.0, use_tension=True, ca=1.0, cc=1.0):
        self._gam_dry, self._gam_wet = gam_dry, gam_wet
        self._color = color if color else Color.white()
        self._soil_type, self._e0, self._diameter_d50 = soil_type, e0, diameter_d50
        self._min_void_ratio, self._max_void_ratio, self._cohesion = min_void_ratio, max_void_ratio, cohesion
        self._phi, self._cu, self._max_cone_resist_type = phi, cu, max_cone_resist_type
        self._max_cone_resist, self._use_tension, self._ca, self._cc = max_cone_resist, use_tension, ca, cc

    @property
    def color(self):
        return self._color

    def serialize(self):
        return {"color": self.color.rovedodi, "soil_type": self._soil_type.value, "gam_dry": self._gam_dry,
                "gam_wet": self._gam_wet, "e0": self._e0, "diameter_d50": self._diameter_d50,
                "min_void_ratio": self._min_void_ratio, "max_void_ratio": self._max_void_ratio,
                "cohesion": self._cohesion, "phi": self._phi, "cu": self._cu,
                "max_cone_resist_type": self._max_cone_resist_type.value, "max_cone_resist": self._max_cone_resist,
                "use_tension": self._use_tension, "ca": self._ca, "cc": self._cc}


class _CPT:
    def __init__(self, measurements, ground_level, rule=p.CPTRule.NEN, min_layer_thickness=0.1, *, imported,
                 project_name="Unknown", project_id="", client_name="Unknown", file_date=None, gef_version="Unknown",
                 x=987000000.0, y=987000000.0, excavation_depth=0.0):
        if len(measurements) > 5000:
            raise ModelError(f"Maximum number of rows in measurement data is 5000 ({len(measurements)})")
        self._measurements, self._ground_level, self._rule = measurements, ground_level, rule
        self._min_layer_thickness, self._imported = min_layer_thickness, imported
        self._project_name, self._project_id, self._client_name = project_name, project_id, client_name
        self._file_date = file_date if file_date else datetime(1900, 1, 1)
        self._gef_version, self._x, self._y, self._excavation_depth = gef_version, x, y, excavation_depth

    def serialize(self):
        return {"measurements": self._measurements, "ground_level": self._ground_level, "rule": self._rule.value,
                "min_layer_thickness": self._min_layer_thickness, "imported": self._imported,
                "project_name": self._project_name, "project_id": self._project_id,
                "client_name": self._client_name, "file_date": self._file_date.strftime("%Y-%m-%d"),
                "gef_version": self._gef_version, "x": self._x, "y": self._y,
                "excavation_depth": self._excavation_depth}


class ProfileLayer:
    def __init__(self, top_level, material, ad_pore_pressure_at_top=0.0, ad_pore_pressure_at_bottom=0.0, ocr=1.0):
        self._top_level, self._material = top_level, material
        self._ad_pore_pressure_at_top, self._ad_pore_pressure_at_bottom, self._ocr = (
            ad_pore_pressure_at_top, ad_pore_pressure_at_bottom, ocr)

    @property
    def material(self):
        return self._material

    def _serialize(self):
        return {"top_level": self._top_level, "material": self._material,
                "ad_pore_pressure_at_top": self._ad_pore_pressure_at_top,
                "ad_pore_pressure_at_bottom": self._ad_pore_pressure_at_bottom, "ocr": self._ocr}


class _Profile:
    _DEFAULTS = (("pile_tip_level", 0.0), ("overconsolidation_ratio", 1.0), ("top_positive_skin_friction", 0.0),
                 ("bottom_negative_skin_friction", 0.0), ("expected_ground_level_settlement", 0.11),
                 ("top_tension_zone", 0.0))

    def __init__(self, cpt, layers, x, y, phreatic_level, *, pile_tip_level=None, overconsolidation_ratio=None,
                 top_positive_skin_friction=None, bottom_negative_skin_friction=None,
                 expected_ground_level_settlement=None, top_tension_zone=None):
        if len(layers) > 100:
            raise ModelError(f"Maximum number of layers in profile is 100 ({len(layers)})")
        self._cpt, self._layers, self._x, self._y, self._phreatic_level = cpt, layers, x, y, phreatic_level
        self._pile_tip_level, self._overconsolidation_ratio = pile_tip_level, overconsolidation_ratio
        self._top_positive_skin_friction = top_positive_skin_friction
        self._bottom_negative_skin_friction = bottom_negative_skin_friction
        self._expected_ground_level_settlement = expected_ground_level_settlement
        self._top_tension_zone = top_tension_zone

    @property
    def layers(self):
        return self._layers

    def serialize(self, name):
        d = {"name": name, "cpt": self._cpt.serialize(), "layers": [la._serialize() for la in self._layers],
             "x": self._x, "y": self._y, "phreatic_level": self._phreatic_level}
        for key, default in self._DEFAULTS:
            v = getattr(self, "_" + key)
            d[key] = default if v is None else v
        return d


class _Shape:
    def _serialize(self):
        return {"num": self.NUM, "name": self.NAME, "data": self._data}


class RoundPile(_Shape):
    NUM, NAME = 0, "Round pile"

    def __init__(self, diameter):
        self.diameter = diameter

    @property
    def _data(self):
        return [(self.diameter, "Diameter [m)")]


class RectPile(_Shape):
    NUM, NAME = 1, "Rectangular pile"

    def __init__(self, width, length):
        self.width, self.length = width, length

    @property
    def _data(self):
        return [(self.width, "Width [m)"), (self.length, "Length [m)")]


class UserPile(_Shape):
    NUM, NAME = 11, "User defined"

    def __init__(self, circumference, cross_section):
        self.circumference, self.cross_section = circumference, cross_section

    @property
    def _data(self):
        return [(self.circumference, "Circumference of pile [m)"), (self.cross_section, "Pile area [m)")]


_VALID = {RoundPile: [p.PileType.BORED_DRILLING, p.PileType.STRAIGHT_TIMBER],
          RectPile: [p.PileType.PREFAB_CONCRETE, p.PileType.BORED_DRILLING], UserPile: [p.PileType.STEEL, p.PileType.MV]}


class _BearingPileTypeConfig:
    def __init__(self, pile_type, slip_layer, type_sand_gravel=None, type_clay_loam_peat=None, type_p=None,
                 load_settlement_curve=None, material=None, factor_sand_gravel=None, factor_clay_loam_peat=None,
                 factor_pile_class=None, e_modulus_material=None, slip_layer_adhesion=None, use_pre_2016=False,
                 as_prefab=False, qciii_reduction=None, overrule_tip_section_factor=None,
                 overrule_tip_shape_factor=None):
        if material == p.PileMaterial.USER_DEFINED and e_modulus_material is None:
            raise ModelError("'unit_weight_material/e_modulus_material' must be set if 'material' is "
                             "PileMaterial.USER_DEFINED")
        self.args = locals()
        del self.args["self"]

    def validate(self, shape):
        if shape is UserPile:
            raise ModelError(f"Shape '{shape.__name__}' is not a valid option for Bearing Piles (EC7-NL) model")
        if self.args["pile_type"] not in _VALID[shape]:
            raise ModelError("V2")

    def serialize(self):
        return {k: (v.value if hasattr(v, "value") else v) for k, v in self.args.items()}


class _TensionPileTypeConfig:
    def __init__(self, type_sand_gravel, type_clay_loam_peat, material, factor_sand_gravel=None,
                 factor_clay_loam_peat=None, unit_weight_material=None):
        self.args = locals()
        del self.args["self"]

    def validate(self, shape):
        if self.args["type_sand_gravel"] not in _VALID[shape]:
            raise ModelError("V4")

    def serialize(self):
        return {k: (v.value if hasattr(v, "value") else v) for k, v in self.args.items()}


class _PileType:
    def __init__(self, shape, config):
        config.validate(type(shape))
        self._shape, self._config = shape, config

    def serialize(self, name):
        return {"name": name, "shape": self._shape._serialize(), "config": self._config.serialize()}


class _Pile:
    def __init__(self, x, y, *, pile_head_level=0.0, surcharge=0.0, limit_state_str_geo=0.0,
                 serviceability_limit_state=0.0, load_max_min=None):
        self._x, self._y, self._pile_head_level, self._surcharge = x, y, pile_head_level, surcharge
        self._limit_state_str_geo, self._serviceability_limit_state = limit_state_str_geo, serviceability_limit_state
        self._load_max_min = load_max_min

    def serialize(self, name):
        return {"name": name, "x": self._x, "y": self._y, "pile_head_level": self._pile_head_level,
                "surcharge": self._surcharge, "limit_state_str_geo": self._limit_state_str_geo,
                "serviceability_limit_state": self._serviceability_limit_state, "load_max_min": self._load_max_min}


NAMES = ["Metadata", "BearingPilesCalculationOptions", "TensionPilesCalculationOptions", "_Material", "_CPT",
         "ProfileLayer", "_Profile", "RoundPile", "RectPile", "UserPile", "_BearingPileTypeConfig",
         "_TensionPileTypeConfig", "_PileType", "_Pile"]


def install(monkeypatch):
    """Put a stand-in in place of each entity class the module lacks; returns the names replaced."""
    missing = [n for n in NAMES if not hasattr(p, n)]
    for n in missing:
        monkeypatch.setattr(p, n, globals()[n], raising=False)
    return missing
