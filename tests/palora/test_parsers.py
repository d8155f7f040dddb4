"""OutputFileParser, _to_numeric and the version-specific parsers, on small synthetic output files."""

import inspect
import io
import re

import pandas as pd
import pytest

from tessra.errors import ParsingError
from tessra.external import palora

BR = r"(?:\r\n|\n|\r)"


def pqd(dump, version="19.1.2", model="1", main="0", style="lf", model_name=None):
    """An output file with the given dump-file section lines."""
    model_name = model_name or {"0": "Bearing Piles", "1": "Tension Piles"}.get(model, "Other")
    lines = [
        "[VERSION EXTERNALS]", f"Quennik.dll={version}", "[END OF VERSION EXTERNALS]",
        "[MODEL]", f"{model} : Model = {model_name}", "[END OF MODEL]",
        "[CALCULATIONTYPE]", f"   {main} : Main calculationtype", "   1 : Sub calculationtype = ",
        "[END OF CALCULATIONTYPE]",
        "[END OF INPUT DATA]", "[DUMPFILE OUTPUT]", *dump, "[END OF DUMPFILE OUTPUT]", "",
    ]
    return restyle("\n".join(lines), style)


def restyle(text, style):
    return {"lf": text, "crlf": text.replace("\n", "\r\n"), "cr": text.replace("\n", "\r")}[style]


def parse(text):
    return palora.OutputFileParser(io.StringIO(text))


def bare(cls, raw):
    """A parser of `cls` holding `raw` as its dump-file section, made without a file."""
    parser = cls.__new__(cls, None)
    parser._raw_results = raw
    return parser


def v19_table(name, columns, rows, closing=None):
    return [f"[{name}]", "[TABLE]", "[COLUMN INDICATION]", *columns, "[END OF COLUMN INDICATION]", "[DATA]", *rows,
            "[END OF DATA]", "[END OF TABLE]", f"[END OF {closing or name}]"]


TENSION_PARAMETERS = ["[CALCULATION PARAMETERS TENSION PILES]", "1.20 : GammaST", "1.0 : Xi3", "0.8 : GammaM",
                      "[END OF CALCULATION PARAMETERS TENSION PILES]"]
VERIFICATION_PARAMETERS = ["[CALCULATION PARAMETERS BEARING PILES EC 7]", "Ksi3 = 1.39", "Ksi4 = 1.30",
                           "GammaB = 1.2", "GammaS = 1.25", "IsKsi3 = 1",
                           "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]"]
V19_TABLES = [
    *v19_table("PILE RESULTS", ["Depth", "Qc", "Soil"], ["  -1.00  2.5  'fine sand'", "-2.00\t3.5 \"clay, silty\""]),
    *v19_table("SETTLEMENT", ["Load", "Settlement"], ["100 1.5", "200 3.25"]),
]


def pile_group_table(group, piles, rows=("1.0 2.0", "2.0 3.5"), cpt=None, pile_type="Pile type A", extra=False):
    lines = [cpt] if cpt else []
    lines += [pile_type, f"    PILE GROUP {group}", f"    {len(piles)} : Number of piles in group"]
    lines += [f"      {p}" for p in piles]
    lines += [f"    {len(rows)} : Number of data rows", "Depth Force", *rows, ""]
    if extra:
        lines += ["End of table note", ""]
    return lines


def section(name, *tables):
    return [f"[{name}]", *[line for table in tables for line in table], f"[END OF {name}]"]


# ------------------------------------------------------------------ the classes as defined

