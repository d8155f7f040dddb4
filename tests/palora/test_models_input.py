"""Input-file generation: validation first, the JSON text, the upload, the template-service request,
the error translation and the result, with recording fakes in place of the platform names."""
import json
import math
from io import BytesIO

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import tessra.external.palora as p
from tessra.core import File
from tessra.errors import InternalError, ModelError

from models_helpers import add_pile_type, add_profile, bearing_model, complete, tension_model


class Platform:
    """Records every platform call of one generate_input_file run."""

    def __init__(self, urls=("upload-address", {"token": "t"}, "download-address"), post_error=None):
        self.calls = []
        self.urls = urls
        self.post_error = post_error
        self.file = File.from_data(b"filled input file")
        platform = self

        class API:
            def __init__(self):
                platform.calls.append(("API",))

            def _upload_temporary_file(self, *args, **kwargs):
                (stream,) = args
                assert not kwargs
                platform.calls.append(("upload", type(stream), stream.tell(), stream.getvalue()))
                return "input-address"

            def _generate_temporary_file_urls(self, *args, **kwargs):
                assert not args and not kwargs
                platform.calls.append(("urls",))
                return platform.urls

        def post(*args, **kwargs):
            platform.calls.append(("post", args, kwargs))
            if platform.post_error is not None:
                raise platform.post_error
            return "ignored"

        def from_url(*args, **kwargs):
            platform.calls.append(("from_url", args, kwargs))
            return platform.file

        self.API, self.post, self.from_url = API, post, from_url

    def install(self, monkeypatch):
        monkeypatch.setattr(p, "API", self.API)
        monkeypatch.setattr(p, "_post_on_addon_endpoint", self.post)
        monkeypatch.setattr(p.File, "from_url", self.from_url)
        return self

    @property
    def names(self):
        return [c[0] for c in self.calls]

    @property
    def uploaded(self):
        return next(c[3] for c in self.calls if c[0] == "upload")


@pytest.fixture
def platform(monkeypatch):
    return Platform().install(monkeypatch)


@pytest.mark.parametrize("make", [bearing_model, tension_model])
def test_request_sent_to_the_platform(make, platform):
    model = complete(make())
    result = model.generate_input_file()
    assert platform.names == ["API", "upload", "urls", "post", "from_url"]
    _, stream_type, position, data = platform.calls[1]
    assert stream_type is BytesIO and position == 0
    assert data == json.dumps(model._generate_input()).encode("utf-8")
    _, args, kwargs = platform.calls[3]
    assert args[0] == "fillpaloratemplate/v2/jobs/"
    assert list(args[1].items()) == [("input_url", "input-address"), ("upload_url", "upload-address"),
                                     ("upload_data", {"token": "t"})]
    assert len(args) == 2 and kwargs == {"timeout": 60} and type(kwargs["timeout"]) is int
    assert platform.calls[4][1:] == (("download-address",), {})
    assert type(result) is BytesIO and result.tell() == 0 and result.getvalue() == b"filled input file"


def test_as_file_returns_the_platform_file(platform):
    model = complete(bearing_model())
    assert model.generate_input_file(as_file=True) is platform.file
    assert model.generate_input_file(None, as_file=1) is platform.file
    assert type(model.generate_input_file(as_file=0)) is BytesIO


def test_document_top_level(platform):
    model = complete(bearing_model())
    document = json.loads(model.generate_input_file() and platform.uploaded)
    assert list(document)[0] == "model_type" and list(document)[-1] == "metadata"
    assert list(document)[1:-1] == list(model._serialize())[1:]
    assert document["metadata"] == p.Metadata()._serialize()


@pytest.mark.parametrize("metadata", [None, 0, "", {}])
def test_falsy_metadata_gives_the_default_header(metadata):
    model = complete(bearing_model())
    assert model._generate_input(metadata)["metadata"] == p.Metadata()._serialize()


def test_given_metadata_is_serialized_as_it_is():
    model = complete(bearing_model())
    metadata = p.Metadata("file.pqd", "ACME", "Title one", "Title two", project_id="X-1", location="Delft")
    document = model._generate_input(metadata)
    assert document["metadata"] == metadata._serialize()
    assert document["metadata"]["title_1"] == "Title one"


def test_json_text_is_exactly_json_dumps(platform):
    """Non-ASCII, NaN, infinities, big and small floats, nested pairs: the text json.dumps writes."""
    model = complete(bearing_model(reduction=float("inf")))
    model._excavation_level = float("nan")
    model.create_material("Zand, grof – ü", p.SoilType.SAND, 18.0, 20.0, 1e-7)
    model.create_material("Veen \U0001F600", p.SoilType.PEAT, 1e16, -0.0, 123456789.123456789)
    add_profile(model, "P2", rows=[(-0.1 * i, 0.1 * i, 1 / 3) for i in range(50)])
    model.generate_input_file()
    text = platform.uploaded.decode("ascii")
    assert text == json.dumps(model._generate_input())
    assert "\\u00fc" in text and "\\ud83d\\ude00" in text and "NaN" in text and "Infinity" in text
    assert json.loads(text)["excavation_level"] != json.loads(text)["excavation_level"]


