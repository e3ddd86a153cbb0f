"""Scenes, renders, traces and bakes of the Gas and RimRatio modules, through
the gasrender reference host, as NumPy arrays."""

from typing import Any, Callable, Dict, List, Optional, Tuple

import numpy as np
import numpy.typing as npt

class SceneError(ValueError):
    """Bad scene input: the loader's message; key_path names the key at fault
    ("objects[0].params.fDensity")."""

    key_path: str

class RenderError(RuntimeError):
    """A failure while rendering (a module's exception)."""

class Scene:
    """A scene of the gasrender format. Every edit is checked by the scene loader
    itself: a bad value raises SceneError and leaves the scene as it was."""

    @staticmethod
    def load(path: str) -> Scene: ...
    @staticmethod
    def from_dict(scene: Dict[str, Any], directory: str = "") -> Scene: ...
    @staticmethod
    def default() -> Scene: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def get(self, path: str) -> Any: ...
    def set(self, path: str, value: Any) -> None: ...
    image: Dict[str, Any]
    camera: Dict[str, Any]
    lights: List[Dict[str, Any]]
    meshes: List[Dict[str, Any]]
    shaders: List[Dict[str, Any]]
    animation: Optional[Dict[str, Any]]
    @property
    def frames(self) -> Optional[Tuple[int, int]]: ...
    @property
    def objects(self) -> List[SceneObject]: ...
    def object(self, name: str) -> SceneObject: ...
    @property
    def exposure(self) -> float: ...
    def render(
        self,
        width: int = 0,
        height: int = 0,
        samples: int = 0,
        threads: int = 0,
        frame: Optional[int] = None,
        progress: Optional[Callable[[float], Any]] = None,
    ) -> npt.NDArray[np.float32]:
        """H x W x 4 float32, linear, premultiplied, coverage alpha, rows from the
        top: the image of `gasrender render`, to the bit."""
    def save(self, path: str, image: npt.ArrayLike) -> None: ...
    def panel(self, object: SceneObject | str) -> Panel: ...

class SceneObject:
    """A gas object of a scene."""

    @property
    def name(self) -> str: ...
    @property
    def class_name(self) -> str: ...
    @property
    def params(self) -> Dict[str, Any]: ...
    def set_param(self, name: str, value: Any) -> None: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def get(self, key: str) -> Any: ...
    def set(self, key: str, value: Any) -> None: ...
    def trace(self, rays: npt.ArrayLike) -> npt.NDArray[np.float32]:
        """N x 12 (ox oy oz dx dy dz tin tout r g b a) -> N x 4 (r g b a)."""
    def shadow(self, segments: npt.ArrayLike) -> npt.NDArray[np.float32]:
        """N x 10 (fx fy fz tx ty tz r g b a) -> N x 4 (r g b a)."""
    def bake(
        self,
        resolution: int = 0,
        voxel: float = 0.0,
        threads: int = 0,
        progress: Optional[Callable[[float], Any]] = None,
    ) -> Dict[str, Any]:
        """density (nz, ny, nx; extinction per scene unit), color (nz, ny, nx, 3;
        the radiance the render shows), albedo (nz, ny, nx, 3; the unlit colour),
        index_to_world (4 x 4, row vectors: world = (i, j, k, 1) @ M) and voxel
        (local units)."""
    def bake_vdb(
        self,
        path: str,
        resolution: int = 0,
        voxel: float = 0.0,
        threads: int = 0,
        progress: Optional[Callable[[float], Any]] = None,
    ) -> Dict[str, Any]:
        """Writes the density, color and albedo grids to the OpenVDB file path, as
        `gasrender bake SCENE --object NAME -o path` does (needs gasrender-vdb.so;
        RenderError without it or when the file cannot be written). Answers path,
        shape (nz, ny, nx), voxel and active (voxels with gas)."""

class Panel:
    """An object's property panel, driven as `gasrender panel` drives it."""

    @property
    def state(self) -> Dict[str, Any]: ...
    def apply(self, command: Dict[str, Any]) -> Dict[str, Any]: ...

def classes() -> List[str]: ...
def params(class_name: str) -> Dict[str, Any]:
    """A class's default parameters, as `gasrender params CLASS` prints them."""
def describe(class_name: str) -> List[Dict[str, Any]]:
    """The host's table of a class's parameters: name, type, unit, min, max,
    min_exclusive, codes (scene text -> readable name) and meaning."""
def save(path: str, image: npt.ArrayLike, exposure: float = 0.0) -> None: ...
def encode(image: npt.ArrayLike, format: str, exposure: float = 0.0) -> bytes: ...
def host_counters() -> Tuple[int, int]:
    """(live blocks, live objects) of the host's memory utilities."""
