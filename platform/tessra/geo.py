"""Parsed GEF data of a cone penetration test."""

from dataclasses import dataclass, field
from typing import List, Optional, Sequence


@dataclass(kw_only=True)
class GEFData:
    """One parsed GEF record.

    Measurement rows are plain lists (elevation in mm, one entry per row);
    ``fs`` and ``Rf`` may be empty. ``gef_file_date`` is a "YYYY-MM-DD" text.
    """

    name: str
    elevation: List[float]
    qc: List[float]
    fs: List[float] = field(default_factory=list)
    Rf: List[float] = field(default_factory=list)
    ground_level_wrt_reference: Optional[float] = None
    project_name: Optional[str] = None
    project_id: Optional[str] = None
    client: Optional[str] = None
    x_y_coordinates: Optional[Sequence[float]] = None
    excavation_depth: Optional[float] = None
    gef_version_number: Optional[str] = None
    gef_file_date: Optional[str] = None
