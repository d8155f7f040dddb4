from io import BytesIO

import pytest

from tessra import _standin
from tessra.api_v1 import API
from tessra.core import File, _post_on_addon_endpoint
from tessra.errors import ExecutionError, InternalError, WorkerSessionAttachError, WorkerSessionError
from tessra.external._oapi import _OAPIConnection
from tessra.external._worker import _WorkerSession

ENDPOINT = "fillpaloratemplate/v2/jobs/"


def request(document_text):
    api = API()
    input_url = api._upload_temporary_file(BytesIO(document_text))
    upload_url, upload_data, download_url = api._generate_temporary_file_urls()
    body = {"input_url": input_url, "upload_url": upload_url, "upload_data": upload_data}
    return body, download_url


def test_default_template_service_fills_the_download_address():
    body, download_url = request(b'{"model_type": "BearingPilesModel", "metadata": {}}')
    _post_on_addon_endpoint(ENDPOINT, body, timeout=60)
    assert '"model_type": "BearingPilesModel"' in File.from_url(download_url).getvalue()


def _raise(error):
    def handler(body, timeout):
        raise error
    return handler


@pytest.mark.parametrize(
    "handler, document",
    [
        (None, b"{}"),
        (_standin.fill_template_placeholder, b"not json"),
        (_raise(_standin.WorkerError("template error")), b"{}"),
        (_raise(TimeoutError()), b"{}"),
    ],
    ids=["no handler", "bad document", "reported failure", "time-out"],
)
def test_template_job_failure_raises_internal_error(handler, document):
    _standin.register_addon_endpoint(ENDPOINT, handler)
    body, _ = request(document)
    with pytest.raises(InternalError):
        _post_on_addon_endpoint(ENDPOINT, body, timeout=60)


def test_other_service_errors_pass_unchanged():
    _standin.register_addon_endpoint(ENDPOINT, _raise(ConnectionError("refused")))
    body, _ = request(b"{}")
    with pytest.raises(ConnectionError):
        _post_on_addon_endpoint(ENDPOINT, body, timeout=60)


@pytest.mark.parametrize("mode", [{}, {"mode": "attach"}])
def test_session_without_worker_fails(mode):
    with pytest.raises(WorkerSessionError):
        _WorkerSession(worker_kind="bildraconnect", timeout=60, **mode)


@pytest.mark.parametrize("reason", ["not-running", "other-product", "a cause no list foresaw", None])
def test_refused_attach_raises_attach_error_with_the_reason(reason):
    def refuse(mode, timeout):
        raise _standin.WorkerError("no instance to attach to", reason=reason)

    _standin.register_session("bildraconnect", refuse)
    with pytest.raises(WorkerSessionAttachError, match="no instance to attach to") as err:
        _WorkerSession(worker_kind="bildraconnect", timeout=60, mode="attach")
    assert err.value.reason == reason
    assert not isinstance(err.value, WorkerSessionError)
    # a fresh session that the worker refuses is still a session error
    with pytest.raises(WorkerSessionError, match="no instance to attach to"):
        _WorkerSession(worker_kind="bildraconnect", timeout=60)


class FakeProgram:
    def __init__(self, mode, timeout):
        self.opened = (mode, timeout)
        self.calls = []
        self.closed = False

    def __call__(self, path, args, kwargs):
        self.calls.append((path, args))
        if path == "File.Open":
            raise _standin.WorkerError("file not found")
        return ["B1", 0] if path == "FrameObj.AddByCoord" else 0

    def close(self):
        self.closed = True


def test_connection_forwards_dotted_calls_and_ends_session():
    programs = []
    _standin.register_session("bildraconnect", lambda mode, timeout: programs.append(FakeProgram(mode, timeout)) or programs[-1])

    with _OAPIConnection(_WorkerSession(worker_kind="bildraconnect", timeout=5, mode="attach")) as zom:
        assert zom.FrameObj.AddByCoord(0, 0, 0, 6, 0, 0) == ["B1", 0]
        assert zom.View.RefreshView() == 0
        with pytest.raises(ExecutionError, match="file not found"):
            zom.File.Open("x.bqm")

    [program] = programs
    assert program.opened == ("attach", 5)
    assert program.calls == [
        ("FrameObj.AddByCoord", (0, 0, 0, 6, 0, 0)),
        ("View.RefreshView", ()),
        ("File.Open", ("x.bqm",)),
    ]
    assert program.closed
    with pytest.raises(WorkerSessionError):
        zom.View.RefreshView()