PATTERNS = [
    ("OutputFileParser", "_VERSION_PATTERN", 0,
     r"\[VERSION EXTERNALS\]" + BR + r"Quennik.dll=(?P<version>.*)" + BR + r"\[END OF VERSION EXTERNALS\]"),
    ("OutputFileParser", "_MODEL_PATTERN", 0,
     r"\[MODEL\]" + BR + r"(?P<model_type>\d) : Model = (?P<model_type_name>.*)" + BR + r"\[END OF MODEL\]"),
    ("OutputFileParser", "_CALCULATION_TYPE_PATTERN", 0,
     r"\[CALCULATIONTYPE\]" + BR + r"\s+(?P<main_calculation_type>\d) : Main calculationtype( = )?" + BR
     + r"\s+(?P<sub_calculation_type>\d) : Sub calculationtype( = )?" + BR + r"\[END OF CALCULATIONTYPE\]"),
    ("OutputFileParser", "_OUTPUT_PATTERN", re.DOTALL,
     r"\[END OF INPUT DATA\]" + BR + r"\[DUMPFILE( OUTPUT)?\]" + BR + r"(?P<data>.*?)" + BR
     + r"\[END OF DUMPFILE( OUTPUT)?\]"),
    ("_ParserV19", "_DATAFRAME_PATTERN", re.DOTALL,
     r"\[(?P<name>.*?)\]" + BR + r"\[TABLE\]" + BR + r"\[COLUMN INDICATION\]" + BR + r"(?P<columns>.*?)" + BR
     + r"\[END OF COLUMN INDICATION\]" + BR + r"\[DATA\]" + BR + r"(?P<data>.*?)" + BR + r"\[END OF DATA\]" + BR
     + r"\[END OF TABLE\]" + BR + r"\[END OF (?P=name)\]" + BR),
    ("_PreliminaryBearingParserV17", "_CALCULATION_PARAMETERS_PATTERN", re.DOTALL,
     r"\[CALCULATION PARAMETERS BEARING PILES EC 7 \]" + BR + r"(?P<data>.*?)" + BR
     + r"\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\]"),
    ("_PreliminaryTensionParserV17", "_DATA_PATTERN", re.MULTILINE,
     r"(^(?P<cpt_name>(.+))" + BR + r")?^(?P<pile_type>(.+))" + BR + r"^\s+PILE GROUP (?P<pile_group>\d+)" + BR
     + r"^\s+\d+ : Number of piles in group" + BR + r"^(?P<piles>(^\s+\d+" + BR + r")*)^\s+\d+ : Number of data rows"
     + BR + r"^(?P<columns>(.+))" + BR + r"(?P<frame>(^(.+)" + BR + r")+)^" + BR + r"(^(?P<extra_data>(.+))" + BR
     + BR + r")?"),
    ("_PreliminaryTensionParserV17", "_CALCULATION_PARAMETERS_PATTERN", re.DOTALL,
     r"\[CALCULATION PARAMETERS TENSION PILES\]" + BR + r"(?P<data>.*?)" + BR
     + r"\[END OF CALCULATION PARAMETERS TENSION PILES\]"),
    ("_VerificationParserV19", "_CALCULATION_PARAMETERS_PATTERN", re.DOTALL,
     r"\[CALCULATION PARAMETERS BEARING PILES EC 7\]" + BR + r"(?P<data>.*?)" + BR
     + r"\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\]"),
]


@pytest.mark.parametrize("owner, attribute, flags, text", PATTERNS)
def test_patterns_are_the_compiled_texts(owner, attribute, flags, text):
    pattern = vars(getattr(palora, owner))[attribute]
    assert isinstance(pattern, re.Pattern)
    assert pattern.pattern == text
    assert pattern.flags == re.compile(text, flags).flags


def test_results_pattern_is_built_around_the_data_pattern():
    cls = palora._PreliminaryTensionParserV17
    expected = r"^\[(?P<name>.+)\]" + BR + r"(?P<data>(" + cls._DATA_PATTERN.pattern + r")+)^\[END OF (?P=name)\]"
    assert cls._RESULTS_PATTERN.pattern == expected
    assert cls._RESULTS_PATTERN.flags == re.compile("", re.MULTILINE).flags


CLASSES = [
    ("OutputFileParser", (object,), ["_VERSION_PATTERN", "_MODEL_PATTERN", "_CALCULATION_TYPE_PATTERN",
                                     "_OUTPUT_PATTERN", "__new__", "__init__", "raw_results",
                                     "calculation_parameters", "results"]),
    ("_ParserV19", (object,), ["_DATAFRAME_PATTERN", "_parse_tables"]),
    ("_PreliminaryBearingParserV17", ("OutputFileParser",),
     ["_CALCULATION_PARAMETERS_PATTERN", "calculation_parameters", "results"]),
    ("_PreliminaryTensionParserV17", ("OutputFileParser",),
     ["_DATA_PATTERN", "_RESULTS_PATTERN", "_CALCULATION_PARAMETERS_PATTERN", "calculation_parameters", "results"]),
    ("_VerificationParserV17", ("OutputFileParser",), ["__init__", "calculation_parameters", "results"]),
    ("_PreliminaryBearingParserV19", ("OutputFileParser", "_ParserV19"),
     ["__init__", "calculation_parameters", "results"]),
    ("_PreliminaryTensionParserV19", ("_PreliminaryTensionParserV17", "_ParserV19"), ["results"]),
    ("_VerificationParserV19", ("OutputFileParser", "_ParserV19"),
     ["_CALCULATION_PARAMETERS_PATTERN", "calculation_parameters", "results"]),
]


