"""convert_geometry_to_glb: the calls it makes, the GLB it writes, its errors."""
import base64
import binascii
import inspect
import io
import json
import logging
import struct
from types import SimpleNamespace

import numpy as np
import pygltflib
import pytest
from dynamo_helpers import b64, entry, floats, geometry_file, rgba, triangles, words
from hypothesis import given, settings
from hypothesis import strategies as st

from tessra._vendor import trimesh
from tessra.core import File
from tessra.external import dynamo
from tessra.external.dynamo import convert_geometry_to_glb
from tests.oracles.plain_dynamo_glb import convert_geometry_to_glb as plain_convert

RED, GREEN, BLUE = (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 128)


class Recorder:
    """A stand-in for the module's `trimesh`: records each call, then makes the real one."""

    def __init__(self, **replace):
        self.calls = []
        self.logger_states = []

        def wrap(name, fn):
            def call(*args, **kwargs):
                self.calls.append((name, args, kwargs))
                return replace.get(name, fn)(*args, **kwargs)

            return call

        def scene():
            self.logger_states.append(logging.getLogger("trimesh").disabled)
            s = trimesh.Scene()
            s.add_geometry = wrap("add_geometry", s.add_geometry)
            self.calls.append(("Scene", (), {}))
            return s

        self.Scene = scene
        self.Trimesh = wrap("Trimesh", trimesh.Trimesh)
        self.visual = SimpleNamespace(
            color=SimpleNamespace(vertex_to_face_color=wrap("vertex_to_face_color", trimesh.visual.color.vertex_to_face_color)),
            material=SimpleNamespace(PBRMaterial=wrap("PBRMaterial", trimesh.visual.material.PBRMaterial)),
            TextureVisuals=wrap("TextureVisuals", trimesh.visual.TextureVisuals),
        )
        self.path = SimpleNamespace(
            Path3D=wrap("Path3D", trimesh.path.Path3D),
            entities=SimpleNamespace(Line=wrap("Line", trimesh.path.entities.Line)),
        )
        self.points = SimpleNamespace(PointCloud=wrap("PointCloud", trimesh.points.PointCloud))
        self.exchange = SimpleNamespace(gltf=SimpleNamespace(export_glb=wrap("export_glb", trimesh.exchange.gltf.export_glb)))

    def named(self, name):
        return [(args, kwargs) for n, args, kwargs in self.calls if n == name]

    def sequence(self):
        return [n for n, _, _ in self.calls]


@pytest.fixture
def recorder(monkeypatch):
    def make(**replace):
        r = Recorder(**replace)
        monkeypatch.setattr(dynamo, "trimesh", r)
        return r

    return make


def as_list(value):
    return np.asarray(value).tolist()


def test_signature():
    assert str(inspect.signature(convert_geometry_to_glb)) == "(file: 'File', filter: 'List[str]' = None) -> 'File'"
    assert convert_geometry_to_glb.__defaults__ == (None,)
    assert "GeometryResult" in convert_geometry_to_glb.__doc__


