"""The native parser against the plain-Python formulation, on generated files."""

import io
import os
import math

import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from tessra.errors import ParsingError
from tessra.external import palora
from tests.oracles import palora_parsers_reference as ref

import section_shapes as shapes

# ragged rows and repeated column names are part of the generated files
pytestmark = pytest.mark.filterwarnings("ignore::Warning")

# PALORA_EXAMPLES raises the count for a longer run
SETTINGS = settings(max_examples=int(os.environ.get("PALORA_EXAMPLES", "400")), deadline=None, suppress_health_check=[HealthCheck.too_slow])


def canon(value):
    """A comparable form: frames by columns, dtypes and values; NaN equal to NaN; order kept."""
    if isinstance(value, pd.DataFrame):
        return ("frame", list(value.columns), [str(t) for t in value.dtypes], canon(value.to_dict()))
    if isinstance(value, dict):
        return ("dict", [(canon(k), canon(v)) for k, v in value.items()])
    if isinstance(value, list):
        return ("list", [canon(v) for v in value])
    if isinstance(value, float) and math.isnan(value):
        return ("nan",)
    if value is None or value is pd.NA:
        return ("none", repr(value))
    return (type(value).__name__, value)


def outcome(function, *args):
    try:
        return ("ok", canon(function(*args)))
    except ParsingError as e:
        return ("error", "ParsingError", str(e))
    except ref.ReferenceParsingError as e:
        return ("error", "ParsingError", str(e))
    except Exception as e:  # the interpreter's and pandas' own errors must agree too
        return ("error", type(e).__name__, str(e))


def breaks(text, style):
    return {"lf": text, "crlf": text.replace("\n", "\r\n"), "cr": text.replace("\n", "\r")}[style]


line_breaks = st.sampled_from(["lf", "lf", "crlf", "cr"])

# ------------------------------------------------------------------ v19 tables

odd_space = st.sampled_from([" ", "  ", "\t", " \t ", "\x0b", "\x0c", "\x1c", "\x1f", "\x85", "\xa0", "\u2028", "\u3000"])
token = st.one_of(
    st.sampled_from(["1", "-2.5", "1e3", "abc", "x_y", "NaN", "0x1"]),
    st.builds(lambda q, body: q + body + q, st.sampled_from(["'", '"']), st.text("ab 1\t", max_size=5)),
    st.sampled_from(["a\"b", "it's", "é", "\u0660\u0661", "1", "2"] * 5 + ["'open", '"', "\U0001f600"]),
)
# "\U0001f600" makes the texts four bytes wide per character
table_name = st.sampled_from(["RESULTS", "Pile 1", "A", "", "A]\n[B", "[X", "A]", "END OF DATA", "é ü", "\U0001f600"])


@st.composite
def v19_table(draw):
    name = draw(table_name)
    closing = draw(table_name) if draw(st.integers(0, 4)) == 4 else name
    columns = draw(st.lists(st.sampled_from(["Depth", "Qc", " Name ", "", "A\x85B", "é"]), min_size=1, max_size=4))
    width = draw(st.integers(0, 5)) if draw(st.integers(0, 5)) == 5 else len(columns)
    rows = draw(st.lists(st.builds(lambda lead, parts: lead + "".join(parts), st.sampled_from(["", " ", "\t"]),
                                   st.lists(st.tuples(token, odd_space).map("".join), min_size=width,
                                            max_size=width)), min_size=1, max_size=4))
    lines = [f"[{name}]", "[TABLE]", "[COLUMN INDICATION]", *columns, "[END OF COLUMN INDICATION]", "[DATA]", *rows,
             "[END OF DATA]", "[END OF TABLE]", f"[END OF {closing}]"]
    if draw(st.integers(0, 14)) == 14:  # a damaged block
        del lines[draw(st.integers(0, len(lines) - 1))]
    return "\n".join(lines)


fragments = st.sampled_from([
    "[", "]", "\n", "\r\n", "\r", "[TABLE]", "[COLUMN INDICATION]", "[END OF COLUMN INDICATION]", "[DATA]",
    "[END OF DATA]", "[END OF TABLE]", "[END OF ", "A", "B", " ", "'", '"', "1", "\t", "[A]", "[END OF A]",
])


@st.composite
def v19_section(draw):
    parts = []
    if draw(st.booleans()):
        parts.append("[CALCULATION PARAMETERS BEARING PILES EC 7]\nKsi3 = 1.39\n"
                     "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]")
    for _ in range(draw(st.integers(1, 4))):
        parts.append(draw(st.one_of(v19_table(), v19_table(), v19_table(),
                                    st.lists(fragments, max_size=6).map("".join))))
    text = "\n".join(parts) + draw(st.sampled_from(["", "\n", "\n\n", " "]))
    return breaks(text, draw(line_breaks))