@pytest.mark.parametrize("name, bases, members", CLASSES)
def test_class_statements(name, bases, members):
    cls = getattr(palora, name)
    assert type(cls) is type
    assert cls.__bases__ == tuple(b if b is object else getattr(palora, b) for b in bases)
    assert cls.__module__ == "tessra.external.palora" and cls.__qualname__ == name
    own = [k for k in vars(cls) if k not in ("__module__", "__qualname__", "__doc__", "__dict__", "__weakref__",
                                              "__firstlineno__", "__static_attributes__")]
    assert own == members
    for member in members:
        value = vars(cls)[member]
        function = getattr(value, "fget", None) or getattr(value, "__func__", value)
        if callable(function) and not isinstance(function, re.Pattern):
            assert function.__qualname__ == f"{name}.{member}"


def test_module_order_and_mro():
    names = list(vars(palora))
    order = ["OutputFileParser", "_to_numeric", "_ParserV19", "_PreliminaryBearingParserV17",
             "_PreliminaryTensionParserV17", "_VerificationParserV17", "_PreliminaryBearingParserV19",
             "_PreliminaryTensionParserV19", "_VerificationParserV19"]
    assert [n for n in names if n in order] == order
    assert palora._PreliminaryTensionParserV19.__mro__ == (
        palora._PreliminaryTensionParserV19, palora._PreliminaryTensionParserV17, palora.OutputFileParser,
        palora._ParserV19, object)


def test_members_kinds_annotations_and_documentation():
    ofp = palora.OutputFileParser
    assert isinstance(vars(ofp)["__new__"], staticmethod)
    assert inspect.signature(ofp.__new__).parameters.keys() == {"cls", "pqd_file"}
    assert ofp.__new__.__annotations__ == {"pqd_file": "StringIO", "return": "Any"}
    assert ofp.__init__.__doc__ == ":param pqd_file: Palora output file (.pqd)"
    assert isinstance(vars(ofp)["raw_results"], property)
    assert ofp.raw_results.fget.__annotations__ == {"return": "str"}
    parameters = vars(ofp)["calculation_parameters"]
    assert isinstance(parameters, property) and parameters.fget.__isabstractmethod__
    assert parameters.__isabstractmethod__ and parameters.fget.__doc__ == "Calculation parameters."
    assert parameters.fget.__annotations__ == {"return": "Dict[str, Union[float, bool]]"}
    assert ofp.results.__isabstractmethod__ and "as_pandas" in ofp.results.__doc__
    assert ofp.results.__defaults__ == (True,)
    assert ofp.results.__annotations__ == {"as_pandas": "bool",
                                           "return": "Dict[str, Union[pd.DataFrame, Dict[str, Any]]]"}
    assert "v17" in ofp.__doc__ and "v19" in ofp.__doc__
    assert palora._ParserV19.__doc__ == " Automatic parsing of pandas data frames for v19. "
    assert isinstance(vars(palora._ParserV19)["_parse_tables"], classmethod)
    assert palora._ParserV19._parse_tables.__annotations__ == {
        "string": "str", "as_pandas": "bool", "return": "Dict[str, Union[pd.DataFrame, Dict[str, Any]]]"}
    assert "tension" in palora._PreliminaryTensionParserV17.__doc__.lower()
    assert palora._PreliminaryTensionParserV17.results.__annotations__["return"] == "Dict[str, Any]"
    for name in ("_PreliminaryBearingParserV17", "_VerificationParserV17", "_PreliminaryBearingParserV19",
                 "_PreliminaryTensionParserV19", "_VerificationParserV19"):
        cls = getattr(palora, name)
        assert cls.__doc__ is None and cls.results.__doc__ is None
        assert vars(cls).get("calculation_parameters", property()).__doc__ is None
    assert palora._VerificationParserV17.__init__.__annotations__ == {"pqd_file": "StringIO"}
    assert palora._to_numeric.__annotations__ == {"x": "Any", "return": "Any"}
    assert palora._to_numeric.__module__ == "tessra.external.palora"
    assert "OutputFileParser" in palora.__all__ and "_to_numeric" not in palora.__all__


# ------------------------------------------------------------------ selection

