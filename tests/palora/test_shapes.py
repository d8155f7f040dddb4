import inspect
from abc import ABCMeta
from fractions import Fraction

import pytest

import tessra.external.palora as palora
from tessra.errors import ModelError

Shape = palora._PileShape._Shape

CONCRETE = [
    "RectPile", "RectEnlPile", "SectionPile", "UserPile", "RoundPile", "TaperPile", "HollowPile",
    "HollowOpenPile", "LostTipPile", "RoundEnlPile", "DrivenBasePile", "HShapedPile",
]

# class, arguments, shape member, expected data pairs
SERIALIZED = [
    ("RectPile", (0.4, 0.5), "RECT", [(0.4, "Width [m)"), (0.5, "Length [m)")]),
    ("RectEnlPile", (1.0, 1.2, 0.5, 0.6, 0.8), "RECT_ENL",
     [(1.0, "Base width [m)"), (1.2, "Base length [m)"), (0.5, "Base height [m)"), (0.6, "Shaft width [m)"),
      (0.8, "Shaft length [m)")]),
    ("SectionPile", (0.2, 0.3), "SECTION", [(0.2, "Width [m)"), (0.3, "Length [m)")]),
    ("UserPile", (1.2, 0.09), "USER_DEFINED", [(1.2, "Circumference of pile [m)"), (0.09, "Pile area [m)")]),
    ("RoundPile", (0.4,), "ROUND", [(0.4, "Diameter [m)")]),
    ("TaperPile", (0.3, 0.01), "TAPER", [(0.3, "Diameter [m)"), (0.01, "Increase in diameter [m/m)")]),
    ("HollowPile", (0.5, 20), "HOLLOW", [(0.5, "External diameter [m)"), (0.46, "Internal diameter [m)")]),
    ("HollowOpenPile", (0.5, 20), "HOL_OPEN", [(0.5, "External diameter [m)"), (0.46, "Internal diameter [m)")]),
    ("LostTipPile", (0.8, 0.5), "LOST_TIP", [(0.8, "Base diameter [m)"), (0.5, "Pile diameter [m)")]),
    ("RoundEnlPile", (0.8, 0.5, 0.3), "ROUND_ENL",
     [(0.8, "Base diameter [m)"), (0.5, "Pile diameter [m)"), (0.3, "Base height [m)")]),
    ("DrivenBasePile", (0.8, 0.5, 0.3), "DRIVEN",
     [(0.8, "Base diameter [m)"), (0.5, "Pile diameter [m)"), (0.3, "Base height [m)")]),
    ("HShapedPile", (0.3, 0.2, 10, 15), "H",
     [(0.3, "Height H-shape [m)"), (0.2, "Width H-shape [m)"), (0.01, "Thickness web [m)"),
      (0.015, "Thickness flange [m)")]),
]

PARAMETERS = {
    "RectPile": ["width", "length"],
    "RectEnlPile": ["base_width", "base_length", "base_height", "shaft_width", "shaft_length"],
    "SectionPile": ["width", "length"],
    "UserPile": ["circumference", "cross_section"],
    "RoundPile": ["diameter"],
    "TaperPile": ["diameter_tip", "increase"],
    "HollowPile": ["external_diameter", "wall_thickness"],
    "HollowOpenPile": ["external_diameter", "wall_thickness"],
    "LostTipPile": ["base_diameter", "pile_diameter"],
    "RoundEnlPile": ["base_diameter", "pile_diameter", "base_height"],
    "DrivenBasePile": ["base_diameter", "pile_diameter", "base_height"],
    "HShapedPile": ["height", "width", "thickness_web", "thickness_flange"],
}

M1 = "'shaft_width' must be smaller than 'base_width' (currently {} >= {})"
M2 = "'shaft_length' must be smaller than 'base_length' (currently {} >= {})"
M3 = "'pile_diameter' must be smaller than 'base_diameter' (currently {} >= {})"
M4 = "'wall_thickness' must be smaller than half of 'external_diameter' (currently {} >= {})"
M5 = "'thickness_web' must be smaller than 'width' (currently {} >= {})"
M6 = "'thickness_flange' must be smaller than half of 'height' (currently {} >= {})"


# ---------------------------------------------------------------- class statements


def own_members(cls):
    """The names the class body defined, in order."""
    return [k for k in cls.__dict__ if k == "__init__" or not (k.startswith("__") or k == "_abc_impl")]


