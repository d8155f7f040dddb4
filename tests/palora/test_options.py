import datetime as dt
import inspect
from decimal import Decimal
from fractions import Fraction

import pytest

import tessra.external.palora as palora
from tessra.errors import ModelError
from tessra.external.palora import (
    BearingPilesCalculationOptions,
    CalculationType,
    Metadata,
    TensionPilesCalculationOptions,
    _CalculationOptions,
    _MainCalculationType,
)

CT = CalculationType

# ---------------------------------------------------------------- Metadata


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"title_1": "x" * 51}, "Maximum amount of characters for title is 50 (51)."),
        ({"title_2": "x" * 51}, "Maximum amount of characters for title is 50 (51)."),
        ({"project_id": "x" * 21}, "Maximum amount of characters for project_id is 20 (21)."),
        # title_1 is checked first, then title_2, then the project id
        ({"title_1": "x" * 60, "title_2": "x" * 70}, "Maximum amount of characters for title is 50 (60)."),
        ({"title_2": "x" * 70, "project_id": "x" * 30}, "Maximum amount of characters for title is 50 (70)."),
        ({"title_1": "x" * 55, "project_id": "x" * 30}, "Maximum amount of characters for title is 50 (55)."),
    ],
)
def test_metadata_rejects_long_texts_in_order_and_stores_nothing(kwargs, message):
    obj = Metadata.__new__(Metadata)
    with pytest.raises(ModelError) as info:
        obj.__init__(**kwargs)
    assert str(info.value) == message
    assert vars(obj) == {}


def test_metadata_accepts_the_limits_and_stores_the_arguments_unchanged():
    title = type("Title", (str,), {})("t" * 50)
    m = Metadata("f", "c", title, "u" * 50, "g", "d", "p", "i" * 20, "l", 1, 0)
    assert m._title_1 is title
    assert list(vars(m)) == [
        "_file_name", "_company", "_title_1", "_title_2", "_project_id", "_geotechnical_consultant",
        "_design_engineer", "_principal", "_location", "_current_date", "_current_time",
    ]
    assert (m._project_id, m._geotechnical_consultant, m._location, m._current_date) == ("i" * 20, "g", "l", 1)


def test_metadata_text_without_length_is_a_type_error():
    with pytest.raises(TypeError, match="has no len"):
        Metadata(title_2=5)


class _Clock:
    """Stands in for the module's datetime class and counts the now() calls."""

    moment = dt.datetime(2024, 3, 7, 14, 5, 9)
    calls = 0

    @classmethod
    def now(cls):
        cls.calls += 1
        return cls.moment


@pytest.mark.parametrize(
    "switches, date, time",
    [
        ({}, "01/01/1900", "00:00:00"),
        ({"current_date": True}, "07/03/2024", "00:00:00"),
        ({"current_time": True}, "01/01/1900", "14:05:09"),
        ({"current_date": 1, "current_time": "yes"}, "07/03/2024", "14:05:09"),
    ],
)
def test_metadata_serializes_the_clock_once_per_call(monkeypatch, switches, date, time):
    monkeypatch.setattr(palora, "datetime", _Clock)
    _Clock.calls = 0
    doc = Metadata(**switches)._serialize()
    assert _Clock.calls == 1
    assert doc == {
        "date": date, "time": time, "file_name": "-", "company": "-", "title_1": "-", "title_2": "-",
        "project_id": "", "geotechnical_consultant": "", "design_engineer": "", "principal": "", "location": "",
    }
    assert list(doc) == ["date", "time", "file_name", "company", "title_1", "title_2", "project_id",
                         "geotechnical_consultant", "design_engineer", "principal", "location"]


def test_metadata_serializes_the_real_clock_and_stored_values():
    m = Metadata("a.pqi", "Co", "T1", "T2", "GC", "DE", "PR", "PID", "LOC", current_date=True)
    doc = m._serialize()
    assert doc["date"] == dt.datetime.now().strftime("%d/%m/%Y")
    assert [doc[k] for k in ("file_name", "company", "title_1", "title_2", "project_id",
                             "geotechnical_consultant", "design_engineer", "principal", "location")] == [
        "a.pqi", "Co", "T1", "T2", "PID", "GC", "DE", "PR", "LOC"]