SELECTION = [
    ("17.2.1", "1", "0", "Parser for calculation type 'Verification' is not (yet) implemented for version v17."),
    ("17.2.1", "1", "1", "Parser for calculation type 'Verification' is not (yet) implemented for version v17."),
    ("17", "0", "0", palora._PreliminaryBearingParserV17),
    ("17.0", "0", "1", palora._PreliminaryTensionParserV17),
    ("17.4", "2", "1", palora._PreliminaryTensionParserV17),
    ("17.4", "0", "2", "Parser for model type '2: Other' is not (yet) implemented for version 17."),
    ("19.1", "1", "0", palora._VerificationParserV19),
    ("19.1", "1", "1", palora._VerificationParserV19),
    ("19.1", "0", "0", "Parser for model type 'Bearing Piles', calculation type 'Preliminary Design' is not "
                       "(yet)implemented for version v19."),
    ("19.1", "0", "1", palora._PreliminaryTensionParserV19),
    ("18.2", "0", "1", "Parser for model type '1: Tension Piles' is not (yet) implemented for version 18."),
    ("19x", "0", "1", "Parser for model type '1: Tension Piles' is not (yet) implemented for version 19x."),
    ("", "0", "1", "Parser for model type '1: Tension Piles' is not (yet) implemented for version ."),
]


@pytest.mark.parametrize("style", ["lf", "crlf", "cr"])
@pytest.mark.parametrize("version, main, model, expected", SELECTION)
def test_selection_table(version, main, model, expected, style):
    text = pqd(["x"], version=version, model=model, main=main, style=style)
    if isinstance(expected, str):
        with pytest.raises(ParsingError) as info:
            parse(text)
        assert str(info.value) == expected
    else:
        parser = parse(text)
        assert type(parser) is expected and parser.raw_results == "x"


def test_not_implemented_is_raised_from_none():
    with pytest.raises(ParsingError) as info:
        parse(pqd(["x"], version="18.2"))
    assert info.value.__cause__ is None and info.value.__suppress_context__


def without(text, start, end):
    return text[:text.index(start)] + text[text.index(end) + len(end):]


MISSING = [
    (("[VERSION EXTERNALS]", "[END OF VERSION EXTERNALS]"),
     "Could not extract version number ([VERSION EXTERNALS]) from the output file."),
    (("[MODEL]", "[END OF MODEL]"), "Could not extract model-type ([MODEL]) from the output file."),
    (("[CALCULATIONTYPE]", "[END OF CALCULATIONTYPE]"),
     "Could not extract calculation-type ([CALCULATIONTYPE]) from the output file."),
    (("[END OF INPUT DATA]", "[END OF DUMPFILE OUTPUT]"),
     "Could not extract output ([DUMPFILE OUTPUT]) from the output file."),
]


@pytest.mark.parametrize("block, message", MISSING)
def test_missing_blocks(block, message):
    with pytest.raises(ParsingError, match=re.escape(message)):
        parse(without(pqd(["x"]), *block))


def test_missing_version_is_reported_before_model():
    text = without(without(pqd(["x"]), "[VERSION EXTERNALS]", "[END OF VERSION EXTERNALS]"),
                   "[MODEL]", "[END OF MODEL]")
    with pytest.raises(ParsingError, match=r"version number"):
        parse(text)


HEADERS = [
    # the wildcard in "Quennik.dll", tabs and blank lines as white space, " = " optional
    ("Quennik.dll=19.1", "QuennikXdll=19.1", True),
    ("   0 : Main calculationtype", "\n\t 0 : Main calculationtype = ", True),
    ("   0 : Main calculationtype", "0 : Main calculationtype", False),
    ("   0 : Main calculationtype", "   0 : Main calculationtype =", False),
    ("1 : Model = Tension Piles", "1 : Model =", False),
    ("1 : Model = Tension Piles", "1 : Model = ", True),
]


@pytest.mark.parametrize("old, new, selected", HEADERS)
def test_header_line_variants(old, new, selected):
    text = pqd(["x"], version="19.1").replace(old, new)
    if selected:
        assert type(parse(text)) is palora._PreliminaryTensionParserV19
    else:
        with pytest.raises(ParsingError, match="Could not extract"):
            parse(text)


DUMP_SECTIONS = [
    ("[END OF INPUT DATA]\n[DUMPFILE]\na\nb\n[END OF DUMPFILE OUTPUT]", "a\nb"),
    ("[END OF INPUT DATA]\n[DUMPFILE OUTPUT]\na\n[END OF DUMPFILE]\nb\n[END OF DUMPFILE]", "a"),
    ("[END OF INPUT DATA]\n[DUMPFILE]\n[END OF DUMPFILE]\nlater\n[END OF DUMPFILE]", "[END OF DUMPFILE]\nlater"),
    ("[END OF INPUT DATA]\n[DUMPFILE]\n\n[END OF DUMPFILE]", ""),
    ("[END OF INPUT DATA]\r\n[DUMPFILE]\r\na\r\nb\r\n[END OF DUMPFILE]", "a\r\nb"),
    ("[END OF INPUT DATA]\r[DUMPFILE]\ra\r\r\n[END OF DUMPFILE]", "a\r"),
    ("[END OF INPUT DATA]\n[DUMPFILE]\n[END OF DUMPFILE]", None),
    ("[END OF INPUT DATA]\r\n[DUMPFILE]\r\n[END OF DUMPFILE]", None),
    ("[END OF INPUT DATA]\nx\n[DUMPFILE]\na\n[END OF DUMPFILE]", None),
    ("[END OF INPUT DATA]\n[DUMPFILE]\na\n[END OF DUMPFILE OUT]", None),
]


