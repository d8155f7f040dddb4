"""Hypothesis strategies that mutate well-formed files: text-level edits, line-ending changes,
and structural edits of JSON documents (wrong member types, bad base64, ragged arrays, huge counts)."""

import base64
import copy
import json
import struct

from hypothesis import strategies as st

NASTY_TEXT = ["", " ", "\x00", "nan", "inf", "-", "1e309", "99999999999999999999999", "-0", "'", '"', "'unclosed",
              '"a b', "[", "]", "[END OF DATA]", "[TABLE]", " : ", " = ", "\t", "\r", "\r\n", "\n\n", "é", "\ud800",
              "   PILE GROUP 0", "   PILE GROUP 99999999999999999999", "   -1", "1" * 400, " " * 300, "\x0b\x0c\x1c"]

LINE_ENDINGS = ["\n", "\r\n", "\r"]


def _set_line_endings(text, ending):
    return ending.join(text.split("\n"))


@st.composite
def mutated_text(draw, seeds, max_ops=4):
    """A seed text changed by a few random edits; returns (text, description)."""
    index = draw(st.integers(0, len(seeds) - 1))
    text = seeds[index]
    ops = [f"seed {index}"]
    for _ in range(draw(st.integers(0, max_ops))):
        op = draw(st.sampled_from(["truncate", "delete", "duplicate", "insert", "replace_line", "drop_line",
                                   "dup_line", "swap_lines", "digits", "repeat_block"]))
        n = len(text)
        if op == "truncate" and n:
            cut = draw(st.integers(0, n))
            text = text[:cut]
        elif op == "delete" and n:
            a = draw(st.integers(0, n))
            b = draw(st.integers(a, min(n, a + 40)))
            text = text[:a] + text[b:]
        elif op == "duplicate" and n:
            a = draw(st.integers(0, n))
            b = draw(st.integers(a, min(n, a + 200)))
            text = text[:b] + text[a:b] + text[b:]
        elif op == "insert":
            a = draw(st.integers(0, n))
            piece = draw(st.one_of(st.sampled_from(NASTY_TEXT), st.text(max_size=10)))
            text = text[:a] + piece + text[a:]
        elif op in ("replace_line", "drop_line", "dup_line", "swap_lines"):
            lines = text.split("\n")
            i = draw(st.integers(0, len(lines) - 1))
            if op == "replace_line":
                lines[i] = draw(st.one_of(st.sampled_from(NASTY_TEXT), st.text(max_size=20)))
            elif op == "drop_line":
                del lines[i]
            elif op == "dup_line":
                lines.insert(i, lines[i])
            else:
                j = draw(st.integers(0, len(lines) - 1))
                lines[i], lines[j] = lines[j], lines[i]
            text = "\n".join(lines)
        elif op == "digits":
            digit = draw(st.sampled_from("0123456789"))
            repl = draw(st.sampled_from(["nan", "-", "1e400", "x", "99999999999999999999", "", " ", "00"]))
            text = text.replace(digit, repl, draw(st.integers(1, 3)))
        elif op == "repeat_block" and n:
            a = draw(st.integers(0, n))
            b = draw(st.integers(a, min(n, a + 300)))
            text = text[:b] + text[a:b] * draw(st.integers(2, 50)) + text[b:]
        ops.append(op)
    ending = draw(st.sampled_from(LINE_ENDINGS + ["mixed"]))
    if ending == "mixed":
        lines = text.split("\n")
        text = "".join(line + draw(st.sampled_from(LINE_ENDINGS)) for line in lines[:-1]) + lines[-1]
    else:
        text = _set_line_endings(text, ending)
    ops.append(f"endings {ending!r}")
    return text, ops


