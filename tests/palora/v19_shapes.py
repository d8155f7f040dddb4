"""Shapes of v19 dump sections, for the tests that search for files the table matcher reads slowly
or wrongly: openings, names, nesting, tables, closings and fillers, each unit of a shape written
once or repeated with the size of the file."""
from hypothesis import strategies as st

TABLE = "[TABLE]\n[COLUMN INDICATION]\nc\n[END OF COLUMN INDICATION]\n[DATA]\nd"
CLOSING = "\n[END OF DATA]\n[END OF TABLE]\n[END OF "

# names that hold line breaks and brackets, and what the openings and closings around them share
name = st.sampled_from(["A", "T", "", "[A", "A]", "A]\n[A", "A]\n[T", "A]\n[A]\n[T", "[", "]", "A\n", "é",
                        "\U0001f600"])
part = st.one_of(
    name.map(lambda n: f"[{n}]\n"),  # an opening
    name.map(lambda n: f"[{n}]\n{TABLE}"),  # a table up to its data
    st.tuples(name, st.sampled_from(["", "\n", "[A]\n", "[A]", "[A]\n[A]", "x\n"]))
      .map(lambda p: f"{CLOSING}{p[0]}]{p[1]}"),  # a closing, and how the text goes on after it
    st.sampled_from(["x" * 40 + "\n", "[" * 30, "]\n", "[[]\n", "\n", "[A", "]\n[TABLE]\n", "[END OF A]\n"]),
)
# units of one to three parts, each written once (False) or repeated with the size (True)
shape = st.lists(st.tuples(st.lists(part, min_size=1, max_size=3).map("".join), st.booleans()),
                 min_size=1, max_size=5)

# the shapes that once took time and memory quadratic in their size
NESTED_SAME_WAY = [("[A]\n", True), (f"[T]\n{TABLE}", False), (f"{CLOSING}A]\n[A]", True), ("\n", False)]
NAMES_BEYOND_CLOSINGS = [("[A]\n", True), ("x" * 63 + "\n", True), (f"[T]\n{TABLE}", False),
                         (f"{CLOSING}A]\n[A]", True), ("\n", False)]


def build(units, span, scale=1):
    """The text of a shape: each repeated unit takes about `span` characters, times `scale`."""
    return "".join(unit * (max(1, span // len(unit)) * scale if repeated else 1) for unit, repeated in units)
