"""The dynamo module body and the DynamoAnalysis job."""
import base64
import inspect
import io
import json
import logging
import struct
import subprocess
import sys
import textwrap
import typing
import xml.etree.ElementTree

import numpy
import pytest

import tessra._vendor
from tessra import _standin
from tessra.core import File
from tessra.errors import ExecutionError
from tessra.external import dynamo
from tessra.external.generic import GenericAnalysis


def test_namespace_is_bound_in_order():
    names = [n for n in vars(dynamo) if not (n.startswith("__") and n != "__all__")]
    assert names == [
        "base64", "json", "logging", "struct", "BytesIO", "np", "trimesh", "ET",
        "Any", "BinaryIO", "List", "Tuple", "Dict", "Union", "Optional",
        "GenericAnalysis", "File", "__all__", "trimesh_logger",
        "DynamoAnalysis", "DynamoFile", "get_dynamo_result", "convert_geometry_to_glb",
    ]  # fmt: skip
    assert dynamo.__all__ == ["convert_geometry_to_glb", "DynamoAnalysis", "DynamoFile", "get_dynamo_result"]
    assert dynamo.__doc__ is None


def test_bound_objects():
    assert (dynamo.base64, dynamo.json, dynamo.logging, dynamo.struct) == (base64, json, logging, struct)
    assert dynamo.BytesIO is io.BytesIO and dynamo.np is numpy and dynamo.ET is xml.etree.ElementTree
    assert dynamo.trimesh is tessra._vendor.trimesh
    assert dynamo.Optional is typing.Optional and dynamo.Dict is typing.Dict
    assert dynamo.GenericAnalysis is GenericAnalysis and dynamo.File is File
    assert dynamo.trimesh_logger is logging.getLogger("trimesh")


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True)


@pytest.mark.parametrize(
    "setup, expected",
    [
        ("sys.modules['numpy'] = None", "import of numpy halted"),
        ("import types; sys.modules['tessra._vendor'] = types.ModuleType('tessra._vendor')",
         "cannot import name 'trimesh' from 'tessra._vendor'"),
    ],
)  # fmt: skip
def test_failed_import_leaves_the_module_unloaded(setup, expected):
    result = run_python(f"""
        import sys
        {setup}
        try:
            import tessra.external.dynamo
        except ImportError as e:
            print(e)
        print('tessra.external.dynamo' in sys.modules)
    """)
    assert result.stdout.splitlines() == [result.stdout.splitlines()[0], "False"], result.stderr
    assert expected in result.stdout


def test_trimesh_comes_from_the_vendor_package():
    result = run_python("""
        import sys, types
        fake = types.ModuleType('tessra._vendor')
        fake.trimesh = types.ModuleType('vendored_trimesh')
        sys.modules['tessra._vendor'] = fake
        import tessra.external.dynamo as d
        print(d.trimesh is fake.trimesh, 'trimesh' in sys.modules)
    """)
    assert result.stdout.split() == ["True", "False"], result.stderr


def test_analysis_class():
    cls = dynamo.DynamoAnalysis
    assert cls.__bases__ == (GenericAnalysis,) and type(cls) is type(GenericAnalysis)
    assert cls._integration == "dynamo"
    assert cls.__doc__.startswith(" ::version(14.17.0)")
    assert "ExecutionError" in cls.__doc__ and "execute(timeout=60)" in cls.__doc__
    assert [n for n in vars(cls) if not n.startswith("__") or n == "__init__"] == ["_integration", "__init__"]
    init = cls.__init__
    assert init.__qualname__ == "DynamoAnalysis.__init__"
    assert init.__defaults__ == (None, "dynamo", None)
    assert init.__annotations__ == {
        "files": "Optional[List[Tuple[str, Union[BytesIO, File]]]]",
        "executable_key": "str",
        "output_filenames": "List[str]",
    }
    assert str(inspect.signature(init)) == (
        "(self, files: 'Optional[List[Tuple[str, Union[BytesIO, File]]]]' = None, "
        "executable_key: 'str' = 'dynamo', output_filenames: 'List[str]' = None)"
    )


def test_analysis_hands_the_three_keywords_to_the_base(monkeypatch):
    seen = []

    def base_init(self, *args, **kwargs):
        seen.append((args, kwargs))

    monkeypatch.setattr(GenericAnalysis, "__init__", base_init)
    files = [("input.dyn", io.BytesIO(b"{}"))]
    job = dynamo.DynamoAnalysis(files, output_filenames=["output.xml"])
    assert seen == [((), {"files": files, "executable_key": "dynamo", "output_filenames": ["output.xml"]})]
    assert vars(job) == {}


def test_analysis_needs_one_of_the_three():
    dynamo.DynamoAnalysis()  # the default key counts
    with pytest.raises(ValueError):
        dynamo.DynamoAnalysis(executable_key=None)
    with pytest.raises(TypeError, match="unexpected keyword argument 'script'"):
        dynamo.DynamoAnalysis(script=None)


def test_analysis_runs_on_a_worker():
    def worker(document, timeout):
        assert document["integration"] == "dynamo" and document["executable_key"] == "dynamo"
        assert document["files"] == {"input.dyn": b"{}"}
        return {"output.xml": b"<r/>"}

    _standin.register_job("dynamo", worker)
    job = dynamo.DynamoAnalysis(files=[("input.dyn", File.from_data(b"{}"))], output_filenames=["output.xml"])
    job.execute(timeout=5)
    assert job.get_output_file("output.xml").getvalue() == b"<r/>"
    assert job.get_output_file("output.xml", as_file=True).getvalue_binary() == b"<r/>"

    _standin.register_job("dynamo", lambda document, timeout: "graph failed")
    with pytest.raises(ExecutionError, match="graph failed"):
        job.execute(timeout=5)