@st.composite
def mutated_bytes(draw, seeds, max_ops=4):
    """Byte-level edits of seed files (flip, truncate, insert, delete)."""
    index = draw(st.integers(0, len(seeds) - 1))
    data = bytearray(seeds[index])
    ops = [f"seed {index}"]
    for _ in range(draw(st.integers(0, max_ops))):
        op = draw(st.sampled_from(["flip", "truncate", "insert", "delete", "dup"]))
        n = len(data)
        if op == "flip" and n:
            data[draw(st.integers(0, n - 1))] = draw(st.integers(0, 255))
        elif op == "truncate":
            del data[draw(st.integers(0, n)):]
        elif op == "insert":
            a = draw(st.integers(0, n))
            data[a:a] = draw(st.one_of(st.binary(max_size=8), st.sampled_from(
                [b"\x00", b"\xff", b'"', b"{", b"[", b"<", b"&", b"]]>", b"-->", b"\xef\xbb\xbf"])))
        elif op == "delete" and n:
            a = draw(st.integers(0, n))
            del data[a:a + draw(st.integers(1, 30))]
        elif op == "dup" and n:
            a = draw(st.integers(0, n))
            b = draw(st.integers(a, min(n, a + 100)))
            data[b:b] = data[a:b]
        ops.append(op)
    return bytes(data), ops


# ---------------------------------------------------------------- JSON structure

JSON_WRONG = [None, True, 0, -1, 1.5, 2**64, -2**63, 1e308, "", "x", "AAAA", "====", [], [1, 2], {}, {"a": 1},
              [[[]]], "é", "\u0000"]


def _b64_bad():
    return st.sampled_from([
        "A", "AA", "AAA", "AAAAA", "=", "====", "AA=A", "A===", "!!!!", "AAAA\n", " AAAA", "AAAA====",
        "QUJD", "QUJDRA==", "QUJDREU=", base64.b64encode(b"\x00" * 5).decode(), base64.b64encode(b"\x00" * 7).decode(),
        "\u00e9\u00e9\u00e9\u00e9", "A" * 4001,
    ])


def _huge_counts():
    values = st.lists(st.sampled_from([0, 1, 2, 3, 2**31, 2**32 - 1, 0xFFFFFFF0, 5, 7]), min_size=1, max_size=4)
    return values.map(lambda v: base64.b64encode(struct.pack(f"<{len(v)}I", *v)).decode())


def _floats_b64():
    return st.lists(st.floats(width=32), max_size=12).map(
        lambda v: base64.b64encode(struct.pack(f"<{len(v)}f", *v)).decode())


def _paths(doc, prefix=()):
    yield prefix
    if isinstance(doc, dict):
        for k, v in doc.items():
            yield from _paths(v, prefix + (k,))
    elif isinstance(doc, list):
        for i, v in enumerate(doc):
            yield from _paths(v, prefix + (i,))


def _set(doc, path, value):
    if not path:
        return value
    node = doc
    for key in path[:-1]:
        node = node[key]
    node[path[-1]] = value
    return doc


def _delete(doc, path):
    if not path:
        return doc
    node = doc
    for key in path[:-1]:
        node = node[key]
    del node[path[-1]]
    return doc


@st.composite
def mutated_json(draw, seeds, max_ops=3):
    """A seed JSON document with structural edits; returns (bytes, description)."""
    index = draw(st.integers(0, len(seeds) - 1))
    doc = copy.deepcopy(json.loads(seeds[index]))
    ops = [f"seed {index}"]
    for _ in range(draw(st.integers(1, max_ops))):
        paths = list(_paths(doc))
        path = draw(st.sampled_from(paths))
        op = draw(st.sampled_from(["wrong", "delete", "bad_b64", "counts", "floats", "duplicate", "empty"]))
        if op == "wrong":
            doc = _set(doc, path, copy.deepcopy(draw(st.sampled_from(JSON_WRONG))))
        elif op == "delete" and path:
            doc = _delete(doc, path)
        elif op == "bad_b64":
            doc = _set(doc, path, draw(_b64_bad()))
        elif op == "counts":
            doc = _set(doc, path, draw(_huge_counts()))
        elif op == "floats":
            doc = _set(doc, path, draw(_floats_b64()))
        elif op == "duplicate":
            node = doc
            for key in path:
                node = node[key]
            if isinstance(node, list) and node:
                node.extend(copy.deepcopy(node[: draw(st.integers(1, 3))]))
        elif op == "empty":
            doc = _set(doc, path, type(draw(st.sampled_from([[], {}, ""])))())
        ops.append(f"{op} at {list(path)[:6]}")
    text = json.dumps(doc, ensure_ascii=draw(st.booleans()))
    encoding = draw(st.sampled_from(["utf-8", "utf-8", "utf-16", "utf-32"]))
    try:
        data = text.encode(encoding)
    except UnicodeEncodeError:
        data = text.encode("utf-8", "surrogatepass")
    return data, ops + [encoding]