@SETTINGS
@given(v19_section(), st.booleans())
def test_v19_tables_match_reference(section, as_pandas):
    native = outcome(palora._ParserV19._parse_tables, section, as_pandas)
    assert native == outcome(ref.parse_tables, section, as_pandas)


@SETTINGS
@given(st.lists(fragments, max_size=40).map("".join))
def test_v19_tables_match_reference_on_fragment_soup(text):
    assert outcome(palora._ParserV19._parse_tables, text, False) == outcome(ref.parse_tables, text, False)


# sections crafted against the matching (see tests/oracles/palora_crafted_files.py), small:
# openings before tables of other names, names that hold a line break, closings
# of a name's first line only
v19_crafted_name = st.sampled_from(["A", "T", "A]\n[T", "T1", "B", "A]\n[A"])


@st.composite
def v19_crafted(draw):
    units = []
    for _ in range(draw(st.integers(1, 4))):
        openings = "".join(f"[{draw(v19_crafted_name)}]\n" for _ in range(draw(st.integers(0, 2))))
        units.append(openings + f"[{draw(v19_crafted_name)}]\n[TABLE]\n[COLUMN INDICATION]\nc\n"
                     "[END OF COLUMN INDICATION]\n[DATA]\nd\n[END OF DATA]\n[END OF TABLE]\n"
                     f"[END OF {draw(v19_crafted_name)}]\n")
    return breaks("".join(units), draw(line_breaks))


@SETTINGS
@given(v19_crafted())
def test_v19_tables_match_reference_on_crafted_openings(text):
    assert outcome(palora._ParserV19._parse_tables, text, False) == outcome(ref.parse_tables, text, False)


# the shapes the search for slow files generates (tests/palora/test_parser_work.py), small
@SETTINGS
@given(shapes.v19_shape, st.integers(1, 60), line_breaks)
def test_v19_tables_match_reference_on_generated_shapes(units, span, style):
    text = breaks(shapes.build(units, span), style)
    assert outcome(palora._ParserV19._parse_tables, text, False) == outcome(ref.parse_tables, text, False)


# ------------------------------------------------------------------ v17 tension results

space = st.sampled_from([" ", "  ", "\t", "   "] * 6 + [" \n ", "\n  ", "\x0b", " \x1c "])
number = st.sampled_from(["1", "2", "3", "4"] * 4 + ["0", "12", "\u0661", "99"])


@st.composite
def v17_table(draw):
    lines = []
    if draw(st.booleans()):
        lines.append(draw(st.sampled_from(["CPT-01", "CPT 02", "[CPT]", " "])))
    lines.append(draw(st.sampled_from(["Pile type A", "Type B", "CPT-01", "[S]"])))
    lines.append(draw(space) + "PILE GROUP " + draw(number))
    piles = draw(st.lists(st.tuples(space, number).map("".join), max_size=3))
    lines.append(draw(space) + str(len(piles)) + " : Number of piles in group")
    lines.extend(piles)
    lines.append(draw(space) + "2 : Number of data rows")
    columns = draw(st.sampled_from(["Z Qc Fs", "Depth\tQ Fs", " x  y\x1cz ", "A B"]))
    lines.append(columns)
    width = draw(st.integers(0, 4)) if draw(st.integers(0, 5)) == 5 else len(columns.split())
    value = st.sampled_from(["1", "0.5", "1e2", "-3", "a", "7"] * 3 + ["\u0661", "x\x85y"])
    separator = st.sampled_from([" ", "  ", "\t", " \xa0"])
    lines.extend(draw(st.lists(st.builds(lambda values, sep: sep.join(values) or " ",
                                         st.lists(value, min_size=width, max_size=width), separator),
                               min_size=1, max_size=3)))
    lines.append("")
    if draw(st.booleans()):
        lines += [draw(st.sampled_from(["extra", "1 2 3"])), ""]
    if draw(st.integers(0, 14)) == 14:  # a damaged table
        del lines[draw(st.integers(0, len(lines) - 1))]
    return "\n".join(lines) + "\n"


section_name = st.sampled_from(["RESULTS", "SECTION B", "S]", "CPT-01", "\U0001f600"])


@st.composite
def v17_section(draw):
    name = draw(section_name)
    tables = "".join(draw(st.lists(v17_table(), min_size=1, max_size=3)))
    closing = draw(section_name) if draw(st.integers(0, 4)) == 4 else name
    tail = draw(st.sampled_from(["", "]", " rest", "\n", "\n", "\n"]))
    return f"[{name}]\n{tables}[END OF {closing}]{tail}"


