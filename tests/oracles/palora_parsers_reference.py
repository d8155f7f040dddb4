"""Plain-Python formulation of the Palora output-file parsers.

The steps are those of the parser classes, written with `re`, `shlex`,
`str.splitlines` and `str.split`, including the mended behaviour: line breaks
are read as LF (CR LF and lone CR alike), a table that closes a v19 section is
read, and pile groups are kept at their own position. The tests compare the
native parser against it; the benchmark measures it.
"""

import re
import shlex

import pandas as pd

BR = r"(?:\r\n|\n|\r)"
VERSION = re.compile(r"\[VERSION EXTERNALS\]" + BR + r"Quennik.dll=(?P<version>.*)" + BR + r"\[END OF VERSION EXTERNALS\]")
MODEL = re.compile(r"\[MODEL\]" + BR + r"(?P<model_type>\d) : Model = (?P<model_type_name>.*)" + BR + r"\[END OF MODEL\]")
CALCULATION_TYPE = re.compile(
    r"\[CALCULATIONTYPE\]" + BR + r"\s+(?P<main_calculation_type>\d) : Main calculationtype( = )?" + BR
    + r"\s+(?P<sub_calculation_type>\d) : Sub calculationtype( = )?" + BR + r"\[END OF CALCULATIONTYPE\]"
)
OUTPUT = re.compile(
    r"\[END OF INPUT DATA\]" + BR + r"\[DUMPFILE( OUTPUT)?\]" + BR + r"(?P<data>.*?)" + BR
    + r"\[END OF DUMPFILE( OUTPUT)?\]",
    re.DOTALL,
)
DATAFRAME = re.compile(
    r"\[(?P<name>.*?)\]" + BR + r"\[TABLE\]" + BR + r"\[COLUMN INDICATION\]" + BR + r"(?P<columns>.*?)" + BR
    + r"\[END OF COLUMN INDICATION\]" + BR + r"\[DATA\]" + BR + r"(?P<data>.*?)" + BR + r"\[END OF DATA\]" + BR
    + r"\[END OF TABLE\]" + BR + r"\[END OF (?P=name)\]" + BR,
    re.DOTALL,
)
BEARING_V17 = re.compile(
    r"\[CALCULATION PARAMETERS BEARING PILES EC 7 \]" + BR + r"(?P<data>.*?)" + BR
    + r"\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\]",
    re.DOTALL,
)
TENSION_DATA = re.compile(
    r"(^(?P<cpt_name>(.+))" + BR + r")?^(?P<pile_type>(.+))" + BR + r"^\s+PILE GROUP (?P<pile_group>\d+)" + BR
    + r"^\s+\d+ : Number of piles in group" + BR + r"^(?P<piles>(^\s+\d+" + BR + r")*)^\s+\d+ : Number of data rows"
    + BR + r"^(?P<columns>(.+))" + BR + r"(?P<frame>(^(.+)" + BR + r")+)^" + BR + r"(^(?P<extra_data>(.+))" + BR
    + BR + r")?",
    re.MULTILINE,
)
RESULTS = re.compile(
    r"^\[(?P<name>.+)\]" + BR + r"(?P<data>(" + TENSION_DATA.pattern + r")+)^\[END OF (?P=name)\]", re.MULTILINE
)
TENSION_PARAMETERS = re.compile(
    r"\[CALCULATION PARAMETERS TENSION PILES\]" + BR + r"(?P<data>.*?)" + BR
    + r"\[END OF CALCULATION PARAMETERS TENSION PILES\]",
    re.DOTALL,
)
BEARING_V19 = re.compile(
    r"\[CALCULATION PARAMETERS BEARING PILES EC 7\]" + BR + r"(?P<data>.*?)" + BR
    + r"\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\]",
    re.DOTALL,
)

# larger pile-group numbers are appended like numbers below 1
LAST_PLACED_GROUP = 100000

CLASSES = {
    ("17", True, None): "_VerificationParserV17",
    ("17", False, "0"): "_PreliminaryBearingParserV17",
    ("17", False, "1"): "_PreliminaryTensionParserV17",
    ("19", True, None): "_VerificationParserV19",
    ("19", False, "0"): "_PreliminaryBearingParserV19",
    ("19", False, "1"): "_PreliminaryTensionParserV19",
}


class ReferenceParsingError(Exception):
    pass


def normalize(text):
    return text.replace("\r\n", "\n").replace("\r", "\n")


def _to_numeric(x):
    try:
        return pd.to_numeric(x)
    except Exception:
        return x