def test_metadata_introspection():
    init = Metadata.__init__
    assert list(inspect.signature(init).parameters) == [
        "self", "file_name", "company", "title_1", "title_2", "geotechnical_consultant", "design_engineer",
        "principal", "project_id", "location", "current_date", "current_time",
    ]
    assert init.__defaults__ == ("-", "-", "-", "-", "", "", "", "", "", False, False)
    assert init.__annotations__ == {**{k: "str" for k in (
        "file_name", "company", "title_1", "title_2", "geotechnical_consultant", "design_engineer",
        "principal", "project_id", "location")}, "current_date": "bool", "current_time": "bool"}
    assert Metadata._serialize.__annotations__ == {"return": "Dict[str, Any]"}
    assert (init.__qualname__, Metadata._serialize.__qualname__) == ("Metadata.__init__", "Metadata._serialize")
    assert init.__module__ == Metadata.__module__ == "tessra.external.palora"
    assert Metadata.__doc__ is None
    for word in ("file_name", "company", "current_date", "current_time", "header"):
        assert word in init.__doc__


# ---------------------------------------------------------------- _CalculationOptions checks

TRAJ = (0.0, -10.0, 0.5)

# what each calculation type requires: (trajectory, net bearing capacity, CPT test level)
REQUIRED = {
    CT.DESIGN_CALCULATION: (True, False, True),
    CT.COMPLETE_CALCULATION: (False, False, True),
    CT.INDICATION_BEARING_CAPACITY: (True, False, False),
    CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL: (False, False, False),
    CT.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY: (True, True, False),
}
SETTINGS = {"trajectory_begin_end_interval": TRAJ, "net_bearing_capacity": 100, "cpt_test_level": -12.0}


@pytest.mark.parametrize("calculation_type", list(CT))
@pytest.mark.parametrize("missing", list(SETTINGS))
def test_each_calculation_type_requires_its_settings(calculation_type, missing):
    kwargs = {k: v for k, v in SETTINGS.items() if k != missing}
    required = dict(zip(SETTINGS, REQUIRED[calculation_type]))[missing]
    if required:
        with pytest.raises(ModelError) as info:
            _CalculationOptions(calculation_type, True, **kwargs)
        assert str(info.value) == f"'{missing}' must be set for calculation type CalculationType.{calculation_type.name}"
    else:
        _CalculationOptions(calculation_type, True, **kwargs)


@pytest.mark.parametrize(
    "calculation_type, kwargs, missing",
    [
        (CT.DESIGN_CALCULATION, {}, "trajectory_begin_end_interval"),
        (CT.DESIGN_CALCULATION, {"trajectory_begin_end_interval": TRAJ}, "cpt_test_level"),
        (CT.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY, {}, "trajectory_begin_end_interval"),
        (CT.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY, {"cpt_test_level": 1.0}, "trajectory_begin_end_interval"),
    ],
)
def test_first_violated_requirement_is_reported(calculation_type, kwargs, missing):
    with pytest.raises(ModelError, match=f"^'{missing}' must be set"):
        _CalculationOptions(calculation_type, False, **kwargs)


def test_too_long_trajectory_is_reported_before_the_missing_net_bearing_capacity():
    with pytest.raises(ModelError, match="too large"):
        _CalculationOptions(CT.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY, False,
                            trajectory_begin_end_interval=(0, 200, 1))


TOO_LONG = ("The number of iterations to be performed with the given trajectory is too large (max. 151). "
            "Please increase the interval")


@pytest.mark.parametrize(
    "trajectory, accepted",
    [
        ((0, 15, 0.1), True),  # 150 intervals, 151 levels
        ((0, 15.2, 0.1), False),
        ((15, 0, 0.1), True),
        ((15.2, 0, 0.1), False),
        ((0, 150, 1), True),
        ((0, 151, 1), False),
        ([-5.0, -20.0, 0.1], True),
        ((0, 1000, -1), True),  # a negative quotient passes
        ((Fraction(0), Fraction(150), Fraction(1)), True),
        ((Decimal(0), Decimal("15.01"), Decimal("0.1")), False),
        (iter((0, 151, 1)), False),
    ],
)
def test_trajectory_length_boundary(trajectory, accepted):
    # a trajectory is checked even where the calculation type needs none
    build = lambda: _CalculationOptions(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True,  # noqa: E731
                                        trajectory_begin_end_interval=trajectory)
    if accepted:
        assert build()._trajectory_begin_end_interval is trajectory
    else:
        with pytest.raises(ModelError) as info:
            build()
        assert str(info.value) == TOO_LONG


