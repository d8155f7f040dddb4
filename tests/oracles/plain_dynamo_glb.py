"""The geometry-to-GLB conversion of tessra.external.dynamo written plainly in
Python, step by step as the module documents it. The benchmark measures the
native module against it, and the tests compare the two GLBs byte for byte."""
import base64
import json
import logging
import struct

import numpy as np

from tessra._vendor import trimesh
from tessra.core import File

trimesh_logger = logging.getLogger("trimesh")


def convert_geometry_to_glb(file, filter=None):
    def _unpack_vertices(array_):
        data = base64.b64decode(array_)
        vertices, vertex = [], []
        for i in range(0, len(data), 4):
            vertex.append(struct.unpack("f", data[i : i + 4])[0])
            if len(vertex) == 3:
                vertices.append(vertex)
                vertex = []
        return vertices

    def _unpack_counts(array_):
        data = base64.b64decode(array_)
        return [struct.unpack("I", data[i : i + 4])[0] for i in range(0, len(data), 4)]

    def _unpack_colors(array_):
        data = base64.b64decode(array_)
        colors = []
        for i in range(0, len(data), 4):
            word = struct.unpack("I", data[i : i + 4])[0]
            colors.append((word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF, (word >> 24) & 0xFF))
        return colors

    def _add_mesh_to_scene(mesh_):
        vertices = _unpack_vertices(mesh_["TriangleVertices"])
        if not vertices:
            return
        normals = _unpack_vertices(mesh_["TriangleNormals"])
        vertex_colors = _unpack_colors(mesh_["TriangleVertexColors"])
        faces = [[i, i + 1, i + 2] for i in range(0, len(vertices) - 2, 3)]
        face_colors = trimesh.visual.color.vertex_to_face_color(vertex_colors, np.array(faces))
        for color in set(tuple(c) for c in face_colors):
            selected = [i for i, c in enumerate(face_colors) if tuple(c) == color]
            sub_vertices, sub_normals, sub_faces = [], [], []
            for i in selected:
                face = []
                for v in faces[i]:
                    face.append(len(sub_vertices))
                    sub_vertices.append(vertices[v])
                    sub_normals.append(normals[v])
                sub_faces.append(face)
            material = trimesh.visual.material.PBRMaterial(
                alphaMode="BLEND" if color[3] < 255 else "OPAQUE",
                doubleSided=True,
                baseColorFactor=[color[0] / 255, color[1] / 255, color[2] / 255, color[3] / 255],
            )
            visual = trimesh.visual.TextureVisuals(material=material)
            visual.uv = np.zeros((len(sub_vertices), 2))
            scene.add_geometry(
                trimesh.Trimesh(vertices=sub_vertices, faces=sub_faces, vertex_normals=sub_normals, visual=visual)
            )

    def _add_path_to_scene(mesh_):
        vertices = _unpack_vertices(mesh_["LineStripVertices"])
        if not vertices:
            return
        line_strip_colors = _unpack_colors(mesh_["LineStripColors"])
        line_strip_counts = _unpack_counts(mesh_["LineStripCounts"])
        vertex_index = 0
        entities, colors = [], []
        for count in line_strip_counts:
            if count == 0:
                continue
            entities.append(trimesh.path.entities.Line(points=list(range(vertex_index, vertex_index + count))))
            colors.append(line_strip_colors[vertex_index])
            vertex_index += count
        scene.add_geometry(trimesh.path.Path3D(entities=entities, vertices=vertices, colors=colors))

    def _add_point_to_scene(mesh_):
        vertices = _unpack_vertices(mesh_["PointVertices"])
        if not vertices:
            return
        vertex_colors = _unpack_colors(mesh_["PointVertexColors"])
        scene.add_geometry(trimesh.points.PointCloud(vertices=vertices, colors=vertex_colors))

    trimesh_logger.disabled = True
    try:
        scene = trimesh.Scene()
        data = json.loads(file.getvalue_binary())
        filter_ = set(filter) if filter is not None else None
        for geometry in data:
            if filter_ and geometry["Id"].replace("-", "") not in filter_:
                continue
            for mesh_ in geometry["GeometryEntries"]:
                _add_mesh_to_scene(mesh_)
                _add_path_to_scene(mesh_)
                _add_point_to_scene(mesh_)
        result = File()
        glb = trimesh.exchange.gltf.export_glb(scene)
        with result.open_binary() as stream:
            stream.write(glb)
        return result
    finally:
        trimesh_logger.disabled = False