@pytest.mark.parametrize("text, section", DUMP_SECTIONS)
def test_dump_section(text, section):
    header = pqd([]).split("[END OF INPUT DATA]")[0]
    if section is None:
        with pytest.raises(ParsingError, match=r"Could not extract output \(\[DUMPFILE OUTPUT\]\)"):
            parse(header + text)
    else:
        assert parse(header + text).raw_results == section


def test_stream_requirements():
    with pytest.raises(TypeError, match="bytes-like"):
        palora.OutputFileParser(io.BytesIO(pqd(["x"]).encode()))
    with pytest.raises(AttributeError):
        palora.OutputFileParser(pqd(["x"]))

    class Reader:  # anything with getvalue() serves; its position does not matter
        def getvalue(self):
            return pqd(["x"])

    assert palora.OutputFileParser(Reader()).raw_results == "x"


def test_direct_construction_skips_selection_but_not_the_dump_check():
    parser = palora._PreliminaryTensionParserV17(io.StringIO("[END OF INPUT DATA]\n[DUMPFILE]\nx\n[END OF DUMPFILE]"))
    assert type(parser) is palora._PreliminaryTensionParserV17 and parser.raw_results == "x"
    with pytest.raises(ParsingError, match="DUMPFILE OUTPUT"):
        palora._PreliminaryTensionParserV19(io.StringIO(pqd(["x"]).replace("[DUMPFILE OUTPUT]", "[DUMP]")))


def test_base_members_return_none():
    parser = object.__new__(palora.OutputFileParser)
    parser._raw_results = "x"
    assert parser.calculation_parameters is None and parser.results() is None and parser.raw_results == "x"


# ------------------------------------------------------------------ parameters

def test_v17_bearing_parameters_and_results():
    block = ["[CALCULATION PARAMETERS BEARING PILES EC 7 ]", "1.39", "1.39", "1.2", "1.2", "1",
             "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]"]
    parser = parse(pqd(block, version="17.0.1", model="0"))
    assert type(parser) is palora._PreliminaryBearingParserV17
    parameters = parser.calculation_parameters
    assert parameters == {"Ksi3Used": 1.39, "Ksi4Used": 1.39, "GammaBUsed": 1.2, "GammaSUsed": 1.2,
                          "IsKsi3Used": True}
    assert list(parameters) == ["Ksi3Used", "Ksi4Used", "GammaBUsed", "GammaSUsed", "IsKsi3Used"]
    block[5] = " 1"
    assert parse(pqd(block, version="17.0.1", model="0")).calculation_parameters["IsKsi3Used"] is False
    for as_pandas in (True, False):
        with pytest.raises(ParsingError) as info:
            parser.results(as_pandas)
        assert str(info.value) == ("'results' for parser of model type 'Bearing Piles', calculation type "
                                   "'Preliminary Design'is not (yet) implemented for version v17.")


PARAMETER_FAULTS = [
    # (parser, block, error, message)
    ("_PreliminaryBearingParserV17", ["x"], ParsingError,
     "Could not extract calculation parameters ([CALCULATION PARAMETERS BEARING PILES EC 7 ]) from the output file."),
    ("_PreliminaryBearingParserV17", ["[CALCULATION PARAMETERS BEARING PILES EC 7 ]", "1", "2", "3", "4",
                                      "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]"], ValueError,
     "not enough values to unpack"),
    ("_PreliminaryBearingParserV17", ["[CALCULATION PARAMETERS BEARING PILES EC 7 ]", "1", "2", "x", "4", "1",
                                      "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]"], ValueError,
     "could not convert string to float: 'x'"),
    ("_PreliminaryTensionParserV17", ["x"], ParsingError,
     "Could not extract calculation parameters ([CALCULATION PARAMETERS TENSION PILES]) from the output file."),
    ("_PreliminaryTensionParserV17", ["[CALCULATION PARAMETERS TENSION PILES]", "1.2 GammaST",
                                      "[END OF CALCULATION PARAMETERS TENSION PILES]"], ValueError,
     "not enough values to unpack"),
    ("_PreliminaryTensionParserV17", ["[CALCULATION PARAMETERS TENSION PILES]", "1.2 : a : b",
                                      "[END OF CALCULATION PARAMETERS TENSION PILES]"], ValueError,
     "too many values to unpack"),
    ("_VerificationParserV19", ["x"], ParsingError,
     "Could not extract calculation parameters ([CALCULATION PARAMETERS BEARING PILES EC 7]) from the output file."),
    ("_VerificationParserV19", ["[CALCULATION PARAMETERS BEARING PILES EC 7]", "a = 1", "b = 1", "c = 1", "d = 1",
                                "e = 1 = 2", "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]"], ValueError,
     "too many values to unpack"),
    ("_VerificationParserV19", VERIFICATION_PARAMETERS[:2] + VERIFICATION_PARAMETERS[3:], ValueError,
     "not enough values to unpack"),
]


