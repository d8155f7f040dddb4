"""Synthetic Dynamo geometry files for the benchmark and the tests: a
tessellated surface (every triangle with its own three vertices, as Dynamo
writes them, smooth normals so that trimesh merges shared corners), coloured
in bands from a palette, plus a few line strips and points."""
import base64
import json

import numpy as np


def _b64(array):
    return base64.b64encode(np.ascontiguousarray(array).tobytes()).decode("ascii")


def make_geometry(triangles, colors, seed=1, face_words=None):
    """`face_words`, one uint32 colour word per triangle, replaces the bands when given."""
    rng = np.random.default_rng(seed)
    quads = max(1, triangles // 2)
    side = int(np.ceil(np.sqrt(quads)))
    u, v = np.meshgrid(np.arange(side + 1, dtype=np.float64), np.arange(side + 1, dtype=np.float64))
    z = np.sin(u / 7.0) * np.cos(v / 5.0)
    points = np.stack([u, v, z], axis=-1)
    dzdu = np.cos(u / 7.0) * np.cos(v / 5.0) / 7.0
    dzdv = -np.sin(u / 7.0) * np.sin(v / 5.0) / 5.0
    normals = np.stack([-dzdu, -dzdv, np.ones_like(z)], axis=-1)
    normals /= np.linalg.norm(normals, axis=-1, keepdims=True)

    i, j = np.meshgrid(np.arange(side), np.arange(side))
    i, j = i.ravel()[:quads], j.ravel()[:quads]
    a, b, c, d = (j, i), (j, i + 1), (j + 1, i + 1), (j + 1, i)
    corners = np.stack(
        [np.stack([a[0], b[0], c[0], a[0], c[0], d[0]], 1), np.stack([a[1], b[1], c[1], a[1], c[1], d[1]], 1)], -1
    ).reshape(-1, 3, 2)[:triangles]
    tri_vertices = points[corners[..., 0], corners[..., 1]].astype(np.float32)
    tri_normals = normals[corners[..., 0], corners[..., 1]].astype(np.float32)

    palette = rng.integers(0, 256, size=(colors, 4), dtype=np.uint8)
    palette[:, 3] = np.where(np.arange(colors) % 4 == 3, 128, 255)
    band = (np.arange(len(tri_vertices)) * colors) // len(tri_vertices)
    tri_colors = np.repeat(palette[band], 3, axis=0)
    if face_words is not None:
        tri_colors = np.repeat(np.asarray(face_words, dtype="<u4").view(np.uint8).reshape(-1, 4), 3, axis=0)

    strip_vertices = rng.random((60, 3), dtype=np.float32) * side
    strip_colors = np.repeat(palette[:1], 60, axis=0)
    point_vertices = rng.random((50, 3), dtype=np.float32) * side
    point_colors = np.repeat(palette[-1:], 50, axis=0)
    entry = {
        "TriangleVertices": _b64(tri_vertices),
        "TriangleNormals": _b64(tri_normals),
        "TriangleVertexColors": _b64(tri_colors),
        "LineStripVertices": _b64(strip_vertices),
        "LineStripColors": _b64(strip_colors),
        "LineStripCounts": _b64(np.array([20, 0, 40], dtype=np.uint32)),
        "PointVertices": _b64(point_vertices),
        "PointVertexColors": _b64(point_colors),
    }
    return json.dumps([{"Id": "5d3c0f5e-8e1b-4e0f-9a43-2b1f6c7d8e90", "GeometryEntries": [entry]}]).encode()