# ---------------------------------------------------------------- generated documents

GUIDS = ["1111-2222", "11112222", "aaaa-bbbb-cccc", "dddd", "", "----", "x" * 300]


@st.composite
def xml_documents(draw):
    """Random result documents: Node records (nested, namespaced, miscased), output children, values."""
    def element(depth):
        tag = draw(st.sampled_from(["Node", "Node", "output0", "output1", "node", "x:Node", "Results", "a"]))
        attrs = ""
        if draw(st.booleans()):
            attrs += f' guid="{draw(st.sampled_from(GUIDS))}"'
        if draw(st.booleans()):
            attrs += f' value="{draw(st.sampled_from(["1.5", "", "&amp;", "&#0;" if False else "x", "é"]))}"'
        children = "" if depth > 3 else "".join(element(depth + 1) for _ in range(draw(st.integers(0, 3))))
        text = draw(st.sampled_from(["", "text", "<![CDATA[<Node>]]>", "&lt;"]))
        return f"<{tag}{attrs}>{text}{children}</{tag}>"

    body = element(0)
    ns = draw(st.booleans())
    root = f'<r xmlns:x="urn:x">{body}</r>' if ns else body
    prolog = draw(st.sampled_from(['', '<?xml version="1.0" encoding="utf-8"?>\n', "\ufeff"]))
    return (prolog + root).encode("utf-8"), ["generated"]


B64_MEMBERS = {
    "TriangleVertices": "f", "TriangleNormals": "f", "TriangleVertexColors": "c", "LineStripVertices": "f",
    "LineStripColors": "c", "LineStripCounts": "I", "PointVertices": "f", "PointVertexColors": "c",
}


@st.composite
def geometry_documents(draw):
    """Geometry files whose members are each valid, empty, ragged, bad base64, huge or of a wrong type."""
    def member(kind):
        choice = draw(st.sampled_from(["valid", "valid", "valid", "empty", "ragged", "bad", "wrong", "missing",
                                       "huge"]))
        if choice == "missing":
            return None
        if choice == "empty":
            return ""
        if choice == "bad":
            return draw(_b64_bad())
        if choice == "wrong":
            return draw(st.sampled_from(JSON_WRONG))
        if choice == "ragged":
            return base64.b64encode(draw(st.binary(min_size=1, max_size=23)).ljust(1)).decode()
        if choice == "huge":
            return draw(_huge_counts())
        n = draw(st.integers(0, 12))
        if kind == "f":
            return base64.b64encode(struct.pack(f"<{n}f", *draw(st.lists(st.floats(width=32), min_size=n,
                                                                          max_size=n)))).decode()
        if kind == "I":
            return base64.b64encode(struct.pack(f"<{n}I", *draw(st.lists(st.integers(0, 6), min_size=n,
                                                                          max_size=n)))).decode()
        return base64.b64encode(draw(st.binary(min_size=4 * n, max_size=4 * n))).decode()

    objects = []
    for _ in range(draw(st.integers(0, 3))):
        entries = []
        for _ in range(draw(st.integers(0, 2))):
            entry = {}
            for name, kind in B64_MEMBERS.items():
                value = member(kind)
                if value is not None:
                    entry[name] = value
            entries.append(entry)
        obj = {"GeometryEntries": entries}
        if draw(st.booleans()):
            obj["Id"] = draw(st.sampled_from(["aaaa-bbbb", "aaaabbbb", "", 5, None]))
        objects.append(obj)
    return json.dumps(objects).encode(), ["generated"]