@pytest.mark.parametrize("name, block, error, message", PARAMETER_FAULTS)
def test_parameter_faults(name, block, error, message):
    with pytest.raises(error, match=re.escape(message)):
        bare(getattr(palora, name), "\n".join(["a"] + block + ["b"])).calculation_parameters


@pytest.mark.parametrize("style", ["lf", "crlf", "cr"])
def test_tension_parameters(style):
    dump = TENSION_PARAMETERS + ["2.5 : GammaST"] + TENSION_PARAMETERS
    parser = parse(pqd(dump, version="17.3", style=style))
    assert type(parser) is palora._PreliminaryTensionParserV17
    parameters = parser.calculation_parameters
    assert parameters == {"GammaST": 1.2, "Xi3": 1.0, "GammaM": 0.8} and list(parameters) == ["GammaST", "Xi3",
                                                                                              "GammaM"]
    assert parse(pqd(dump, version="19.0", style=style)).calculation_parameters == parameters
    repeated = ["[CALCULATION PARAMETERS TENSION PILES]", "1 : A", "2 : B", "3 : A",
                "[END OF CALCULATION PARAMETERS TENSION PILES]"]
    assert list(bare(palora._PreliminaryTensionParserV17, "\n".join(repeated)).calculation_parameters.items()) == [
        ("A", 3.0), ("B", 2.0)]


@pytest.mark.parametrize("style", ["lf", "crlf", "cr"])
def test_v19_verification_parameters(style):
    parser = parse(pqd(VERIFICATION_PARAMETERS + V19_TABLES, main="1", model="0", style=style))
    assert type(parser) is palora._VerificationParserV19
    parameters = parser.calculation_parameters
    assert list(parameters.items()) == [("Ksi3", 1.39), ("Ksi4", 1.3), ("GammaB", 1.2), ("GammaS", 1.25),
                                        ("IsKsi3", True)]
    assert list(parser.results()) == ["PILE RESULTS", "SETTLEMENT"]


def test_classes_that_always_raise():
    with pytest.raises(ParsingError) as info:
        palora._VerificationParserV17(object())  # the stream is not read
    assert str(info.value) == "Parser for calculation type 'Verification' is not (yet) implemented for version v17."
    with pytest.raises(ParsingError) as info:
        palora._PreliminaryBearingParserV19(object())
    assert str(info.value) == ("Parser for model type 'Bearing Piles', calculation type 'Preliminary Design' is not "
                               "(yet)implemented for version v19.")
    verification = bare(palora._VerificationParserV17, "x")
    assert verification.calculation_parameters == {} and verification.results(False) == {}
    bearing = bare(palora._PreliminaryBearingParserV19, "\n".join(V19_TABLES))
    with pytest.raises(ParsingError) as info:
        bearing.calculation_parameters
    assert str(info.value) == ("'calculation_parameters' for parser of model type 'Bearing Piles', calculation type "
                               "'Preliminary Design' is not (yet) implemented for version v19.")
    assert list(bearing.results()) == ["PILE RESULTS", "SETTLEMENT"]


# ------------------------------------------------------------------ v19 tables

@pytest.mark.parametrize("style", ["lf", "crlf", "cr"])
def test_v19_tables(style):
    parser = parse(pqd(TENSION_PARAMETERS + V19_TABLES, style=style))
    tables = parser.results()
    assert list(tables) == ["PILE RESULTS", "SETTLEMENT"]  # the second closes the section
    first = tables["PILE RESULTS"]
    assert list(first.columns) == ["Depth", "Qc", "Soil"]
    assert first["Depth"].tolist() == [-1.0, -2.0] and first["Qc"].tolist() == [2.5, 3.5]
    assert first["Soil"].tolist() == ["'fine sand'", '"clay, silty"']  # quoted values keep their quotes
    assert tables["SETTLEMENT"]["Load"].dtype.kind == "i"
    as_dicts = parser.results(False)
    assert as_dicts["SETTLEMENT"] == {"Load": {0: 100, 1: 200}, "Settlement": {0: 1.5, 1: 3.25}}
    assert as_dicts["PILE RESULTS"]["Soil"] == {0: "'fine sand'", 1: '"clay, silty"'}
    if style != "lf":
        assert "\r" in parser.raw_results