@pytest.mark.parametrize(
    "trajectory, error, message",
    [
        ((0, 10, 0), ZeroDivisionError, "division by zero"),
        ((0, 10), ValueError, r"not enough values to unpack \(expected 3, got 2\)"),
        ((0, 10, 1, 2), ValueError, r"too many values to unpack \(expected 3\)"),
        (5, TypeError, "cannot unpack non-iterable int object"),
        (("a", "b", 1), TypeError, "unsupported operand"),
        ((0, 10, "1"), TypeError, "unsupported operand"),
    ],
)
def test_trajectory_failures_are_the_interpreters(trajectory, error, message):
    with pytest.raises(error, match=message):
        _CalculationOptions(CT.COMPLETE_CALCULATION, True, trajectory_begin_end_interval=trajectory,
                            cpt_test_level=0.0)


def test_comparison_result_goes_through_truth_testing():
    class Count:
        def __truediv__(self, other):
            return self

        def __sub__(self, other):
            return self

        def __abs__(self):
            return self

        def __gt__(self, other):
            assert other == 150 and type(other) is int
            return Truthy()

    class Truthy:
        def __bool__(self):
            raise RuntimeError("asked")

    with pytest.raises(RuntimeError, match="asked"):
        _CalculationOptions(CT.COMPLETE_CALCULATION, True, trajectory_begin_end_interval=(Count(), Count(), 1),
                            cpt_test_level=0.0)


def test_checks_use_equality_so_a_foreign_type_passes_and_fails_only_on_serialize():
    opts = _CalculationOptions("DESIGN_CALCULATION", True)
    assert opts._main_calculation_type is _MainCalculationType.PRELIMINARY_DESIGN
    with pytest.raises(AttributeError):
        opts._serialize()

    class LooksLikeDesign:
        def __eq__(self, other):
            return other is CT.DESIGN_CALCULATION

        __hash__ = object.__hash__

    with pytest.raises(ModelError, match="^'trajectory_begin_end_interval' must be set"):
        _CalculationOptions(LooksLikeDesign(), True)


def test_failing_check_stores_nothing():
    obj = _CalculationOptions.__new__(_CalculationOptions)
    with pytest.raises(ModelError):
        obj.__init__(CT.COMPLETE_CALCULATION, True)
    assert vars(obj) == {}


def test_model_error_is_looked_up_when_raised(monkeypatch):
    class Other(Exception):
        pass

    monkeypatch.setattr(palora, "ModelError", Other)
    with pytest.raises(Other):
        _CalculationOptions(CT.COMPLETE_CALCULATION, True)


# ---------------------------------------------------------------- state and serialization

KEYS = [
    "calculation_type", "rigid", "unit_weight_water", "surcharge", "max_allowed_settlement_str_geo",
    "max_allowed_relative_rotation_str_geo", "max_allowed_settlement_sls", "max_allowed_relative_rotation_sls",
    "xi3", "xi4", "gamma_b", "gamma_s", "gamma_fnk", "gamma_m_var_qc", "gamma_st", "gamma_gamma", "area",
    "e_ea_gem", "write_intermediate_results", "use_pile_group", "overrule_excavation", "suppress_qciii_reduction",
    "use_almere_rules", "use_extra_almere_rules", "use_compaction", "overrule_excess_pore_pressure",
    "trajectory_begin_end_interval", "net_bearing_capacity", "cpt_test_level",
]


def test_base_stores_every_value_unchanged_in_order():
    values = {k: object() for k in KEYS[1:]}
    values["trajectory_begin_end_interval"] = [0, 1, 1]
    opts = _CalculationOptions(CT.COMPLETE_CALCULATION, **values)
    assert list(vars(opts)) == ["_" + k for k in KEYS]
    assert all(getattr(opts, "_" + k) is v for k, v in values.items())