def test_calls_for_one_entry(recorder, logger_enabled):
    r = recorder()
    mesh = triangles([RED, GREEN, RED, BLUE])
    mesh.update(
        LineStripVertices=floats(*range(15)), LineStripColors=rgba(RED, GREEN, BLUE, RED, GREEN),
        LineStripCounts=words(2, 0, 3),
        PointVertices=floats(*range(7)), PointVertexColors=rgba((10, 20, 30, 255), GREEN),
    )  # fmt: skip
    result = convert_geometry_to_glb(geometry_file({"GeometryEntries": [mesh]}))
    assert r.logger_states == [True] and logger_enabled.disabled is False

    colour_order = list(set([RED, GREEN, RED, BLUE]))
    assert r.sequence() == (
        ["Scene", "vertex_to_face_color"] + ["PBRMaterial", "TextureVisuals", "Trimesh", "add_geometry"] * 3
        + ["Line", "Line", "Path3D", "add_geometry", "PointCloud", "add_geometry", "export_glb"]
    )  # fmt: skip

    [(args, kwargs)] = r.named("vertex_to_face_color")
    assert kwargs == {} and as_list(args[0]) == [list(c) for c in [RED] * 3 + [GREEN] * 3 + [RED] * 3 + [BLUE] * 3]
    assert isinstance(args[1], np.ndarray) and as_list(args[1]) == [[0, 1, 2], [3, 4, 5], [6, 7, 8], [9, 10, 11]]

    materials = r.named("PBRMaterial")
    assert [kw["baseColorFactor"] for _, kw in materials] == [[c / 255 for c in colour] for colour in colour_order]
    assert [kw["alphaMode"] for _, kw in materials] == ["OPAQUE" if c[3] == 255 else "BLEND" for c in colour_order]
    assert all(kw["doubleSided"] is True and list(kw) == ["alphaMode", "doubleSided", "baseColorFactor"]
               for _, kw in materials)  # fmt: skip

    meshes = [kw for _, kw in r.named("Trimesh")]
    assert all(list(kw) == ["vertices", "faces", "vertex_normals", "visual"] for kw in meshes)
    by_colour = dict(zip(colour_order, meshes))
    assert as_list(by_colour[RED]["vertices"]) == [[0, 0, 0], [1, 0, 0], [0, 1, 0], [2, 0, 0], [3, 0, 0], [2, 1, 0]]
    assert as_list(by_colour[RED]["faces"]) == [[0, 1, 2], [3, 4, 5]]
    assert as_list(by_colour[BLUE]["vertex_normals"]) == [[0, 0, 1]] * 3
    for kw in meshes:
        assert kw["visual"].uv.shape == (len(kw["vertices"]), 2) and not kw["visual"].uv.any()

    assert [kw for _, kw in r.named("Line")] == [{"points": [0, 1]}, {"points": [2, 3, 4]}]
    [(_, path)] = r.named("Path3D")
    assert list(path) == ["entities", "vertices", "colors"] and path["colors"] == [RED, BLUE]
    assert as_list(path["vertices"]) == [[0, 1, 2], [3, 4, 5], [6, 7, 8], [9, 10, 11], [12, 13, 14]]
    [(_, cloud)] = r.named("PointCloud")
    assert as_list(cloud["vertices"]) == [[0, 1, 2], [3, 4, 5]]  # the seventh float is dropped
    assert as_list(cloud["colors"]) == [[10, 20, 30, 255], list(GREEN)]

    assert isinstance(result, File) and result.getvalue_binary()[:4] == b"glTF"


