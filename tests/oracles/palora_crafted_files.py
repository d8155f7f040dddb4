"""Output-file sections crafted against the parsers' matching, at any size.

Each gives the right result only when it is read to the end (all of them are
empty), and each once took time quadratic in its size (the v19 ones nested the
same way memory too), memory far beyond the text (the v17 lines) or time
several times the plain formulation's (the v19 tokens). The benchmark times them, the reliability suite parses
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


def v17_empty_lines(size):
    """One opening "[A]", then empty lines, then its closing: a line apiece for every character."""
    return "[A]\n" + "\n" * max(1, size - 15) + "[END OF A]\n"


def v17_openings_alone(size):
    """Openings "[A]" each followed by one line, then a closing: no tables anywhere."""
    return "[A]\nx\n" * _count(size, "[A]\nx\n") + "[END OF A]\n"


def v17_one_character_lines(size):
    """One opening "[A]", then lines of a single character, then its closing."""
    return "[A]\n" + "x\n" * max(1, (size - 15) // 2) + "[END OF A]\n"


def v17_distinct_names(size):
    """Openings of distinct 16-character names, each once, then the closing of the first."""
    count = max(1, size // 19)
    return "".join(f"[{k * 2654435761 % 2**64:016x}]\n" for k in range(count)) + f"[END OF {0:016x}]\n"


# the tail of a v19 section: a table, the closing of "A", and a piece no name goes on with
V19_TAIL = V19_TABLE + "\n[END OF DATA]\n[END OF TABLE]\n[END OF A]\nz]\n"


def _v19_tokens(tokens):
    """An opening "[A]" whose name runs through the tokens (each ended by "]\\n") to a table, and a
    closing of "A" that goes on otherwise: the name's tokens have to be compared with the closing's."""
    return "[A]\n" + "]\n".join(tokens) + "]\n" + V19_TAIL


def v19_distinct_tokens(size):
    """Distinct short tokens (numbers in base 36)."""
    digits = "0123456789abcdefghijklmnopqrstuvwxyz"

    def base36(k):
        out = ""
        while True:
            k, d = divmod(k, 36)
            out = digits[d] + out
            if not k:
                return out
    return _v19_tokens(base36(k) for k in range(max(1, size // 5)))


def v19_tokens_repeated_after_closing(size):
    """As v19_distinct_tokens, the closing followed by the name's tokens but for the last: the name and
    the closing agree on all but one token."""
    tokens = [f"{k:x}" for k in range(max(2, size // 14))]
    return "[A]\n" + "]\n".join(tokens) + "]\n" + V19_TAIL[:-3] + "]\n".join(tokens[:-1]) + "]\nz]\n"


def v19_wide_character_tokens(size):
    """Tokens of one character each, outside the basic plane (a text of 4 bytes a character)."""
    return _v19_tokens(chr(0x10000 + k % 0xF0000) for k in range(max(1, size // 3)))


def v19_fibonacci_tokens(size):
    """Tokens "a" and "b" in the order of the Fibonacci word: long repeats everywhere."""
    a, b = "a", "ab"
    while len(b) < size // 3:
        a, b = b, b + a
    return _v19_tokens(b[:max(1, size // 3)])


def v19_de_bruijn_tokens(size):
    """Tokens over 16 letters in the order of a de Bruijn sequence: every run of a few tokens once."""
    k, n, a, out = 16, 6, [0] * 7, []

    def walk(t, p):  # the standard recursive construction, cut at the length wanted
        if len(out) >= size // 3:
            return
        if t > n:
            if n % p == 0:
                out.extend(a[1:p + 1])
            return
        a[t] = a[t - p]
        walk(t + 1, p)
        for j in range(a[t - p] + 1, k):
            a[t] = j
            walk(t + 1, t)
    walk(1, 1)
    return _v19_tokens("abcdefghijklmnop"[x] for x in out[:max(1, size // 3)])


V17_SHAPES = {"v17 bracket line": v17_bracket_line, "v17 openings": v17_openings,
              "v17 openings, searches run": v17_openings_reaching_a_closing,
              "v17 openings, names apart": v17_openings_named_apart, "v17 empty lines": v17_empty_lines,
              "v17 openings alone": v17_openings_alone, "v17 one-character lines": v17_one_character_lines,
              "v17 distinct names": v17_distinct_names}
V19_SHAPES = {"v19 openings": v19_openings, "v19 openings, tables named apart": v19_openings_named_apart,
              "v19 openings nested in one name": v19_openings_nested,
              "v19 nested, closings go on the same way": v19_openings_nested_same_way,
              "v19 nested, same way, names beyond closings": v19_openings_nested_beyond_closings,
              "v19 distinct tokens": v19_distinct_tokens,
              "v19 tokens repeated after the closing": v19_tokens_repeated_after_closing,
              "v19 wide-character tokens": v19_wide_character_tokens,
              "v19 Fibonacci tokens": v19_fibonacci_tokens, "v19 de Bruijn tokens": v19_de_bruijn_tokens}
