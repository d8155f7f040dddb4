"""CPTs from parsed GEF records: row shapes, dropped rows, the ground level, header keywords."""
from datetime import datetime

import pytest

import tessra.external.palora as p
from tessra.errors import ModelError

from models_helpers import Bare, bearing_model, gef, layers, record_calls

convert = p._Model._cpt_from_gef_data


def rows(record, *args, **kwargs):
    return convert(record, *args, **kwargs)[1]._measurements


@pytest.mark.parametrize("extra, expected", [
    ({}, [[-0.5, 1.0], [-1.0, 2.0]]),
    ({"fs": [0.1, 0.2]}, [[-0.5, 1.0, 0.1], [-1.0, 2.0, 0.2]]),
    ({"Rf": [0.025, 0.5]}, [[-0.5, 1.0, 987000000.0, 2.5], [-1.0, 2.0, 987000000.0, 50.0]]),
    ({"fs": [0.1, 0.2], "Rf": [0.025, 0.5]},
     [[-0.5, 1.0, 0.1, 987000000.0, 2.5], [-1.0, 2.0, 0.2, 987000000.0, 50.0]]),
    ({"fs": [], "Rf": None}, [[-0.5, 1.0], [-1.0, 2.0]]),
    ({"fs": None, "Rf": []}, [[-0.5, 1.0], [-1.0, 2.0]]),
])
def test_row_shapes(extra, expected):
    record = Bare(name="C", elevation=[-500, -1000], qc=[1.0, 2.0], ground_level_wrt_reference=0, **extra)
    measured = rows(record)
    assert measured == expected
    assert all(type(row) is list for row in measured) and type(measured[0][0]) is float


def test_rows_with_none_are_dropped():
    record = gef(elevation=[-100, -200, -300, -400, -500], qc=[1.0, None, 3.0, 4.0, 5.0],
                 fs=[0.1, 0.2, None, 0.4, 0.5], Rf=[0.01, 0.02, 0.03, None, 0.05])
    assert rows(record) == [[-0.1, 1.0, 0.1, 987000000.0, 1.0], [-0.5, 5.0, 0.5, 987000000.0, 5.0]]


def test_walk_ends_with_the_shorter_sequence():
    assert rows(gef(elevation=[-1000, -2000, -3000], qc=[1.0])) == [[-1.0, 1.0]]
    assert rows(gef(elevation=iter([-1000]), qc=(q for q in [1.0, 2.0]))) == [[-1.0, 1.0]]
    assert rows(gef(elevation=[], qc=[])) == []


@pytest.mark.parametrize("record, error", [
    (gef(elevation=[-1000, None], qc=[1.0, 2.0]), TypeError),          # a None level is divided, not skipped
    (gef(fs=[0.1]), IndexError),                                     # fs shorter than the walk
    (gef(Rf=[0.1, 0.2]), IndexError),
    (Bare(qc=[1.0], ground_level_wrt_reference=0, name="x"), AttributeError),
    (Bare(elevation=[1.0], ground_level_wrt_reference=0, name="x"), AttributeError),
    (Bare(elevation=[1.0], qc=[1.0], ground_level_wrt_reference=0), AttributeError),
    (gef(elevation=5), TypeError),
    (gef(gef_file_date=20210203), TypeError),
    (gef(x_y_coordinates=(1.0,)), IndexError),
])
def test_malformed_records(record, error):
    with pytest.raises(error):
        convert(record)


@pytest.mark.parametrize("recorded, manual, expected", [
    (750, None, 0.75),
    (-1250.0, None, -1.25),
    (True, None, 0.001),
    ("ignored", 1.75, 1.75),
    (None, 1.75, 1.75),
    (750, 0.0, 0.0),          # 0.0 is the reference level itself, not a missing value
    (None, 0, 0),
])
def test_ground_level(recorded, manual, expected):
    cpt = convert(gef(ground_level_wrt_reference=recorded), manual)[1]
    assert cpt._ground_level == expected and type(cpt._ground_level) is type(expected)


@pytest.mark.parametrize("recorded", [None, "750", [750]])
def test_no_ground_level(recorded):
    with pytest.raises(ModelError) as info:
        convert(gef(ground_level_wrt_reference=recorded))
    assert str(info.value) == "Could not read ground level from cpt. Please provide a manual ground level."


def test_recorded_ground_level_is_read_only_when_needed():
    with pytest.raises(AttributeError):
        convert(Bare(name="x", elevation=[], qc=[]))
    assert convert(Bare(name="x", elevation=[], qc=[]), -2.0)[1]._ground_level == -2.0


def test_header_keywords(monkeypatch):
    log = record_calls(monkeypatch, "_CPT")
    record = gef(project_name="Harbour", project_id="H-12", client="City", x_y_coordinates=[155000.0, 463000.0],
                 excavation_depth=2.5, gef_version_number="1.1.0", gef_file_date="2021-02-03")
    name, cpt = p._Model._cpt_from_gef_data(record, cpt_rule=p.CPTRule.QC_ONLY, min_layer_thickness=0.25)
    assert name == "CPT-01"
    (_, args, kwargs), = log
    assert args[1:] == (0.75, p.CPTRule.QC_ONLY, 0.25)
    assert kwargs == [("imported", True), ("project_name", "Harbour"), ("project_id", "H-12"),
                      ("client_name", "City"), ("x", 155000.0), ("y", 463000.0), ("excavation_depth", 2.5),
                      ("gef_version", "1.1.0"), ("file_date", datetime(2021, 2, 3))]


@pytest.mark.parametrize("fields", [
    {"project_name": "", "excavation_depth": 0, "x_y_coordinates": (), "gef_file_date": "2021-02-30"},
    {"client": None, "project_id": "", "gef_version_number": "", "gef_file_date": "03-02-2021"},
])
def test_false_header_values_are_left_out(monkeypatch, fields):
    log = record_calls(monkeypatch, "_CPT")
    convert(gef(**fields))
    assert log[0][2] == [("imported", True)]


def test_a_record_with_only_the_required_attributes(monkeypatch):
    log = record_calls(monkeypatch, "_CPT")
    name, _ = convert(Bare(name=7, elevation=[-10], qc=[1], ground_level_wrt_reference=1000))
    assert name == 7
    assert log == [("_CPT", ([[-0.01, 1]], 1.0, p.CPTRule.NEN, 0.1), [("imported", True)])]


def test_import_checks_before_storing():
    model = bearing_model()
    zone = (-12.0, 1.0, 0.0, 0.0, 0.1)
    with pytest.raises(ModelError, match="Could not read ground level"):
        model.import_profile(gef(ground_level_wrt_reference=None), layers(), 0.0, 0.0, -1.0, *zone)
    long = gef(elevation=[-i for i in range(5001)], qc=[1.0] * 5001)
    with pytest.raises(ModelError, match=r"Maximum number of rows in measurement data is 5000 \(5001\)"):
        model.import_profile(long, layers(), 0.0, 0.0, -1.0, *zone)
    assert model._profiles == {}
    # rows with a None do not count towards the limit
    model.import_profile(gef(elevation=[-i for i in range(5001)], qc=[None] + [1.0] * 5000), layers(), 0.0, 0.0,
                         -1.0, *zone)
    assert len(model._profiles["CPT-01"]._cpt._measurements) == 5000
