import importlib

import pytest

from tessra import _standin

PROGRAMS = {
    "bildra": ("BILDRAAnalysis", "BILDRAConnection", "bildraconnect", "14.31.0", "model.bqm"),
    "framon": ("FRAMONAnalysis", "FRAMONConnection", "framonconnect", "14.32.0", "model.fqm"),
}


@pytest.fixture(params=sorted(PROGRAMS))
def program(request):
    name = request.param
    module = importlib.import_module(f"tessra.external.{name}.{name}")
    enums = importlib.import_module(f"tessra.external.{name}.enums")
    return name, module, enums, PROGRAMS[name]


def test_module_surface(program):
    name, module, enums, (analysis, connection, kind, version, model) = program
    assert module.__all__ == [analysis, connection, "attach", "connect"] + enums.__all__
    assert module._enum_names is enums.__all__
    assert module.__all__ is not enums.__all__
    namespace = {}
    exec(f"from tessra.external.{name}.{name} import *", namespace)
    assert set(namespace) - {"__builtins__"} == set(module.__all__)
    assert module.eUnits.kN_m_C is enums.eUnits.kN_m_C
    assert module.__doc__ is None
    cls = getattr(module, analysis)
    assert cls._integration == name
    assert set(cls.__dict__) - {"__module__", "__doc__", "__qualname__"} <= {"_integration", "__dict__", "__weakref__"}
    conn = getattr(module, connection)
    assert set(conn.__dict__) <= {"__module__", "__doc__", "__qualname__"}
    assert cls.__doc__.startswith(" ::version(14.17.0)")
    assert conn.__doc__.startswith(f" ::version({version})")
    assert module.connect.__doc__.startswith(f" ::version({version})")
    assert module.attach.__doc__.startswith(" ::version(14.33.0)")
    assert model in module.connect.__doc__ and f"run_{name}.py" in cls.__doc__
    for fn in (module.connect, module.attach):
        assert fn.__annotations__ == {"timeout": "int", "return": connection}
        assert fn.__defaults__ == (60,)
        assert fn.__module__ == f"tessra.external.{name}.{name}"


def test_enum_all_changes_later_do_not_reach_the_module(program, monkeypatch):
    name, module, enums, _ = program
    before = list(module.__all__)
    monkeypatch.setattr(enums, "__all__", enums.__all__ + ["Extra"])
    assert module.__all__ == before


@pytest.mark.parametrize(
    "opener, args, kwargs, timeout, mode",
    [
        ("connect", (), {}, 60, None),
        ("connect", (5,), {}, 5, None),
        ("connect", (), {"timeout": 5}, 5, None),
        ("connect", (None,), {}, None, None),
        ("attach", (), {}, 60, "attach"),
        ("attach", (30,), {}, 30, "attach"),
    ],
)
def test_session_arguments(program, monkeypatch, opener, args, kwargs, timeout, mode):
    name, module, _, (_, connection, kind, _, _) = program
    made = []

    class Session:
        def __init__(self, **kw):
            made.append(("session", kw))

    class Connection:
        def __init__(self, *a, **kw):
            made.append(("connection", a, kw))

    monkeypatch.setattr(module, "_WorkerSession", Session)
    monkeypatch.setattr(module, connection, Connection)
    result = getattr(module, opener)(*args, **kwargs)
    expected = {"worker_kind": kind, "timeout": timeout}
    if mode:
        expected["mode"] = mode
    assert made[0] == ("session", expected)
    assert made[1][0] == "connection" and isinstance(made[1][1][0], Session) and made[1][2] == {}
    assert isinstance(result, Connection)


def test_too_many_arguments(program):
    _, module, _, _ = program
    with pytest.raises(TypeError, match=r"connect\(\) takes from 0 to 1 positional arguments but 2 were given"):
        module.connect(1, 2)


def test_connect_runs_calls_over_a_standin_session(program):
    name, module, enums, (_, connection, kind, _, model) = program
    calls, sessions = [], []

    def factory(mode, timeout):
        sessions.append((mode, timeout))

        def endpoint(path, args, kwargs):
            calls.append((path, args))
            return [f"{path}-out", 0] if path.endswith("GetPoints") else 0

        return endpoint

    _standin.register_session(kind, factory)
    with module.connect(timeout=60) as zom:
        assert isinstance(zom, getattr(module, connection))
        assert zom.InitializeNewModel(module.eUnits.kN_m_C) == 0
        assert zom.FrameObj.GetPoints("B1", "", "") == ["FrameObj.GetPoints-out", 0]
        zom.File.Save(model)
    with module.attach(timeout=45) as zom:
        zom.View.RefreshView()
    assert sessions == [("new", 60), ("attach", 45)]
    assert [c[0] for c in calls] == ["InitializeNewModel", "FrameObj.GetPoints", "File.Save", "View.RefreshView"]


def test_session_errors_pass_unchanged(program):
    from tessra.errors import WorkerSessionAttachError, WorkerSessionError

    name, module, _, (_, _, kind, _, _) = program
    with pytest.raises(WorkerSessionError):
        module.connect()

    def refuse(mode, timeout):
        raise WorkerSessionAttachError("no instance", reason="not-running")

    _standin.register_session(kind, refuse)
    with pytest.raises(WorkerSessionAttachError) as err:
        module.attach()
    assert err.value.reason == "not-running"


def test_refused_attach_reaches_the_app_with_its_reason(program):
    from tessra.errors import WorkerSessionAttachError

    name, module, _, (_, _, kind, _, _) = program

    def refuse(mode, timeout):
        raise _standin.WorkerError("a different product is running", reason="other-product")

    _standin.register_session(kind, refuse)
    with pytest.raises(WorkerSessionAttachError, match="a different product is running") as err:
        module.attach(timeout=30)
    assert err.value.reason == "other-product"
    assert "`reason` names the cause, from an open set." in module.attach.__doc__
