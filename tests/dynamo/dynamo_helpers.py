"""Small builders of Dynamo geometry files for the tests."""
import base64
import json
import struct

from tessra.core import File


def b64(data):
    return base64.b64encode(data).decode("ascii")


def floats(*values):
    return b64(struct.pack(f"{len(values)}f", *values))


def words(*values):
    return b64(struct.pack(f"{len(values)}I", *values))


def rgba(*colors):
    return b64(bytes(part for color in colors for part in color))


def entry(**members):
    """A geometry entry: the three vertex arrays empty unless given."""
    base = {"TriangleVertices": "", "LineStripVertices": "", "PointVertices": ""}
    base.update(members)
    return base


def geometry_file(*objects):
    return File.from_data(json.dumps(list(objects)).encode("utf-8"))


def triangles(colors, normals=None):
    """An entry of one triangle per colour (each vertex of a triangle in its colour)."""
    coords, vertex_colors = [], []
    for k, color in enumerate(colors):
        coords += [k, 0, 0, k + 1, 0, 0, k, 1, 0]
        vertex_colors += [color] * 3
    normals = normals if normals is not None else [0.0, 0.0, 1.0] * (3 * len(colors))
    return entry(
        TriangleVertices=floats(*coords), TriangleNormals=floats(*normals), TriangleVertexColors=rgba(*vertex_colors)
    )