def test_base_is_abstract_with_nested_shape_enum():
    with pytest.raises(TypeError, match="abstract"):
        palora._PileShape()
    assert type(palora._PileShape) is ABCMeta
    assert palora._PileShape.__bases__ == (object,)
    assert palora._PileShape.__abstractmethods__ == frozenset({"_shape", "_data"})
    assert palora._PileShape.__doc__ is None
    assert "_PileShape" not in palora.__all__
    assert own_members(palora._PileShape) == ["_Shape", "_shape", "_data", "_serialize"]


def test_shape_enum():
    assert Shape.__qualname__ == "_PileShape._Shape"
    assert Shape.__module__ == "tessra.external.palora"
    assert [(m.name, m.value) for m in Shape] == [
        ("ROUND", (0, "Round pile")), ("RECT", (1, "Rectangular pile")),
        ("ROUND_ENL", (2, "Round pile with enlarged base")), ("RECT_ENL", (3, "Rectangular pile with enlarged base")),
        ("TAPER", (4, "Round tapered pile")), ("HOLLOW", (5, "Round hollow pile with closed base")),
        ("LOST_TIP", (6, "Round pile with lost tip")), ("DRIVEN", (7, "Round pile with in situ formed base")),
        ("SECTION", (8, "Section")), ("HOL_OPEN", (9, "Round open-ended hollow pile")),
        ("H", (10, "H-shaped profile")), ("USER_DEFINED", (11, "User defined")),
    ]
    assert Shape.__annotations__ == {m.name: "'_PileShape._Shape'" for m in Shape}
    assert Shape((8, "Section")) is Shape.SECTION
    assert palora.RoundPile(0.4)._Shape is Shape and palora.RectPile._Shape is Shape
    assert "_Shape" not in dir(palora)


@pytest.mark.parametrize("name", CONCRETE)
def test_concrete_class_facts(name):
    cls = getattr(palora, name)
    assert name in palora.__all__
    assert type(cls) is ABCMeta and issubclass(cls, palora._PileShape)
    assert cls.__qualname__ == name and cls.__module__ == "tessra.external.palora"
    assert not cls.__abstractmethods__
    assert list(inspect.signature(cls).parameters) == PARAMETERS[name]
    init = cls.__init__
    assert init.__annotations__ == {p: "float" for p in PARAMETERS[name]}
    assert init.__defaults__ is None
    for doc_param in PARAMETERS[name]:
        assert doc_param in init.__doc__
    assert cls._shape.fget.__annotations__ == {"return": "_PileShape._Shape"}
    assert cls._data.fget.__annotations__ == {"return": "List[Tuple[float, str]]"}
    for prop in ("_shape", "_data"):
        assert getattr(cls, prop).fget.__doc__ is None
        assert getattr(cls, prop).fset is None


@pytest.mark.parametrize("name, base, members, doc", [
    ("RectPile", "_PileShape", ["__init__", "_shape", "_data"], None),
    ("RectEnlPile", "_PileShape", ["__init__", "_shape", "_data"], None),
    ("SectionPile", "RectPile", ["_shape"], " Section pile. "),
    ("UserPile", "_PileShape", ["__init__", "_shape", "_data"], None),
    ("RoundPile", "_PileShape", ["__init__", "_shape", "_data"], None),
    ("TaperPile", "_PileShape", ["__init__", "_shape", "_data"], None),
    ("HollowPile", "_PileShape", ["__init__", "_shape", "internal_diameter", "_data"], None),
    ("HollowOpenPile", "_PileShape", ["__init__", "_shape", "internal_diameter", "_data"], None),
    ("LostTipPile", "_PileShape", ["__init__", "_shape", "_data"], None),
    ("RoundEnlPile", "LostTipPile", ["__init__", "_shape", "_data"], None),
    ("DrivenBasePile", "RoundEnlPile", ["_shape"], " Round pile with in situ formed base. "),
    ("HShapedPile", "_PileShape", ["__init__", "_shape", "_data"], None),
])
def test_inventory(name, base, members, doc):
    cls = getattr(palora, name)
    assert cls.__bases__ == (getattr(palora, base),)
    assert cls.__doc__ == doc
    assert own_members(cls) == members


def test_classes_are_bound_in_definition_order():
    names = [n for n in vars(palora) if n in CONCRETE or n == "_PileShape"]
    assert names == ["_PileShape"] + CONCRETE


