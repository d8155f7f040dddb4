"""Native functions behave like functions defined with `def`."""
import builtins
import inspect
import io
import sys
import types
from unittest import mock

import pytest

from tessra.external import ramvex
from tessra.external.bildra import bildra

RamvexAnalysis = ramvex.RamvexAnalysis


# Python twins with the same signatures and qualified names: the interpreter's
# own binding errors are the reference texts.
class Twin:
    def __init__(self, input_file):
        pass

    def get_output_file(self, *, as_file=False):
        pass


Twin.__init__.__qualname__ = "RamvexAnalysis.__init__"
Twin.get_output_file.__qualname__ = "RamvexAnalysis.get_output_file"


def twin_connect(timeout=60):
    pass


twin_connect.__qualname__ = "connect"

CALLS = [
    ((), {}),
    ((1, 2), {}),
    ((1, 2, 3), {}),
    ((), {"x": 1}),
    ((), {"input_fil": 1}),
    ((), {"timeout": 1, "timeot": 2}),
    ((1,), {"timeout": 2}),
    ((1,), {"input_file": 2}),
    ((), {"as_file": True}),
    ((True,), {"as_file": True}),
    ((1, 2), {"as_file": True}),
    ((), {"self": 1}),
]


def error_text(fn, args, kwargs):
    try:
        fn(*args, **kwargs)
    except TypeError as e:
        return str(e)
    except Exception:
        return None
    return None


@pytest.mark.parametrize("args, kwargs", CALLS)
@pytest.mark.parametrize(
    "native, twin",
    [
        (RamvexAnalysis.__init__, Twin.__init__),
        (RamvexAnalysis.get_output_file, Twin.get_output_file),
        (bildra.connect, twin_connect),
    ],
    ids=["init", "kwonly", "default"],
)
def test_binding_errors_match_the_interpreter(native, twin, args, kwargs):
    expected = error_text(twin, args, kwargs)
    if expected is None:
        return  # binds fine; the body's behaviour is tested elsewhere
    assert error_text(native, args, kwargs) == expected


def test_bound_method_errors_count_self_like_python():
    job = RamvexAnalysis(io.BytesIO(b""))
    twin = Twin(None)
    assert error_text(job.get_output_file, (True,), {}) == error_text(twin.get_output_file, (True,), {})


def test_introspection():
    f = RamvexAnalysis.get_output_file
    assert f.__name__ == "get_output_file"
    assert f.__qualname__ == "RamvexAnalysis.get_output_file"
    assert f.__module__ == "tessra.external.ramvex"
    assert f.__defaults__ is None
    assert f.__kwdefaults__ == {"as_file": False}
    assert f.__annotations__ == {"as_file": "bool", "return": "Optional[Union[BytesIO, File]]"}
    assert f.__annotations__ is f.__annotations__
    assert f.__doc__.rstrip().endswith("::version(v13.5.0)")
    assert str(inspect.signature(f)) == "(self, *, as_file: 'bool' = False) -> 'Optional[Union[BytesIO, File]]'"
    assert inspect.isroutine(f)
    assert repr(f).startswith("<function RamvexAnalysis.get_output_file at 0x")
    assert bildra.connect.__defaults__ == (60,)
    assert bildra.connect.__kwdefaults__ is None
    assert list(bildra.connect.__annotations__) == ["timeout", "return"]


def test_descriptor_binding_and_attributes():
    job = RamvexAnalysis(io.BytesIO(b""))
    bound = job._handle_execution_error
    assert bound.__self__ is job and bound.__func__ is RamvexAnalysis._handle_execution_error
    assert RamvexAnalysis.__dict__["_handle_execution_error"].__get__(None, RamvexAnalysis) is (
        RamvexAnalysis._handle_execution_error
    )
    f = bildra.attach
    f.custom = 1
    assert f.__dict__ == {"custom": 1}
    del f.custom
    with pytest.raises(TypeError):
        f.__defaults__ = [1]
    with pytest.raises(TypeError):
        f.__name__ = 3


def test_changed_defaults_are_used(monkeypatch):
    seen = []
    monkeypatch.setattr(bildra, "_WorkerSession", lambda **kw: seen.append(kw) or object())
    monkeypatch.setattr(bildra, "BILDRAConnection", lambda session: session)
    monkeypatch.setattr(bildra.connect, "__defaults__", (7,))
    bildra.connect()
    assert seen == [{"worker_kind": "bildraconnect", "timeout": 7}]


@pytest.mark.parametrize("fn", [ramvex.RamvexAnalysis.get_output_file, bildra.attach, bildra.BILDRAAnalysis.__init__])
def test_copy_and_pickle_like_a_def(fn):
    import copy
    import pickle
    assert copy.copy(fn) is fn
    assert copy.deepcopy(fn) is fn
    assert copy.deepcopy({"f": [fn]})["f"][0] is fn
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(fn, protocol)) is fn


def test_pickle_by_name_fails_like_a_def_when_the_name_is_gone(monkeypatch):
    import pickle
    fn = ramvex.RamvexAnalysis.get_output_file
    monkeypatch.setattr(fn, "__qualname__", "RamvexAnalysis.no_such_method")
    with pytest.raises(pickle.PicklingError):
        pickle.dumps(fn)


def test_attributes_a_def_has():
    f, twin = RamvexAnalysis.get_output_file, Twin.get_output_file
    assert isinstance(f, types.FunctionType) and type(f) is not types.FunctionType
    assert inspect.isfunction(f)
    assert f.__builtins__ is vars(builtins) and f.__closure__ is None
    assert f.__code__.co_varnames == twin.__code__.co_varnames
    assert (f.__code__.co_argcount, f.__code__.co_kwonlyargcount) == (1, 1)
    assert not hasattr(f, "__signature__")
    if sys.version_info >= (3, 12):
        assert f.__type_params__ == ()
        with pytest.raises(TypeError, match="must be set to a tuple"):
            f.__type_params__ = None


def test_assigned_signature_is_what_inspect_reports(monkeypatch):
    f = RamvexAnalysis.get_output_file
    sig = inspect.Signature([inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD)])
    monkeypatch.setattr(f, "__signature__", sig, raising=False)
    assert inspect.signature(f) is sig


def test_mock_autospec_treats_it_as_a_function():
    job = RamvexAnalysis(io.BytesIO(b""))
    with mock.patch.object(RamvexAnalysis, "get_output_file", autospec=True) as patched:
        job.get_output_file(as_file=True)
    patched.assert_called_once_with(job, as_file=True)
    spec = mock.create_autospec(RamvexAnalysis.get_output_file)
    with pytest.raises(TypeError):
        spec(job, no_such_argument=1)