def test_bearing_options_serialize_with_written_defaults():
    doc = BearingPilesCalculationOptions(CT.COMPLETE_CALCULATION, True, cpt_test_level=-12.0)._serialize()
    assert list(doc) == ["main_calculation_type"] + KEYS
    assert doc == {
        "main_calculation_type": 1, "calculation_type": 1, "rigid": True, "unit_weight_water": 9.81,
        "surcharge": 0.0, "max_allowed_settlement_str_geo": 150, "max_allowed_relative_rotation_str_geo": 100,
        "max_allowed_settlement_sls": 150, "max_allowed_relative_rotation_sls": 300,
        "xi3": None, "xi4": None, "gamma_b": None, "gamma_s": None, "gamma_fnk": None, "gamma_m_var_qc": None,
        "gamma_st": None, "gamma_gamma": None, "area": None, "e_ea_gem": None,
        "write_intermediate_results": False, "use_pile_group": True, "overrule_excavation": False,
        "suppress_qciii_reduction": False, "use_almere_rules": False, "use_extra_almere_rules": False,
        "use_compaction": False, "overrule_excess_pore_pressure": True, "trajectory_begin_end_interval": None,
        "net_bearing_capacity": 0, "cpt_test_level": -12.0,
    }
    assert type(doc["net_bearing_capacity"]) is int and type(doc["unit_weight_water"]) is float


def test_base_serializer_writes_defaults_only_for_none():
    given = dict(unit_weight_water=0.0, surcharge=0, max_allowed_settlement_str_geo=0,
                 max_allowed_relative_rotation_str_geo=0, max_allowed_settlement_sls=0,
                 max_allowed_relative_rotation_sls=0, net_bearing_capacity=0, rigid=False, use_pile_group=None,
                 trajectory_begin_end_interval=[0, -5, 1])
    doc = _CalculationOptions(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, **given)._serialize()
    assert {k: doc[k] for k in given} == given
    assert doc["trajectory_begin_end_interval"] is given["trajectory_begin_end_interval"]
    assert doc["use_pile_group"] is None


def test_bearing_positional_limits_go_to_their_keys():
    opts = BearingPilesCalculationOptions(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, False, 1, 2, 3, 4)
    doc = opts._serialize()
    assert [doc[k] for k in KEYS[4:8]] == [1, 3, 2, 4]
    assert doc["main_calculation_type"] == 0


def test_tension_options_serialize_base_defaults_for_what_they_do_not_accept():
    opts = TensionPilesCalculationOptions(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, False, 10.0, 5.0,
                                          gamma_st=1.2, use_compaction=True)
    doc = opts._serialize()
    assert [doc[k] for k in KEYS[2:8]] == [10.0, 5.0, 150, 100, 150, 300]
    assert (doc["cpt_test_level"], doc["gamma_b"], doc["gamma_st"], doc["use_compaction"]) == (None, None, 1.2, True)
    assert (doc["use_pile_group"], doc["write_intermediate_results"]) == (True, False)
    assert doc["main_calculation_type"] == 0 and doc["calculation_type"] == 3


@pytest.mark.parametrize(
    "cls, kwargs",
    [
        (BearingPilesCalculationOptions, {"unit_weight_water": 9.0}),
        (BearingPilesCalculationOptions, {"use_compaction": True}),
        (TensionPilesCalculationOptions, {"cpt_test_level": 1.0}),
        (TensionPilesCalculationOptions, {"max_allowed_settlement_sls": 1}),
    ],
)
def test_subclasses_accept_only_their_settings(cls, kwargs):
    with pytest.raises(TypeError, match="unexpected keyword argument"):
        cls(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True, **kwargs)


@pytest.mark.parametrize("calculation_type, main", [
    (CT.DESIGN_CALCULATION, _MainCalculationType.VERIFICATION),
    (CT.COMPLETE_CALCULATION, _MainCalculationType.VERIFICATION),
    (CT.INDICATION_BEARING_CAPACITY, _MainCalculationType.PRELIMINARY_DESIGN),
    (CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, _MainCalculationType.PRELIMINARY_DESIGN),
    (CT.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY, _MainCalculationType.PRELIMINARY_DESIGN),
])
def test_main_calculation_type_is_computed_on_each_read(calculation_type, main):
    opts = BearingPilesCalculationOptions(calculation_type, True, **SETTINGS)
    assert opts._main_calculation_type is main
    assert opts.calculation_type is calculation_type
    assert opts._serialize()["main_calculation_type"] == main.value
    opts._calculation_type = CT.COMPLETE_CALCULATION
    assert opts._main_calculation_type is _MainCalculationType.VERIFICATION