def test_base_members():
    base = palora._PileShape
    assert base._shape.fget.__annotations__ == {"return": "'_Shape'"}
    assert base._data.fget.__annotations__ == {"return": "List[Tuple[float, str]]"}
    assert base._serialize.__annotations__ == {"return": "Dict[str, Any]"}
    assert base._serialize.__qualname__ == "_PileShape._serialize"
    assert base._shape.__isabstractmethod__ and base._data.__isabstractmethod__
    pile = palora.RectPile(1.0, 2.0)
    assert base._shape.fget(pile) is None and base._data.fget(pile) is None
    assert palora.HollowPile.internal_diameter.fget.__annotations__ == {"return": "float"}


def test_subclass_missing_a_property_stays_abstract():
    class OnlyShape(palora._PileShape):
        @property
        def _shape(self):
            return Shape.ROUND

    with pytest.raises(TypeError, match="abstract"):
        OnlyShape()


def test_isinstance_relations_and_own_class_objects():
    assert isinstance(palora.SectionPile(0.2, 0.2), palora.RectPile)
    driven = palora.DrivenBasePile(0.8, 0.5, 0.3)
    assert isinstance(driven, palora.RoundEnlPile) and isinstance(driven, palora.LostTipPile)
    assert not isinstance(palora.HollowOpenPile(0.5, 20), palora.HollowPile)
    assert not isinstance(palora.HollowPile(0.5, 20), palora.HollowOpenPile)


# ---------------------------------------------------------------- values


@pytest.mark.parametrize("name, args, member, data", SERIALIZED)
def test_serialize(name, args, member, data):
    pile = getattr(palora, name)(*args)
    assert pile._shape is Shape[member]
    result = pile._serialize()
    assert list(result) == ["num", "name", "data"]
    assert result == {"num": Shape[member].value[0], "name": Shape[member].value[1], "data": data}
    assert all(type(p) is tuple for p in result["data"])
    assert pile._data is not pile._data


@pytest.mark.parametrize("name, args", [(n, a) for n, a, _, _ in SERIALIZED])
def test_arguments_stored_unchanged_in_public_attributes(name, args):
    pile = getattr(palora, name)(*args)
    assert list(vars(pile)) == PARAMETERS[name]
    for param, value in zip(PARAMETERS[name], args):
        assert getattr(pile, param) is value


def test_derived_values_follow_the_attributes():
    pile = palora.HollowPile(0.5, 20)
    pile.wall_thickness = 250  # not checked after construction
    assert pile.internal_diameter == 0.0
    assert pile._data == [(0.5, "External diameter [m)"), (0.0, "Internal diameter [m)")]
    h = palora.HShapedPile(0.3, 0.2, 10, 15)
    h.thickness_web = 20
    assert h._data[2] == (0.02, "Thickness web [m)")
    with pytest.raises(AttributeError):
        pile.internal_diameter = 1.0


def test_thicknesses_divide_to_floats():
    data = palora.HShapedPile(1, 1, 10, 20)._data
    assert [type(v) for v, _ in data] == [int, int, float, float]
    assert palora.HollowPile(1, 100).internal_diameter == 0.8


def test_unchecked_shapes_store_any_object():
    marker = object()
    assert palora.RectPile(None, marker).length is marker
    assert palora.UserPile("a", "b")._serialize()["data"] == [("a", "Circumference of pile [m)"), ("b", "Pile area [m)")]


def test_serialize_goes_through_the_properties():
    class Odd(palora.RectPile):
        @property
        def _shape(self):
            return Shape.ROUND

    assert Odd(1, 2)._serialize()["num"] == 0

    class Bad(palora.RectPile):
        @property
        def _shape(self):
            return type("M", (), {"value": (1, "x", "y")})()

    with pytest.raises(ValueError, match="too many values to unpack"):
        Bad(1, 2)._serialize()


# ---------------------------------------------------------------- checks


