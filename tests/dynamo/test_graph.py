"""DynamoFile: reading, editing and writing a Dynamo graph."""
import inspect
import json

import pytest

from tessra.core import File
from tessra.external.dynamo import DynamoFile

GRAPH = {
    "Uuid": "3c9d0464-8643-5ffe-96e5-ab1769818209",
    "Name": "Fläche",
    "Nodes": [
        {"Id": "a1", "InputValue": 1.0, "Description": "Höhe €"},
        {"Id": "b2", "InputValue": 2.0},
        {"Id": "a1", "InputValue": 3.0},
        {"Id": "c3"},
    ],
    "Empty": {"list": [], "dict": {}},
    "View": {
        "NodeViews": [
            {"Name": "Width", "Id": "a1"},
            {"Name": "Area", "Id": "b2"},
            {"Name": "Width", "Id": "b2"},
            {"Name": "Output 𝔸", "Id": "c3"},
            {"Name": "Orphan", "Id": "zz"},
            {"Name": 7, "Id": "n7"},
        ]
    },
}


def dyn(document=GRAPH, encoding="utf-8"):
    return File.from_data(json.dumps(document, ensure_ascii=False).encode(encoding))


def test_methods_as_declared():
    assert [n for n in vars(DynamoFile) if not n.startswith("__") or n == "__init__"] == [
        "__init__", "generate", "update", "get_node_id",
    ]  # fmt: skip
    assert str(inspect.signature(DynamoFile.__init__)) == "(self, file: 'File')"
    assert str(inspect.signature(DynamoFile.generate)) == "(self) -> 'File'"
    assert str(inspect.signature(DynamoFile.update)) == "(self, name: 'str', value: 'Any') -> 'None'"
    assert str(inspect.signature(DynamoFile.get_node_id)) == "(self, name: 'str') -> 'str'"
    assert all(getattr(DynamoFile, n).__doc__ for n in ("__init__", "generate", "update", "get_node_id"))
    assert DynamoFile.__doc__ and DynamoFile.__bases__ == (object,)


@pytest.mark.parametrize("encoding", ["utf-8", "utf-16", "utf-32"])
def test_reads_the_file_once_in_any_json_encoding(encoding):
    source = dyn(encoding=encoding)
    before = source.getvalue_binary()
    graph = DynamoFile(source)
    assert graph._data == GRAPH
    graph.update("Area", 5)
    assert source.getvalue_binary() == before


def test_generate_writes_json_dumps_indent_2():
    graph = DynamoFile(dyn())
    out = graph.generate()
    text = out.getvalue_binary()
    assert text == json.dumps(GRAPH, indent=2).encode("utf-8")
    assert b'"Name": "Fl\\u00e4che"' in text and b'"Output \\ud835\\udd38"' in text
    assert b'"list": [],' in text and not text.endswith(b"\n")
    assert isinstance(out, File) and graph.generate() is not out


def test_node_id_is_the_first_view_with_that_name():
    graph = DynamoFile(dyn())
    assert graph.get_node_id("Width") == "a1"
    assert graph.get_node_id("Output 𝔸") == "c3"
    assert graph.get_node_id(7) == "n7"


@pytest.mark.parametrize("name, message", [
    ("area", "Could not find Node with name 'area'"),
    (8.5, "Could not find Node with name '8.5'"),
    (8, "Could not find Node with name '8'"),
    ("Orphan", "Could not find Node with name 'Orphan'"),  # in the views, but no node has its id
])  # fmt: skip
def test_unknown_names(name, message):
    graph = DynamoFile(dyn())
    with pytest.raises(ValueError) as info:
        graph.update(name, 1)
    assert str(info.value) == message
    assert graph._data == GRAPH
    if name != "Orphan":
        with pytest.raises(ValueError, match=f"^{message}$"):
            graph.get_node_id(name)


def test_names_and_ids_compare_with_eq_even_with_themselves():
    nan = float("nan")
    graph = DynamoFile(dyn())
    graph._data["View"]["NodeViews"].insert(0, {"Name": nan, "Id": nan})
    graph._data["Nodes"].insert(0, {"Id": nan})
    with pytest.raises(ValueError, match="^Could not find Node with name 'nan'$"):
        graph.get_node_id(nan)
    graph.get_node_id = lambda name: nan
    with pytest.raises(ValueError, match="^Could not find Node with name 'nan'$"):
        graph.update(nan, 1)
    assert "InputValue" not in graph._data["Nodes"][0]


def test_update_changes_the_first_node_with_the_id_only():
    graph = DynamoFile(dyn())
    value = {"nested": [1, "ü"]}
    graph.update("Width", value)
    nodes = graph._data["Nodes"]
    assert nodes[0]["InputValue"] is value
    assert nodes[2]["InputValue"] == 3.0


def test_update_adds_a_missing_input_value_last():
    graph = DynamoFile(dyn())
    graph.update("Output 𝔸", [])
    assert list(graph._data["Nodes"][3]) == ["Id", "InputValue"]
    assert '"Id": "c3",\n      "InputValue": []\n' in graph.generate().getvalue_binary().decode()


def test_generate_takes_snapshots():
    graph = DynamoFile(dyn())
    first = graph.generate()
    graph.update("Area", 42)
    second = graph.generate()
    assert json.loads(first.getvalue_binary())["Nodes"][1]["InputValue"] == 2.0
    assert json.loads(second.getvalue_binary())["Nodes"][1]["InputValue"] == 42


@pytest.mark.parametrize("document, call, missing", [
    ({"Nodes": []}, "get_node_id", "'View'"),
    ({"View": {}}, "get_node_id", "'NodeViews'"),
    ({"View": {"NodeViews": [{"Id": "x"}]}}, "get_node_id", "'Name'"),
    ({"View": {"NodeViews": [{"Name": "A"}]}}, "get_node_id", "'Id'"),
    ({"View": {"NodeViews": [{"Name": "A", "Id": "x"}]}}, "update", "'Nodes'"),
    ({"View": {"NodeViews": [{"Name": "A", "Id": "x"}]}, "Nodes": [{"InputValue": 1}]}, "update", "'Id'"),
])  # fmt: skip
def test_missing_members_raise_key_error(document, call, missing):
    graph = DynamoFile(dyn(document))
    with pytest.raises(KeyError) as info:
        getattr(graph, call)("A") if call == "get_node_id" else graph.update("A", 1)
    assert str(info.value) == missing


def test_bad_inputs():
    with pytest.raises(AttributeError):
        DynamoFile(b"{}")
    with pytest.raises(json.JSONDecodeError):
        DynamoFile(File.from_data(b"{not json"))
    graph = DynamoFile(dyn())
    graph.update("Area", object())
    with pytest.raises(TypeError, match="not JSON serializable"):
        graph.generate()
