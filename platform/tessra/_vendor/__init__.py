"""Third-party libraries as the platform offers them: ``from tessra._vendor import trimesh``."""

import trimesh
# Submodules that are reached by attribute access only.
import trimesh.exchange.gltf
import trimesh.path
import trimesh.path.entities
import trimesh.points
import trimesh.visual.color
import trimesh.visual.material

__all__ = ["trimesh"]