numbers = st.one_of(st.floats(), st.integers(-2**70, 2**70), st.booleans(), st.none())


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(names=st.lists(st.text(max_size=25), max_size=4, unique=True),
       values=st.lists(numbers, min_size=4, max_size=4),
       rows=st.lists(st.tuples(numbers, numbers, numbers), min_size=1, max_size=20),
       reduction=st.one_of(numbers, st.text(max_size=5)))
def test_uploaded_text_of_generated_models(platform, names, values, rows, reduction):
    model = complete(bearing_model(reduction=reduction))
    for name in names:
        model._materials[name] = p._Material(p.SoilType.CLAY, values[0], values[1], phi=values[2], cu=values[3])
    model._excavation_level = values[3]
    add_profile(model, "generated", rows=rows)
    platform.calls.clear()
    model.generate_input_file()
    assert platform.uploaded == json.dumps(model._generate_input()).encode("utf-8")


def test_document_that_json_cannot_represent(platform):
    model = complete(bearing_model())
    model._excavation_level = object()
    with pytest.raises(TypeError, match="not JSON serializable"):
        model.generate_input_file()
    assert platform.names == ["API"]


@pytest.mark.parametrize("steps, message", [
    ((add_profile, add_pile_type), "Invalid model: create at least 1 pile."),
    ((), "Invalid model: create or import at least 1 profile."),
])
def test_validation_before_any_platform_call(platform, steps, message):
    model = bearing_model()
    for step in steps:
        step(model)
    with pytest.raises(ModelError) as info:
        model.generate_input_file()
    assert str(info.value) == message
    assert platform.calls == []


class SubInternal(InternalError):
    pass


@pytest.mark.parametrize("error", [InternalError("service down"), SubInternal("busy")])
def test_internal_error_becomes_a_plain_exception(monkeypatch, error):
    platform = Platform(post_error=error).install(monkeypatch)
    with pytest.raises(Exception) as info:
        complete(bearing_model()).generate_input_file()
    assert type(info.value) is Exception
    assert str(info.value) == "Input file could not be generated, please check your model"
    assert info.value.__cause__ is error and info.value.__suppress_context__
    assert platform.names[-1] == "post"


def test_other_errors_of_the_request_pass_unchanged(monkeypatch):
    error = TimeoutError("slow")
    platform = Platform(post_error=error).install(monkeypatch)
    with pytest.raises(TimeoutError) as info:
        complete(bearing_model()).generate_input_file()
    assert info.value is error
    assert platform.names[-1] == "post"


@pytest.mark.parametrize("urls, message", [(("a", "b"), "not enough values to unpack (expected 3, got 2)"),
                                           (("a", "b", "c", "d"), "too many values to unpack (expected 3)")])
def test_three_addresses_are_required(monkeypatch, urls, message):
    platform = Platform(urls=urls).install(monkeypatch)
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        complete(bearing_model()).generate_input_file()
    assert platform.names == ["API", "upload", "urls"]


def test_serialize_must_return_a_mapping():
    class Broken(p.BearingPilesModel):
        def _serialize(self):
            return None

    model = complete(Broken(p.ConstructionSequence.CPT_EXCAVATION_INSTALL, bearing_model()._calculation_options, 0))
    with pytest.raises(TypeError, match="argument after \\*\\* must be a mapping, not NoneType"):
        model._generate_input()


def test_through_the_stand_in_template_service():
    """The stand-in fills a readable input file from the uploaded document."""
    model = complete(bearing_model())
    result = model.generate_input_file()
    text = result.getvalue().decode("utf-8")
    body = text[text.index("{"):]
    document = json.loads(body)
    assert list(document)[0] == "model_type" and document["profiles"][0]["name"] == "P1"
    assert math.isclose(document["excavation_level"], -1.5)
    again = model.generate_input_file(as_file=True)
    assert isinstance(again, File) and again.getvalue_binary() == result.getvalue()


def test_template_failure_through_the_stand_in(monkeypatch):
    from tessra import _standin

    def failing(body, timeout):
        assert timeout == 60
        raise _standin.WorkerError("template broken")

    _standin.register_addon_endpoint(_standin.TEMPLATE_ENDPOINT, failing)
    with pytest.raises(Exception, match="Input file could not be generated") as info:
        complete(tension_model()).generate_input_file()
    assert isinstance(info.value.__cause__, InternalError)