def select(text):
    """The name of the parser class chosen for a file; raises ReferenceParsingError."""
    text = normalize(text)
    version = VERSION.search(text)
    if not version:
        raise ReferenceParsingError("Could not extract version number ([VERSION EXTERNALS]) from the output file.")
    model = MODEL.search(text)
    if not model:
        raise ReferenceParsingError("Could not extract model-type ([MODEL]) from the output file.")
    calculation = CALCULATION_TYPE.search(text)
    if not calculation:
        raise ReferenceParsingError("Could not extract calculation-type ([CALCULATIONTYPE]) from the output file.")
    major = version.group("version").split(".")[0]
    model_type = model.group("model_type")
    verification = calculation.group("main_calculation_type") == "1"
    name = CLASSES.get((major, verification, None if verification else model_type))
    if name is None:
        raise ReferenceParsingError(
            f"Parser for model type '{model_type}: {model.group('model_type_name')}' "
            f"is not (yet) implemented for version {major}."
        )
    return name


def raw_results(text):
    """The dump-file section as it stands in the file."""
    if "\r" not in text:
        match = OUTPUT.search(text)
        if not match:
            raise ReferenceParsingError("Could not extract output ([DUMPFILE OUTPUT]) from the output file.")
        return match.group("data")
    # match on the LF text, cut from the file: position k of the LF text is raw[where[k]]
    where, i = [], 0
    while i < len(text):
        where.append(i)
        i += 2 if text.startswith("\r\n", i) else 1
    where.append(len(text))
    match = OUTPUT.search(normalize(text))
    if not match:
        raise ReferenceParsingError("Could not extract output ([DUMPFILE OUTPUT]) from the output file.")
    return text[where[match.start("data")]:where[match.end("data")]]


def _parameter_block(pattern, raw, form):
    match = pattern.search(normalize(raw))
    if not match:
        raise ReferenceParsingError(f"Could not extract calculation parameters ({form}) from the output file.")
    return match.group("data")


def bearing_v17_parameters(raw):
    data = _parameter_block(BEARING_V17, raw, "[CALCULATION PARAMETERS BEARING PILES EC 7 ]")
    ksi3, ksi4, gamma_b, gamma_s, is_ksi3 = data.splitlines()
    return {"Ksi3Used": float(ksi3), "Ksi4Used": float(ksi4), "GammaBUsed": float(gamma_b),
            "GammaSUsed": float(gamma_s), "IsKsi3Used": is_ksi3 == "1"}


def tension_parameters(raw):
    parameters = {}
    for line in _parameter_block(TENSION_PARAMETERS, raw, "[CALCULATION PARAMETERS TENSION PILES]").splitlines():
        value, key = line.split(" : ")
        parameters[key] = float(value)
    return parameters


def verification_v19_parameters(raw):
    data = _parameter_block(BEARING_V19, raw, "[CALCULATION PARAMETERS BEARING PILES EC 7]")
    pairs = [line.split(" = ") for line in data.splitlines()]
    (k1, v1), (k2, v2), (k3, v3), (k4, v4), (k5, v5) = pairs
    return {k1: float(v1), k2: float(v2), k3: float(v3), k4: float(v4), k5: v5 == "1"}


def parse_tables(string, as_pandas=True):
    tables = {}
    for table in DATAFRAME.finditer(normalize(string) + "\n"):
        data = [shlex.split(line, posix=False) for line in table.group("data").splitlines()]
        df_ = pd.DataFrame(data, columns=table.group("columns").splitlines()).apply(_to_numeric)
        tables[table.group("name")] = df_ if as_pandas else df_.to_dict()
    return tables


def tension_results(raw, as_pandas=True):
    results = {"pile_groups": [], "data": {}}
    data_string = TENSION_PARAMETERS.sub("", normalize(raw))
    for result in RESULTS.finditer(data_string):
        table_results = {}
        for table in TENSION_DATA.finditer(result.group("data")):
            piles = [int(pile) for pile in table.group("piles").splitlines()]
            number = int(table.group("pile_group"))
            groups = results["pile_groups"]
            if 1 <= number <= LAST_PLACED_GROUP:
                if number - 1 < len(groups):
                    groups[number - 1] = piles
                else:
                    groups.extend([] for _ in range(number - 1 - len(groups)))
                    groups.append(piles)
            else:
                groups.append(piles)
            data = [line.split() for line in table.group("frame").splitlines()]
            df_ = pd.DataFrame(data, columns=table.group("columns").split()).apply(_to_numeric)
            df = df_ if as_pandas else df_.to_dict()
            cpt_name = table.group("cpt_name")
            cpt_results = table_results.setdefault(cpt_name, {}) if cpt_name else table_results
            cpt_results.setdefault(table.group("pile_type"), []).append(df)
        if table_results:
            results["data"][result.group("name")] = table_results
    return results