@pytest.mark.parametrize("colors, submeshes", [
    ([RED, RED], [6]),  # two faces of one colour share a sub-mesh
    ([RED, GREEN], [3, 3]),
])  # fmt: skip
def test_faces_grouped_by_colour(recorder, colors, submeshes):
    r = recorder()
    convert_geometry_to_glb(geometry_file({"GeometryEntries": [triangles(colors)]}))
    assert [len(kw["vertices"]) for _, kw in r.named("Trimesh")] == submeshes
    assert [as_list(kw["faces"]) for _, kw in r.named("Trimesh")][0] == [[0, 1, 2], [3, 4, 5]][: submeshes[0] // 3]


def test_a_vertex_beyond_the_last_face_is_in_no_submesh(recorder):
    r = recorder()
    mesh = entry(TriangleVertices=floats(*range(12)), TriangleNormals=floats(*[0.0] * 12),
                 TriangleVertexColors=rgba(RED, RED, RED, GREEN))  # fmt: skip
    convert_geometry_to_glb(geometry_file({"GeometryEntries": [mesh]}))
    [(args, _)] = r.named("vertex_to_face_color")
    assert as_list(args[1]) == [[0, 1, 2]]
    [(_, kw)] = r.named("Trimesh")
    assert as_list(kw["vertices"]) == [[0, 1, 2], [3, 4, 5], [6, 7, 8]]


def test_blend_and_opaque(recorder):
    r = recorder()
    convert_geometry_to_glb(geometry_file({"GeometryEntries": [triangles([(1, 2, 3, 254), (1, 2, 3, 255)])]}))
    modes = {kw["baseColorFactor"][3]: kw["alphaMode"] for _, kw in r.named("PBRMaterial")}
    assert modes == {254 / 255: "BLEND", 1.0: "OPAQUE"}


def test_strips_that_are_all_empty_still_make_a_path(recorder):
    # the library itself refuses an empty colour list; stand a point cloud in for the path
    r = recorder(Path3D=lambda **kw: trimesh.points.PointCloud(kw["vertices"]))
    mesh = entry(LineStripVertices=floats(*range(6)), LineStripColors=rgba(RED, RED), LineStripCounts=words(0, 0))
    convert_geometry_to_glb(geometry_file({"GeometryEntries": [mesh]}))
    [(_, kw)] = r.named("Path3D")
    assert kw["entities"] == [] and kw["colors"] == [] and len(kw["vertices"]) == 2
    assert r.sequence()[-3:] == ["Path3D", "add_geometry", "export_glb"]


def test_strip_counts_past_the_vertices_build_no_line(recorder, logger_enabled):
    r = recorder()
    mesh = entry(LineStripVertices=floats(*range(6)), LineStripColors=rgba(RED, RED),
                 LineStripCounts=words(1, 0xFFFFFFFF))  # fmt: skip
    with pytest.raises(IndexError, match="4294967296 vertices, but 2"):
        convert_geometry_to_glb(geometry_file({"GeometryEntries": [mesh]}))
    assert "Line" not in r.sequence() and logger_enabled.disabled is False


@pytest.mark.parametrize("filter, ids, kept", [
    (None, [None, None], 2),  # no filter: no "Id" needed
    ([], [None, None], 2),
    (["a" * 32], ["a" * 8 + "-" + "a" * 24, "b" * 32], 1),  # dashes are removed from the file's side
    (("a" * 8 + "-" + "a" * 24,), ["a" * 8 + "-" + "a" * 24, "a" * 32], 0),  # a dashed filter never matches
    ("a" * 32, ["a" * 32], 0),  # one text is a set of characters
    (iter(["b" * 32, "c" * 32]), ["a" * 32, "b" * 32, "c" * 32], 2),
])  # fmt: skip
def test_filters(recorder, filter, ids, kept):
    r = recorder()
    objects = [{"GeometryEntries": [entry(PointVertices=floats(k, 0, 0), PointVertexColors=rgba(RED))]} for k in range(len(ids))]
    for obj, id_ in zip(objects, ids):
        if id_ is not None:
            obj["Id"] = id_
    convert_geometry_to_glb(geometry_file(*objects), filter=filter)
    assert len(r.named("PointCloud")) == kept


def test_nothing_to_add_exports_an_empty_scene(recorder):
    r = recorder()
    result = convert_geometry_to_glb(geometry_file({"GeometryEntries": [entry(), entry()]}, {"GeometryEntries": []}))
    assert r.sequence() == ["Scene", "export_glb"]
    assert result.getvalue_binary() == trimesh.exchange.gltf.export_glb(trimesh.Scene())


def test_glb_loads_in_trimesh_and_pygltflib():
    mesh = triangles([RED, GREEN, RED, BLUE, (7, 8, 9, 10)])
    mesh.update(
        LineStripVertices=floats(*range(15)), LineStripColors=rgba(*[GREEN] * 5), LineStripCounts=words(2, 3),
        PointVertices=floats(*range(9)), PointVertexColors=rgba(RED, GREEN, BLUE),
    )  # fmt: skip
    glb = convert_geometry_to_glb(geometry_file({"Id": "x", "GeometryEntries": [mesh]})).getvalue_binary()
    order = list(set([RED, GREEN, RED, BLUE, (7, 8, 9, 10)]))

    scene = trimesh.load(io.BytesIO(glb), file_type="glb")
    kinds = sorted(type(g).__name__ for g in scene.geometry.values())
    assert kinds == ["Path3D", "PointCloud"] + ["Trimesh"] * 4
    assert sorted(len(g.faces) for g in scene.geometry.values() if isinstance(g, trimesh.Trimesh)) == [1, 1, 1, 2]
    [cloud] = [g for g in scene.geometry.values() if isinstance(g, trimesh.PointCloud)]
    assert as_list(cloud.vertices) == [[0, 1, 2], [3, 4, 5], [6, 7, 8]]

    gltf = pygltflib.GLTF2.load_from_bytes(glb)
    triangle_meshes = [m for m in gltf.meshes if m.primitives[0].mode == pygltflib.TRIANGLES]
    factors = [gltf.materials[m.primitives[0].material].pbrMetallicRoughness.baseColorFactor for m in triangle_meshes]
    assert np.allclose(factors, [[c / 255 for c in colour] for colour in order], atol=1e-6)
    assert [gltf.materials[m.primitives[0].material].alphaMode for m in triangle_meshes] == [
        "OPAQUE" if c[3] == 255 else "BLEND" for c in order
    ]
    others = sorted(m.primitives[0].mode for m in gltf.meshes if m not in triangle_meshes)
    assert others == sorted([pygltflib.LINES, pygltflib.POINTS])


def test_many_colours_give_the_plain_formulation_s_glb():
    from tests.oracles.geometry_files import make_geometry

    file = File.from_data(make_geometry(3000, 300))
    assert convert_geometry_to_glb(file).getvalue_binary() == plain_convert(file).getvalue_binary()


def outcome(convert, file, filter=None):
    try:
        return "ok", convert(file, filter).getvalue_binary()
    except Exception as e:  # compared class and text
        return type(e), str(e)


CASES = {
    "colours": [triangles([RED, GREEN, BLUE, GREEN, (3, 3, 3, 3)])],
    "mixed vertex colours": [entry(TriangleVertices=floats(*range(18)), TriangleNormals=floats(*[1.0] * 18),
                                   TriangleVertexColors=rgba(RED, GREEN, BLUE, RED, RED, (9, 9, 9, 9)))],
    "one vertex": [entry(TriangleVertices=floats(1, 2, 3, 4), TriangleNormals="", TriangleVertexColors="")],
    "few colours": [entry(TriangleVertices=floats(*range(9)), TriangleNormals=floats(*range(9)),
                          TriangleVertexColors=rgba(RED, RED))],
    "few normals": [entry(TriangleVertices=floats(*range(9)), TriangleNormals=floats(*range(8)),
                          TriangleVertexColors=rgba(RED, RED, RED))],
    "strip colour missing": [entry(LineStripVertices=floats(*range(9)), LineStripColors=rgba(RED, RED),
                                   LineStripCounts=words(2, 1))],
    "empty strips": [entry(LineStripVertices=floats(*range(9)), LineStripColors="", LineStripCounts=words(0))],
    "points without colours": [entry(PointVertices=floats(1, 2, 3), PointVertexColors="")],
    "bad padding": [entry(PointVertices="AAAA" "AAA")],
    "one char too many": [entry(PointVertices="AAAAAAAAA")],
    "ragged": [entry(PointVertices=b64(b"12345"))],
    "ragged companion": [entry(PointVertices=floats(1, 2, 3), PointVertexColors=b64(b"123"))],
    "not text": [entry(PointVertices=12)],
    "non-ASCII text": [entry(PointVertices="AAAA\u00e9")],
    "noise": [entry(PointVertices=" A\nAA-A*AAA AAAA==AAAA", PointVertexColors="/w==\n")],
    "missing companion": [entry(TriangleVertices=floats(1, 2, 3), TriangleNormals=floats(1, 2, 3))],
    "missing vertices": [{"TriangleVertices": "", "PointVertices": ""}],
    "entry not a dict": [["TriangleVertices"]],
}


@pytest.mark.parametrize("entries", CASES.values(), ids=CASES.keys())
def test_same_outcome_as_the_plain_formulation(entries, logger_enabled):
    file = geometry_file({"Id": "a-b", "GeometryEntries": entries})
    expected = outcome(plain_convert, file)
    assert outcome(convert_geometry_to_glb, file) == expected
    assert logger_enabled.disabled is False


@pytest.mark.parametrize("file, error", [
    (b"[]", AttributeError),
    (File.from_data(b"[{]"), json.JSONDecodeError),
    (geometry_file({"Id": "x"}), KeyError),
    (geometry_file({"GeometryEntries": [entry(PointVertices="A")]}), binascii.Error),
    (geometry_file({"GeometryEntries": [entry(PointVertices=b64(b"1234567"))]}), struct.error),
    (geometry_file({"GeometryEntries": [triangles([RED], normals=[0.0] * 8)]}), IndexError),
])  # fmt: skip
def test_errors_reenable_the_logger(file, error, logger_enabled):
    logger_enabled.disabled = True
    with pytest.raises(error):
        convert_geometry_to_glb(file)
    assert logger_enabled.disabled is False


def test_filter_needs_the_id():
    with pytest.raises(KeyError, match="'Id'"):
        convert_geometry_to_glb(geometry_file({"GeometryEntries": []}), filter=["x"])


def test_logger_is_on_after_success_and_failing_writes(logger_enabled, monkeypatch):
    logger_enabled.disabled = True
    convert_geometry_to_glb(geometry_file())
    assert logger_enabled.disabled is False

    class ReadOnly(File):
        def open_binary(self):
            stream = super().open_binary()
            stream.write = lambda data: (_ for _ in ()).throw(OSError("read-only"))
            return stream

    monkeypatch.setattr(dynamo, "File", ReadOnly)
    with pytest.raises(OSError, match="read-only"):
        convert_geometry_to_glb(geometry_file())
    assert logger_enabled.disabled is False


# ---------------------------------------------------------------- differential

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
noise = st.sampled_from(list(ALPHABET) + ["=", "==", " ", "\n", "-", "_", "*", "\x00", "\x7f", "é"])
base64_texts = st.one_of(
    st.lists(noise, max_size=24).map("".join),
    st.tuples(st.binary(max_size=24), st.lists(st.tuples(st.integers(0, 40), noise), max_size=4)).map(
        lambda t: _insert(base64.b64encode(t[0]).decode(), t[1])
    ),
)


def _insert(text, insertions):
    for at, piece in insertions:
        text = text[:at] + piece + text[at:]
    return text


def _expected_colors(text):
    data = base64.b64decode(text)
    return [tuple(data[i : i + 4]) if len(data[i : i + 4]) == 4 else struct.unpack("I", data[i : i + 4])
            for i in range(0, len(data), 4)]  # fmt: skip


@settings(max_examples=400, deadline=None)
@given(base64_texts)
def test_base64_decoding_matches_b64decode(text):
    try:
        expected = ("ok", _expected_colors(text))
    except Exception as e:
        expected = (type(e), str(e))
    seen = []
    fake = Recorder(PointCloud=lambda **kw: seen.append(kw["colors"]) or trimesh.points.PointCloud(vertices=kw["vertices"]))
    saved, dynamo.trimesh = dynamo.trimesh, fake
    try:
        convert_geometry_to_glb(geometry_file({"GeometryEntries": [entry(PointVertices=floats(1, 2, 3), PointVertexColors=text)]}))
        actual = ("ok", [tuple(c) for c in as_list(seen[0])])
    except Exception as e:
        actual = (type(e), str(e))
    finally:
        dynamo.trimesh = saved
    assert actual == expected


palette = st.sampled_from([RED, GREEN, BLUE, (9, 9, 9, 254), (0, 0, 0, 0)])


@st.composite
def entries(draw):
    n = draw(st.integers(0, 10))
    coords = draw(st.lists(st.integers(-4, 4), min_size=3 * n, max_size=3 * n))
    normals = draw(st.lists(st.sampled_from([0.0, 1.0]), min_size=3 * n, max_size=3 * n))
    colors = draw(st.lists(palette, min_size=n, max_size=n))
    strip_vertices = draw(st.integers(0, 6))
    counts, left = [], strip_vertices
    for c in draw(st.lists(st.integers(0, 3), max_size=4)):
        c = min(c, left)
        counts.append(c)
        left -= c
    if strip_vertices and not any(counts):
        counts.append(1)
    points = draw(st.integers(0, 8))
    return entry(
        TriangleVertices=floats(*coords), TriangleNormals=floats(*normals), TriangleVertexColors=rgba(*colors),
        LineStripVertices=floats(*range(3 * strip_vertices)),
        LineStripColors=rgba(*draw(st.lists(palette, min_size=strip_vertices, max_size=strip_vertices))),
        LineStripCounts=words(*counts),
        PointVertices=floats(*range(points)), PointVertexColors=rgba(*[GREEN] * (points // 3)),
    )  # fmt: skip


@settings(max_examples=60, deadline=None)
@given(st.lists(entries(), max_size=3))
def test_random_geometry_gives_the_plain_formulation_s_glb(entry_list):
    file = geometry_file({"Id": "1-2", "GeometryEntries": entry_list}, {"Id": "3", "GeometryEntries": entry_list[:1]})
    assert outcome(convert_geometry_to_glb, file, ["12"]) == outcome(plain_convert, file, ["12"])


def test_a_replaced_numpy_with_short_buffers_is_refused(monkeypatch):
    fake = SimpleNamespace(**{k: getattr(np, k) for k in dir(np) if not k.startswith("__")})
    fake.empty = lambda shape, dtype=None: bytearray(8)
    monkeypatch.setattr(dynamo, "np", fake)
    with pytest.raises(ValueError, match=r"np.empty\(\) returned a buffer of 8 bytes where \d+ are needed"):
        convert_geometry_to_glb(geometry_file({"GeometryEntries": [triangles([RED, GREEN])]}))
    assert logging.getLogger("trimesh").disabled is False