V19_CASES = [
    # blocks, expected {name: rows}
    (v19_table("A", ["x"], []), {}),  # a data block without a line is not read
    (v19_table("A", ["x"], [""]), {"A": []}),  # an empty line is a row without values
    (v19_table("A", ["x"], ["1"], closing="B"), {}),
    (v19_table("A", ["x"], ["1"]) + v19_table("A", ["x"], ["2"]), {"A": [[2]]}),  # a later table replaces
    (["[OTHER]", "[END OF OTHER]"] + v19_table("A", ["x"], ["1"]), {"A": [[1]]}),
    (v19_table("A]\n[B", ["x"], ["1"]), {"A]\n[B": [[1]]}),  # the name may reach across lines
    (v19_table("", ["x"], ["1"]), {"": [[1]]}),
]


@pytest.mark.parametrize("lines, expected", V19_CASES)
def test_v19_table_blocks(lines, expected):
    tables = palora._ParserV19._parse_tables("\n".join(lines))
    assert {name: df.values.tolist() for name, df in tables.items()} == expected


@pytest.mark.filterwarnings("ignore:Constructing a DataFrame")
def test_v19_shlex_fields():
    rows = ["1 'a b'c d\"e", "'x' \"y z\" w", "\t\u00a0 2\x1f"]
    frame = palora._ParserV19._parse_tables("\n".join(v19_table("A", ["p", "q", "r", "s"], rows)))["A"]
    assert frame.iloc[0].tolist() == ["1", "'a b'", "c", 'd"e']
    assert frame.iloc[1].tolist()[:3] == ["'x'", '"y z"', "w"]
    assert frame.iloc[2].tolist()[:2] == ["\u00a0", "2\x1f"]  # only blanks and tabs separate
    with pytest.raises(ValueError, match="No closing quotation"):
        palora._ParserV19._parse_tables("\n".join(v19_table("A", ["p"], ["'open"])))


def test_v19_many_tables_after_a_parameter_block():
    # the layout on which the table pattern itself slows down with the cube of the table count
    lines = list(VERIFICATION_PARAMETERS)
    for k in range(300):
        lines += v19_table(f"T{k}", ["a", "b"], [f"{k} {k + 0.5}"])
    tables = palora._ParserV19._parse_tables("\n".join(lines))
    assert len(tables) == 300 and tables["T299"].values.tolist() == [[299, 299.5]]


# ------------------------------------------------------------------ v17 tension results

def tension(dump, as_pandas=True, style="lf"):
    parser = parse(pqd(TENSION_PARAMETERS + dump, version="17.0", style=style))
    assert type(parser) is palora._PreliminaryTensionParserV17
    return parser.results(as_pandas)


@pytest.mark.parametrize("style", ["lf", "crlf", "cr"])
def test_v17_tension_structure(style):
    dump = section(
        "CPT RESULTS",
        pile_group_table(1, [1, 2], cpt="CPT-01"),
        pile_group_table(2, [3], cpt="CPT-01", pile_type="Pile type B", extra=True),
        pile_group_table(1, [1, 2], cpt="CPT-02", rows=("5 6",)),
    ) + ["[EMPTY]", "nothing here", "[END OF EMPTY]"] + section("PLAIN", pile_group_table(3, [7, 8, 9]))
    results = tension(dump, style=style)
    assert list(results) == ["pile_groups", "data"]
    assert results["pile_groups"] == [[1, 2], [3], [7, 8, 9]]
    assert list(results["data"]) == ["CPT RESULTS", "PLAIN"]  # a section without tables is left out
    cpts = results["data"]["CPT RESULTS"]
    assert list(cpts) == ["CPT-01", "CPT-02"] and list(cpts["CPT-01"]) == ["Pile type A", "Pile type B"]
    frame = cpts["CPT-01"]["Pile type A"][0]
    assert list(frame.columns) == ["Depth", "Force"] and frame.values.tolist() == [[1.0, 2.0], [2.0, 3.5]]
    assert cpts["CPT-02"]["Pile type A"][0].values.tolist() == [[5, 6]]
    plain = results["data"]["PLAIN"]
    assert list(plain) == ["Pile type A"] and len(plain["Pile type A"]) == 1  # no CPT line: filed by pile type
    as_dicts = tension(dump, False, style)
    assert as_dicts["data"]["PLAIN"]["Pile type A"] == [{"Depth": {0: 1.0, 1: 2.0}, "Force": {0: 2.0, 1: 3.5}}]


