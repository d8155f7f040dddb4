"""Enumerations of the Bildra OAPI, passed to program calls as their integer values."""

from enum import IntEnum

__all__ = ["eUnits", "eItemType", "eLoadPatternType", "eMatType"]


class eUnits(IntEnum):
    lb_in_F = 1
    lb_ft_F = 2
    kip_in_F = 3
    kip_ft_F = 4
    kN_mm_C = 5
    kN_m_C = 6
    kgf_mm_C = 7
    kgf_m_C = 8
    N_mm_C = 9
    N_m_C = 10


class eItemType(IntEnum):
    Objects = 0
    Group = 1
    SelectedObjects = 2


class eLoadPatternType(IntEnum):
    Dead = 1
    SuperDead = 2
    Live = 3
    ReduceLive = 4
    Quake = 5
    Wind = 6
    Snow = 7
    Other = 8


class eMatType(IntEnum):
    Steel = 1
    Concrete = 2
    NoDesign = 3
    Aluminum = 4
    ColdFormed = 5
    Rebar = 6
    Tendon = 7