v17_fragments = st.sampled_from([
    "[RESULTS]\n", "[END OF RESULTS]", "\n", "\r\n", "Type A\n", "  PILE GROUP 1\n", "  PILE GROUP 2\n",
    "  1 : Number of piles in group\n", "   7\n", "  2 : Number of data rows\n", "A B\n", "1 2\n", " ", "\t",
    "extra\n", "[CALCULATION PARAMETERS TENSION PILES]\n", "[END OF CALCULATION PARAMETERS TENSION PILES]\n",
])


@st.composite
def v17_dump(draw):
    parts = []
    if draw(st.booleans()):
        parts.append("[CALCULATION PARAMETERS TENSION PILES]\n1.2 : GammaST\n"
                     "[END OF CALCULATION PARAMETERS TENSION PILES]\n")
    for _ in range(draw(st.integers(1, 3))):
        parts.append(draw(st.one_of(v17_section(), v17_section(), v17_section(),
                                    st.lists(v17_fragments, max_size=8).map("".join))))
        parts.append(draw(st.sampled_from(["\n", "\n\n", "\nfree text\n"])))
    return breaks("".join(parts), draw(line_breaks))


def native_tension(raw, as_pandas):
    parser = palora._PreliminaryTensionParserV17.__new__(palora._PreliminaryTensionParserV17, None)
    parser._raw_results = raw
    return parser.results(as_pandas)


@SETTINGS
@given(v17_dump(), st.booleans())
def test_v17_tension_results_match_reference(raw, as_pandas):
    assert outcome(native_tension, raw, as_pandas) == outcome(ref.tension_results, raw, as_pandas)


@SETTINGS
@given(st.lists(v17_fragments, max_size=30).map("".join))
def test_v17_tension_results_match_reference_on_fragment_soup(raw):
    assert outcome(native_tension, raw, False) == outcome(ref.tension_results, raw, False)


# tables whose first lines open or close sections of several names, with
# closings of those names before, between and after them (searches that fail,
# searches of one name after another's, closings reached or not)
v17_crafted_line = st.sampled_from(["[A]", "[B]", "[END OF A]", "[END OF B]"] * 3
                                   + ["[END OF A]]", "[]]", "[END OF ]]]", "x", "[A]]"])


@st.composite
def v17_crafted(draw):
    lines = draw(st.lists(v17_crafted_line, max_size=2))
    for _ in range(draw(st.integers(1, 4))):
        if draw(st.booleans()):
            lines.append(draw(v17_crafted_line))
        lines += [draw(v17_crafted_line), "    PILE GROUP 1", "    1 : Number of piles in group", "      1",
                  "    1 : Number of data rows", "Z Q", "1 2", ""]
        if draw(st.booleans()):
            lines += [draw(v17_crafted_line), ""]
    lines += draw(st.lists(v17_crafted_line, max_size=3))
    return breaks("\n".join(lines) + draw(st.sampled_from(["", "\n"])), draw(line_breaks))


@SETTINGS
@given(v17_crafted())
def test_v17_tension_results_match_reference_on_crafted_sections(raw):
    assert outcome(native_tension, raw, False) == outcome(ref.tension_results, raw, False)


# the line breaks are found a machine word at a time: sections at every offset from a word's start,
# after bytes one bit away from LF's and characters that only splitlines() reads as breaks
@SETTINGS
@given(v17_crafted(), st.text("\x8a\x0b\x1c\x0e\xe9 ", max_size=9), st.sampled_from(["", "\n", "\n\n\n"]))
def test_v17_tension_results_match_reference_at_any_offset(raw, lead, gap):
    raw = lead + "\n" + raw.replace("\n\n", "\n" + gap + "\n")
    assert outcome(native_tension, raw, False) == outcome(ref.tension_results, raw, False)


# the shapes the search for slow files generates (tests/palora/test_parser_work.py), small
@SETTINGS
@given(shapes.v17_shape, st.integers(1, 150), line_breaks)
def test_v17_tension_results_match_reference_on_generated_shapes(units, span, style):
    raw = breaks(shapes.build(units, span), style)
    assert outcome(native_tension, raw, False) == outcome(ref.tension_results, raw, False)


# ------------------------------------------------------------------ selection and parameters

