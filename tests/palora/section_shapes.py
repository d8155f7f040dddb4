"""Shapes of dump sections, for the tests that search for files the matchers read slowly or wrongly:
openings, names, nesting, tables, closings and fillers, each unit of a shape written once or
repeated with the size of the file. A unit may also be `Colliding`: written with a new name at
each repetition, the names chosen to share one bucket in an unseeded `std::hash` table."""
import dataclasses

from hypothesis import strategies as st

from tests.oracles import fixed_hash

# names drawn for each code unit width and library, and used in turn (more are not needed: a
# repeated unit takes a few thousand characters)
POOL = 512


@dataclasses.dataclass(frozen=True)
class Colliding:
    """A unit whose "{0}"s hold one name in each repetition; the names of the repetitions differ
    and collide, in code units of `size` bytes."""
    template: str
    size: int

    def names(self, library):
        # 4-byte code units are solved for libstdc++ alone
        return fixed_hash.colliding_names(POOL, self.size, library if self.size < 4 else "libstdc++")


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


def shapes_of(part, colliding):
    """Units of one to three parts, or one colliding unit, each written once (False) or repeated
    with the size (True)."""
    parts = st.lists(part, min_size=1, max_size=3).map("".join)
    # one unit in four colliding, so that the parts keep most of the search
    unit = st.one_of(parts, parts, parts, st.builds(Colliding, colliding, st.sampled_from([1, 2, 4])))
    return st.lists(st.tuples(unit, st.booleans()), min_size=1, max_size=5)


# tokens, openings, tables and closings of colliding names
v19_colliding = st.sampled_from(["{0}]\n", "[{0}]\n", f"[{{0}}]\n{TABLE}{CLOSING}{{0}}]\n",
                                 f"[T]\n{TABLE}{CLOSING}{{0}}]\n"])
v19_shape = shapes_of(v19_part, v19_colliding)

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
# openings of colliding names, closed or not, and closings of them
v17_colliding = st.sampled_from(["[{0}]\n", "[{0}]\nx\n[END OF {0}]\n", "[END OF {0}]\n"])
v17_shape = shapes_of(v17_part, v17_colliding)

# the v17 shape that once took time quadratic in its size: tables opening sections, closing unreachable
V17_OPENINGS = [("[A]\n[A]\n    PILE GROUP 1\n    1 : Number of piles in group\n      1\n    1 : Number of data rows\n"
                 "Z Q\n1 2\n\n", True), ("no closing here\n[END OF A]\n", False)]

# the v19 shapes that once took time and memory quadratic in their size
NESTED_SAME_WAY = [("[A]\n", True), (f"[T]\n{TABLE}", False), (f"{CLOSING}A]\n[A]", True), ("\n", False)]
NAMES_BEYOND_CLOSINGS = [("[A]\n", True), ("x" * 63 + "\n", True), (f"[T]\n{TABLE}", False),
                         (f"{CLOSING}A]\n[A]", True), ("\n", False)]


# a dump section of distinct names that all hash alike, alone and as the first half of a file of
# tables; the same as tokens, openings and table names of a v19 text (by code unit width)
V17_COLLIDING = {size: [(Colliding("[{0}]\n", size), True)] for size in (1, 2, 4)}
V17_COLLIDING_THEN_TABLES = {size: [(Colliding("[{0}]\n", size), True), (V17_OPENINGS[0][0], True),
                                    ("[END OF A]\n", False)] for size in (1, 2, 4)}
V19_COLLIDING_TOKENS = {size: [(Colliding("{0}]\n", size), True)] for size in (1, 2, 4)}
V19_COLLIDING_THEN_TABLES = {size: [(Colliding("[{0}]\n", size), True), (f"[T]\n{TABLE}{CLOSING}T]\n", True)]
                             for size in (1, 2, 4)}
V19_COLLIDING_TABLES = {size: [(Colliding(f"[{{0}}]\n{TABLE}{CLOSING}{{0}}]\n", size), True)] for size in (1, 2, 4)}


def build(units, span, scale=1, library="libstdc++"):
    """The text of a shape: each repeated unit takes about `span` characters, times `scale`;
    colliding names are those of `library`."""
    def text(unit, repeated):
        if not isinstance(unit, Colliding):
            return unit * (max(1, span // len(unit)) * scale if repeated else 1)
        names = unit.names(library)
        count = max(1, span // len(unit.template.format(names[0]))) * scale if repeated else 1
        return "".join(unit.template.format(names[k % POOL]) for k in range(count))

    return "".join(text(unit, repeated) for unit, repeated in units)