# ---------------------------------------------------------------- the tension check

TENSION_MESSAGE = (
    "Calculation type for Tension Piles (EC7-NL) model must be one of "
    "(<CalculationType.INDICATION_BEARING_CAPACITY: 2>, <CalculationType.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL: 3>,"
    " <CalculationType.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY: 4>) (current: {})"
)


@pytest.mark.parametrize("calculation_type, current", [
    (CT.DESIGN_CALCULATION, "CalculationType.DESIGN_CALCULATION"),
    (CT.COMPLETE_CALCULATION, "CalculationType.COMPLETE_CALCULATION"),
    (2, "2"),
    ([CT.INDICATION_BEARING_CAPACITY], "[<CalculationType.INDICATION_BEARING_CAPACITY: 2>]"),
])
def test_tension_check_runs_first_and_names_the_type(calculation_type, current):
    # no trajectory is given either: the type is what gets reported
    with pytest.raises(ModelError) as info:
        TensionPilesCalculationOptions(calculation_type, False)
    assert str(info.value) == TENSION_MESSAGE.format(current)


@pytest.mark.parametrize("calculation_type", TensionPilesCalculationOptions._VALID_CALCULATION_TYPES)
def test_tension_accepts_its_three_types(calculation_type):
    opts = TensionPilesCalculationOptions(calculation_type, True, trajectory_begin_end_interval=TRAJ,
                                          net_bearing_capacity=0)
    assert opts.calculation_type is calculation_type
    assert opts._net_bearing_capacity == 0


def test_tension_reads_the_valid_types_through_self():
    class Anything(TensionPilesCalculationOptions):
        _VALID_CALCULATION_TYPES = (CT.COMPLETE_CALCULATION,)

    # the tension class never requires a CPT test level
    with pytest.raises(ModelError, match="'cpt_test_level' must be set"):
        Anything(CT.COMPLETE_CALCULATION, True)
    with pytest.raises(ModelError, match=r"must be one of \(<CalculationType.COMPLETE_CALCULATION: 1>,\)"):
        Anything(CT.INDICATION_BEARING_CAPACITY, True)


def test_tension_base_checks_follow_the_type_check():
    with pytest.raises(ModelError, match="^'trajectory_begin_end_interval' must be set"):
        TensionPilesCalculationOptions(CT.INDICATION_BEARING_CAPACITY, True)
    with pytest.raises(ModelError, match="^'net_bearing_capacity' must be set"):
        TensionPilesCalculationOptions(CT.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY, True,
                                       trajectory_begin_end_interval=TRAJ)


# ---------------------------------------------------------------- introspection


def _described(func):
    return [(p.name, p.kind.name, p.default, p.annotation) for p in inspect.signature(func).parameters.values()]


E = inspect.Parameter.empty
POS, KW = "POSITIONAL_OR_KEYWORD", "KEYWORD_ONLY"


def test_base_signature():
    sig = _described(_CalculationOptions.__init__)
    assert sig[:3] == [("self", POS, E, E), ("calculation_type", POS, E, "CalculationType"), ("rigid", POS, E, "bool")]
    assert [s[0] for s in sig[1:]] == KEYS
    assert all(kind == KW for _, kind, _, _ in sig[3:])
    defaults = {name: default for name, _, default, _ in sig[3:]}
    assert {k for k, v in defaults.items() if v is not None} == {
        "write_intermediate_results", "use_pile_group", "overrule_excavation", "suppress_qciii_reduction",
        "use_almere_rules", "use_extra_almere_rules", "use_compaction", "overrule_excess_pore_pressure"}
    assert [k for k, v in defaults.items() if v is True] == ["use_pile_group", "overrule_excess_pore_pressure"]
    ann = _CalculationOptions.__init__.__annotations__
    assert list(ann) == KEYS
    assert ann["trajectory_begin_end_interval"] == "Tuple[float, float, float]"
    assert [k for k, v in ann.items() if v == "int"] == KEYS[4:8] + ["net_bearing_capacity"]


