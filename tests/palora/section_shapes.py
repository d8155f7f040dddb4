"""Shapes of dump sections, for the tests that search for files the matchers read slowly or wrongly:
openings, names, nesting, tables, closings and fillers, each unit of a shape written once or
repeated with the size of the file."""
from hypothesis import strategies as st

TABLE = "[TABLE]\n[COLUMN INDICATION]\nc\n[END OF COLUMN INDICATION]\n[DATA]\nd"
CLOSING = "\n[END OF DATA]\n[END OF TABLE]\n[END OF "

# names that hold line breaks and brackets, and what the openings and closings around them share
name = st.sampled_from(["A", "T", "", "[A", "A]", "A]\n[A", "A]\n[T", "A]\n[A]\n[T", "[", "]", "A\n", "é",
                        "\U0001f600"])
v19_part = st.one_of(
    name.map(lambda n: f"[{n}]\n"),  # an opening
    name.map(lambda n: f"[{n}]\n{TABLE}"),  # a table up to its data
    st.tuples(name, st.sampled_from(["", "\n", "[A]\n", "[A]", "[A]\n[A]", "x\n"]))
      .map(lambda p: f"{CLOSING}{p[0]}]{p[1]}"),  # a closing, and how the text goes on after it
    st.sampled_from(["x" * 40 + "\n", "[" * 30, "]\n", "[[]\n", "\n", "[A", "]\n[TABLE]\n", "[END OF A]\n"]),
)


def shapes_of(part):
    """Units of one to three parts, each written once (False) or repeated with the size (True)."""
    return st.lists(st.tuples(st.lists(part, min_size=1, max_size=3).map("".join), st.booleans()),
                    min_size=1, max_size=5)


v19_shape = shapes_of(v19_part)

# v17 tension sections: tables whose first lines (a CPT name, a pile type) may open or close
# sections, openings and closings of those names around them
v17_line = st.sampled_from(["[A]", "[A]", "[B]", "[A]]", "[END OF A]", "[END OF A]", "[END OF B]", "[END OF A]]",
                            "[END OF ]]]", "x", "Type A"])
v17_table = st.builds(
    lambda cpt, pile, extra: (f"{cpt}\n" if cpt else "") + f"{pile}\n    PILE GROUP 1\n"
    "    1 : Number of piles in group\n      1\n    1 : Number of data rows\nZ Q\n1 2\n\n" + extra,
    st.one_of(st.none(), v17_line), v17_line, st.sampled_from(["", "extra\n\n", "[END OF A]\n\n"]))
v17_part = st.one_of(v17_table, v17_line.map(lambda line: line + "\n"),
                     st.sampled_from(["no closing here\n", "\n", "  \n", "[END OF " + "]" * 30 + "\n"]))
v17_shape = shapes_of(v17_part)

# the v17 shape that once took time quadratic in its size: tables opening sections, closing unreachable
V17_OPENINGS = [("[A]\n[A]\n    PILE GROUP 1\n    1 : Number of piles in group\n      1\n    1 : Number of data rows\n"
                 "Z Q\n1 2\n\n", True), ("no closing here\n[END OF A]\n", False)]

# the v19 shapes that once took time and memory quadratic in their size
NESTED_SAME_WAY = [("[A]\n", True), (f"[T]\n{TABLE}", False), (f"{CLOSING}A]\n[A]", True), ("\n", False)]
NAMES_BEYOND_CLOSINGS = [("[A]\n", True), ("x" * 63 + "\n", True), (f"[T]\n{TABLE}", False),
                         (f"{CLOSING}A]\n[A]", True), ("\n", False)]


def build(units, span, scale=1):
    """The text of a shape: each repeated unit takes about `span` characters, times `scale`."""
    return "".join(unit * (max(1, span // len(unit)) * scale if repeated else 1) for unit, repeated in units)
