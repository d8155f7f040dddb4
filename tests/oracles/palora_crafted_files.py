"""Output-file sections crafted against the parsers' matching, at any size.

Each gives the right result only when it is read to the end (all of them are
empty), and each once took time quadratic in its size (the v19 ones nested the
same way memory too). The benchmark times them, the reliability suite parses
them large under its watchdog, the differential tests compare them small
against the plain formulation.
"""

# a v17 table whose CPT-name and pile-type lines both look like a section opening
V17_TABLE = ("[A]\n[A]\n    PILE GROUP 1\n    1 : Number of piles in group\n      1\n"
             "    1 : Number of data rows\nZ Q\n1 2\n\n")

# a v19 opening "[A]" before a table of another name, then a closing "[END OF A]"
V19_UNIT = ("[A]\n[T]\n[TABLE]\n[COLUMN INDICATION]\nc\n[END OF COLUMN INDICATION]\n[DATA]\nd\n"
            "[END OF DATA]\n[END OF TABLE]\n[END OF A]\n")


def _count(size, unit):
    return max(1, size // len(unit))


def v17_bracket_line(size):
    """One tension dump-section line of a closing's start and closing brackets."""
    return "[END OF " + "]" * max(1, size - 8)


def v17_openings(size):
    """Tables whose first two lines open a section, a line that does not close, then the closing."""
    return V17_TABLE * _count(size, V17_TABLE) + "no closing here\n[END OF A]\n"


def v17_openings_reaching_a_closing(size):
    """As v17_openings, with a closing of another name at the end of the tables: every search runs."""
    return "[B]\nx\n" + V17_TABLE * _count(size, V17_TABLE) + "[END OF B]\nno closing here\n[END OF A]\n"


def v17_openings_named_apart(size):
    """As v17_openings_reaching_a_closing, each table's first line opening a section of its own name, every
    one of them closed after the tables."""
    count = max(1, size // (len(V17_TABLE) + 24))
    tables = "".join(V17_TABLE.replace("[A]", f"[A{k:06d}]", 1) for k in range(count))
    closings = "".join(f"[END OF A{k:06d}]\n" for k in range(count))
    return "[B]\nx\n" + tables + "[END OF B]\nno closing here\n" + closings


def v19_openings(size):
    """Openings "[A]" each before a table of another name and followed by a closing "[END OF A]"."""
    return V19_UNIT * _count(size, V19_UNIT)


def v19_openings_named_apart(size):
    """As v19_openings, the tables named apart (T000 to T999)."""
    return "".join(V19_UNIT.replace("[T]", f"[T{k % 1000:03d}]") for k in range(_count(size, V19_UNIT)))


# a table named "T" up to its data, without the closing lines
V19_TABLE = "[T]\n[TABLE]\n[COLUMN INDICATION]\nc\n[END OF COLUMN INDICATION]\n[DATA]\nd"


def v19_openings_nested(size):
    """Openings "[A]" one after another before a single table, then closings "[END OF A]" of its data."""
    closing = "\n[END OF DATA]\n[END OF TABLE]\n[END OF A]"
    return "[A]\n" * max(1, size // 8) + V19_TABLE + closing * max(1, size // (2 * len(closing))) + "\n"


def v19_openings_nested_same_way(size):
    """As v19_openings_nested, each closing followed by an opening "[A]" as the openings are: every
    opening's name goes on past its first line break the way some closing does."""
    closing = "\n[END OF DATA]\n[END OF TABLE]\n[END OF A]\n[A]"
    return "[A]\n" * max(1, size // 8) + V19_TABLE + closing * max(1, size // (2 * len(closing))) + "\n"


def v19_openings_nested_beyond_closings(size):
    """As v19_openings_nested_same_way, with lines between the openings and the table longer than all
    the closings: every name is longer than the text after any closing."""
    closing = "\n[END OF DATA]\n[END OF TABLE]\n[END OF A]\n[A]"
    filler = ("x" * 63 + "\n") * max(1, int(size * 0.36) // 64)
    return ("[A]\n" * max(1, int(size * 0.30) // 4) + filler + V19_TABLE
            + closing * max(1, int(size * 0.34) // len(closing)) + "\n")


V17_SHAPES = {"v17 bracket line": v17_bracket_line, "v17 openings": v17_openings,
              "v17 openings, searches run": v17_openings_reaching_a_closing,
              "v17 openings, names apart": v17_openings_named_apart}
V19_SHAPES = {"v19 openings": v19_openings, "v19 openings, tables named apart": v19_openings_named_apart,
              "v19 openings nested in one name": v19_openings_nested,
              "v19 nested, closings go on the same way": v19_openings_nested_same_way,
              "v19 nested, same way, names beyond closings": v19_openings_nested_beyond_closings}