@pytest.mark.parametrize("name, args, message", [
    ("RectEnlPile", (1.0, 1.2, 0.5, 1.0, 0.8), M1.format(1.0, 1.0)),
    ("RectEnlPile", (1.0, 1.2, 0.5, 1.1, 0.8), M1.format(1.1, 1.0)),
    ("RectEnlPile", (1.0, 1.2, 0.5, 0.6, 1.2), M2.format(1.2, 1.2)),
    ("LostTipPile", (0.5, 0.5), M3.format(0.5, 0.5)),
    ("LostTipPile", (0.5, 0.6), M3.format(0.6, 0.5)),
    ("RoundEnlPile", (0.5, 0.6, 0.3), M3.format(0.6, 0.5)),
    ("DrivenBasePile", (0.5, 0.5, 0.3), M3.format(0.5, 0.5)),
    ("HollowPile", (1.0, 500), M4.format(0.5, 0.5)),
    ("HollowOpenPile", (1.0, 600), M4.format(0.6, 0.5)),
    ("HShapedPile", (0.3, 0.3, 300, 10), M5.format(0.3, 0.3)),
    ("HShapedPile", (0.3, 0.3, 10, 150), M6.format(0.15, 0.15)),
    ("HShapedPile", (0.3, 0.2, 10, 200), M6.format(0.2, 0.15)),
    ("LostTipPile", (1, 1), M3.format(1, 1)),
    ("HollowPile", (1, 500), M4.format(0.5, 0.5)),
])
def test_check_messages(name, args, message):
    with pytest.raises(ModelError) as info:
        getattr(palora, name)(*args)
    assert str(info.value) == message


@pytest.mark.parametrize("name, args", [
    ("RectEnlPile", (1.0, 1.2, 0.5, 0.99, 1.19)),
    ("LostTipPile", (0.5, 0.49)),
    ("RoundEnlPile", (0.5, 0.49, 0.3)),
    ("HollowPile", (1.0, 499)),
    ("HollowOpenPile", (1.0, 499)),
    ("HShapedPile", (0.3, 0.3, 299, 149)),
])
def test_values_just_inside_the_limits_pass(name, args):
    getattr(palora, name)(*args)


@pytest.mark.parametrize("name, args, message", [
    ("RectEnlPile", (1.0, 1.0, 0.5, 1.0, 1.0), M1.format(1.0, 1.0)),
    ("HShapedPile", (0.3, 0.3, 300, 150), M5.format(0.3, 0.3)),
])
def test_first_failing_check_wins(name, args, message):
    with pytest.raises(ModelError) as info:
        getattr(palora, name)(*args)
    assert str(info.value) == message


def test_values_render_by_str_of_the_computed_objects():
    with pytest.raises(ModelError) as info:
        palora.LostTipPile(Fraction(1, 2), Fraction(1, 2))
    assert str(info.value) == M3.format("1/2", "1/2")
    with pytest.raises(ModelError) as info:
        palora.HollowPile(1.0, Fraction(500))
    assert str(info.value) == M4.format("1/2", 0.5)


@pytest.mark.parametrize("cls", ["LostTipPile", "RoundEnlPile", "HollowPile", "RectEnlPile", "HShapedPile"])
def test_failing_check_stores_nothing(cls):
    seen = {}
    base = getattr(palora, cls)

    class Spy(base):
        def __init__(self, *args):
            try:
                super().__init__(*args)
            finally:
                seen.update(vars(self))

    bad = {"LostTipPile": (0.5, 0.6), "RoundEnlPile": (0.5, 0.6, 0.3), "HollowPile": (0.1, 60),
           "RectEnlPile": (1.0, 1.0, 0.5, 0.5, 1.0), "HShapedPile": (0.3, 0.3, 10, 200)}[cls]
    with pytest.raises(ModelError):
        Spy(*bad)
    assert seen == {}


@pytest.mark.parametrize("name, args, text", [
    ("HollowPile", (None, 20), "unsupported operand type(s) for *: 'float' and 'NoneType'"),
    ("HollowPile", (0.5, "20"), "unsupported operand type(s) for /: 'str' and 'int'"),
    ("LostTipPile", (0.5, None), "'>=' not supported between instances of 'NoneType' and 'float'"),
    ("RectEnlPile", (1, 1, 1, "a", 0), "'>=' not supported between instances of 'str' and 'int'"),
    ("HShapedPile", (0.3, None, 10, 10), "'>=' not supported between instances of 'float' and 'NoneType'"),
    ("RoundEnlPile", (0.5, "x", 0.3), "'>=' not supported between instances of 'str' and 'float'"),
])
def test_interpreter_errors_pass_through(name, args, text):
    with pytest.raises(TypeError) as info:
        getattr(palora, name)(*args)
    assert str(info.value) == text


@pytest.mark.parametrize("call", [
    lambda: palora.RoundPile(),
    lambda: palora.RectPile(1.0),
    lambda: palora.RoundEnlPile(0.8, 0.5),
    lambda: palora.SectionPile(1, 2, 3),
    lambda: palora.HollowPile(0.5, wall=20),
])
def test_wrong_calls_raise_type_error(call):
    with pytest.raises(TypeError):
        call()