header_line = st.sampled_from([
    "[VERSION EXTERNALS]", "Quennik.dll=19.1.2", "Quennik.dll=17", "QuennikXdll=17.3", "Quennik.dll=18.2",
    "[END OF VERSION EXTERNALS]", "[MODEL]", "1 : Model = Tension Piles", "0 : Model = Bearing Piles",
    "2 : Model = Other", "1 : Model = \U0001f600", "[END OF MODEL]", "[CALCULATIONTYPE]", "   0 : Main calculationtype",
    "   1 : Main calculationtype = ", "\t2 : Main calculationtype", "   1 : Sub calculationtype = ",
    "  0 : Sub calculationtype", "", "  ", "[END OF CALCULATIONTYPE]", "[END OF INPUT DATA]", "[DUMPFILE OUTPUT]",
    "[DUMPFILE]", "[END OF DUMPFILE]", "[END OF DUMPFILE OUTPUT]", "x", "[CALCULATION PARAMETERS TENSION PILES]",
    "1.2 : GammaST", "0.9 : Xi : Y", "[END OF CALCULATION PARAMETERS TENSION PILES]",
    "[CALCULATION PARAMETERS BEARING PILES EC 7]", "Ksi3 = 1.39", "Ksi4 = 1.3", "Flag = 1",
    "[CALCULATION PARAMETERS BEARING PILES EC 7 ]", "1.39", "1", " 1",
    "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]",
])

WELL_FORMED = ["[VERSION EXTERNALS]", "Quennik.dll=19.1.2", "[END OF VERSION EXTERNALS]", "[MODEL]",
               "1 : Model = Tension Piles", "[END OF MODEL]", "[CALCULATIONTYPE]", "   0 : Main calculationtype",
               "   1 : Sub calculationtype", "[END OF CALCULATIONTYPE]", "[END OF INPUT DATA]", "[DUMPFILE OUTPUT]",
               "x", "[END OF DUMPFILE OUTPUT]"]


@st.composite
def output_file(draw):
    lines = list(WELL_FORMED)
    lines[1] = "Quennik.dll=" + draw(st.sampled_from(["19.1.2", "17.0", "17", "19", "18.2", "17.5.6.7", "x.19"]))
    lines[4] = draw(st.sampled_from(["0", "1", "2"])) + " : Model = " + draw(st.sampled_from(["Bearing", "Tension"]))
    lines[7] = draw(st.sampled_from([" ", "\t", "\n ", "   "])) + draw(st.sampled_from("0123")) + \
        " : Main calculationtype" + draw(st.sampled_from(["", " = "]))
    lines[11] = draw(st.sampled_from(["[DUMPFILE OUTPUT]", "[DUMPFILE]"]))
    lines[13] = draw(st.sampled_from(["[END OF DUMPFILE OUTPUT]", "[END OF DUMPFILE]"]))
    for _ in range(draw(st.integers(0, 3))):
        k = draw(st.integers(0, len(lines)))
        if draw(st.booleans()) and lines:
            lines[min(k, len(lines) - 1)] = draw(header_line)
        else:
            lines.insert(k, draw(header_line))
    return breaks("\n".join(lines), draw(line_breaks))


def native_selection(text):
    parser = palora.OutputFileParser(io.StringIO(text))
    return type(parser).__name__, parser.raw_results


def reference_selection(text):
    name = ref.select(text)
    if name in ("_VerificationParserV17", "_PreliminaryBearingParserV19"):
        return palora_constructor_message(name)
    return name, ref.raw_results(text)


def palora_constructor_message(name):
    raise ref.ReferenceParsingError({
        "_VerificationParserV17": "Parser for calculation type 'Verification' is not (yet) implemented for version v17.",
        "_PreliminaryBearingParserV19": "Parser for model type 'Bearing Piles', calculation type 'Preliminary Design' "
                                        "is not (yet)implemented for version v19.",
    }[name])


@SETTINGS
@given(output_file())
def test_selection_and_section_match_reference(text):
    assert outcome(native_selection, text) == outcome(reference_selection, text)


PARAMETERS = [
    ("_PreliminaryBearingParserV17", ref.bearing_v17_parameters),
    ("_PreliminaryTensionParserV17", ref.tension_parameters),
    ("_VerificationParserV19", ref.verification_v19_parameters),
]


@pytest.mark.parametrize("name, reference", PARAMETERS)
@SETTINGS
@given(lines=st.lists(header_line, max_size=10), style=line_breaks)
def test_calculation_parameters_match_reference(name, reference, lines, style):
    raw = breaks("\n".join(lines), style)
    cls = getattr(palora, name)
    parser = cls.__new__(cls, None)
    parser._raw_results = raw
    assert outcome(lambda: parser.calculation_parameters) == outcome(reference, raw)