PILE_GROUPS = [
    # group numbers in file order -> pile_groups (each group's piles are [number * 10])
    ([1, 2, 3], [[10], [20], [30]]),
    ([1, 2, 1], [[10], [20]]),  # a repeated group replaces its own list
    ([2, 1], [[10], [20]]),  # kept at their own positions
    ([3, 1], [[10], [], [30]]),
    ([0, 1], [[10]]),  # below 1: appended, here where group 1 goes
    ([1, 0, 0], [[10], [0], [0]]),
    ([2, 100001, 10**30, 1], [[10], [20], [1000010], [10**31]]),  # far beyond any model: appended
]


@pytest.mark.parametrize("numbers, expected", PILE_GROUPS)
def test_v17_pile_groups(numbers, expected):
    tables = [pile_group_table(n, [n * 10]) for n in numbers]
    assert tension(section("R", *tables))["pile_groups"] == expected


def test_v17_pile_groups_repeated_across_sections():
    dump = section("A", pile_group_table(1, [1]), pile_group_table(2, [2])) + section(
        "B", pile_group_table(1, [11]), pile_group_table(2, [12]))
    assert tension(dump)["pile_groups"] == [[11], [12]]


@pytest.mark.filterwarnings("ignore:Constructing a DataFrame")
def test_v17_table_layout_details():
    table = pile_group_table(1, [4, 5], extra=True)
    # white space lines between the counts, a blank line among the pile lines, odd white space in rows
    table[1] = "\n    PILE GROUP 1"
    results = tension(section("R", table, pile_group_table(2, [], rows=("1\t2", " 3\x1f4 ", "5\x0b6"))))
    assert results["pile_groups"] == [[4, 5], []]
    rows = results["data"]["R"]["Pile type A"][1]  # "\x0b" ends a row, "\x1f" only separates values
    assert rows["Depth"].tolist() == [1, 3, 5, 6] and rows["Force"].tolist()[:2] == [2, 4]
    with pytest.raises(ValueError, match="invalid literal for int"):
        table = pile_group_table(1, [4, 5])
        table[3] = "      4\n"
        tension(section("R", table))


def test_v17_name_clash_between_cpt_and_pile_type():
    dump = section("R", pile_group_table(1, [1], pile_type="X"), pile_group_table(2, [2], cpt="X"))
    with pytest.raises(AttributeError, match="'list' object has no attribute 'setdefault'"):
        tension(dump)


def test_v17_truncated_sections():
    tables = [pile_group_table(k % 7 + 1, [k]) for k in range(200)]
    for style in ("lf", "crlf", "cr"):
        dump = section("R", *tables)[:-1] + ["[END OF R"]  # no closing line
        assert tension(dump, style=style) == {"pile_groups": [], "data": {}}


# ------------------------------------------------------------------ _to_numeric

def test_to_numeric():
    numbers = pd.Series(["1", "2.5", "-3e2"])
    assert palora._to_numeric(numbers).tolist() == [1.0, 2.5, -300.0]
    mixed = pd.Series(["1", "x"])
    assert palora._to_numeric(mixed) is mixed
    assert palora._to_numeric("12") == 12
    assert palora._to_numeric(object) is object


# ------------------------------------------------------------------ the bundled example files

EXAMPLES = __import__("pathlib").Path(__file__).resolve().parents[2] / "examples" / "data"


@pytest.mark.parametrize("name, cls", [("palora_v17_tension.pqd", palora._PreliminaryTensionParserV17),
                                       ("palora_v19_tension.pqd", palora._PreliminaryTensionParserV19)])
def test_example_files(name, cls):
    text = (EXAMPLES / name).read_bytes().decode("utf-8")
    parser = parse(text)
    assert type(parser) is cls
    assert parser.calculation_parameters == {"GammaST": 1.2, "Xi3": 1.0, "Xi4": 1.0, "GammaM": 1.25}
    assert parser.results(False) == parse(text.replace("\r\n", "\n")).results(False)
    results = parser.results()
    if cls is palora._PreliminaryTensionParserV17:
        assert "\r\n" in text and results["pile_groups"] == [[1, 2, 3], [4, 5]]
        assert list(results["data"]["DESIGN RESULTS"]) == ["CPT-01", "CPT-02"]
    else:
        assert list(results) == ["TENSION CAPACITY CPT-01", "TENSION CAPACITY CPT-02"]