def test_subclass_signatures():
    bearing = _described(BearingPilesCalculationOptions.__init__)
    assert bearing[1:7] == [
        ("calculation_type", POS, E, "CalculationType"), ("rigid", POS, E, "bool"),
        ("max_allowed_settlement_str_geo", POS, 150, "int"), ("max_allowed_settlement_sls", POS, 150, "int"),
        ("max_allowed_relative_rotation_str_geo", POS, 100, "int"),
        ("max_allowed_relative_rotation_sls", POS, 300, "int"),
    ]
    assert [(n, k) for n, k, _, _ in bearing[7:]] == [(n, KW) for n in (
        "xi3", "xi4", "gamma_b", "gamma_s", "gamma_fnk", "area", "e_ea_gem", "write_intermediate_results",
        "use_pile_group", "overrule_excavation", "suppress_qciii_reduction", "use_almere_rules",
        "use_extra_almere_rules", "trajectory_begin_end_interval", "net_bearing_capacity", "cpt_test_level")]
    tension = _described(TensionPilesCalculationOptions.__init__)
    assert tension[1:5] == [
        ("calculation_type", POS, E, "CalculationType"), ("rigid", POS, E, "bool"),
        ("unit_weight_water", POS, 9.81, "float"), ("surcharge", POS, 0.0, "float"),
    ]
    assert [(n, k, d) for n, k, d, _ in tension[5:]] == [
        ("xi3", KW, None), ("xi4", KW, None), ("gamma_m_var_qc", KW, None), ("gamma_st", KW, None),
        ("gamma_gamma", KW, None), ("use_compaction", KW, False), ("overrule_excavation", KW, False),
        ("overrule_excess_pore_pressure", KW, True), ("trajectory_begin_end_interval", KW, None),
        ("net_bearing_capacity", KW, None)]
    base_ann = _CalculationOptions.__init__.__annotations__
    for cls in (BearingPilesCalculationOptions, TensionPilesCalculationOptions):
        assert cls.__init__.__annotations__ == {k: base_ann[k] for k in cls.__init__.__annotations__}


def test_class_layout():
    assert TensionPilesCalculationOptions._VALID_CALCULATION_TYPES == (
        CT.INDICATION_BEARING_CAPACITY, CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL,
        CT.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY)
    assert BearingPilesCalculationOptions.__bases__ == TensionPilesCalculationOptions.__bases__ == (
        _CalculationOptions,)
    assert list(vars(_CalculationOptions))[1:5] == ["__init__", "_main_calculation_type", "calculation_type",
                                                    "_serialize"]
    assert [k for k in vars(TensionPilesCalculationOptions) if not k.startswith("__")] == ["_VALID_CALCULATION_TYPES"]
    for cls in (Metadata, _CalculationOptions, BearingPilesCalculationOptions, TensionPilesCalculationOptions):
        assert type(cls) is type and cls.__doc__ is None
        assert cls.__module__ == "tessra.external.palora" and cls.__qualname__ == cls.__name__
        assert cls.__init__.__qualname__ == f"{cls.__name__}.__init__"
    for name, returns in (("_main_calculation_type", "_MainCalculationType"), ("calculation_type", "CalculationType")):
        prop = vars(_CalculationOptions)[name]
        assert isinstance(prop, property) and prop.fset is None
        assert prop.fget.__annotations__ == {"return": returns}
        assert prop.fget.__qualname__ == f"_CalculationOptions.{name}"
    assert _CalculationOptions._serialize.__annotations__ == {"return": "Dict[str, Any]"}
    assert _CalculationOptions.__init__.__doc__ is None
    assert "[kN/m3]" in TensionPilesCalculationOptions.__init__.__doc__
    assert "[mm]" in BearingPilesCalculationOptions.__init__.__doc__


def test_properties_are_read_only():
    opts = TensionPilesCalculationOptions(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True)
    for name in ("calculation_type", "_main_calculation_type"):
        with pytest.raises(AttributeError):
            setattr(opts, name, CT.DESIGN_CALCULATION)
