from io import BytesIO

import pytest

from tessra import errors
from tessra.api_v1 import API
from tessra.core import Color, File


def test_file_is_not_a_bytesio():
    assert not isinstance(File(), BytesIO)


def test_written_stream_replaces_content_on_exit():
    file = File()
    with file.open_binary() as stream:
        stream.write(b"\x00glb")
    assert file.getvalue_binary() == b"\x00glb"


def test_reading_changes_nothing_and_writes_land_on_close():
    file = File.from_data(b"abcdef")
    stream = file.open_binary()
    stream.seek(2)
    assert stream.read(2) == b"cd"
    stream.close()
    assert file.getvalue_binary() == b"abcdef"

    stream = file.open_binary()
    stream.seek(0, 2)
    stream.write(b"!")
    assert file.getvalue_binary() == b"abcdef"
    stream.close()
    assert file.getvalue_binary() == b"abcdef!"


def test_from_url_reads_temporary_files_file_urls_and_paths(tmp_path):
    path = tmp_path / "input.txt"
    path.write_bytes(b"local")
    temporary = API()._upload_temporary_file(BytesIO(b"temporary"))

    assert File.from_url(temporary).getvalue_binary() == b"temporary"
    assert File.from_url(path.as_uri()).getvalue_binary() == b"local"
    assert File.from_url(str(path)).getvalue_binary() == b"local"


@pytest.mark.parametrize("code", [0, 1, 255, 256, 65536, 0x123456, 16777215])
def test_colour_code_round_trip_and_truth(code):
    colour = Color.from_rovedodi(code)
    assert colour.rovedodi == code
    assert colour


def test_white_code():
    assert Color.white().rovedodi == 16777215


ERRORS = [
    errors.ModelError,
    errors.ParsingError,
    errors.InternalError,
    errors.ExecutionError,
    errors.WorkerSessionError,
    errors.WorkerSessionAttachError,
]


@pytest.mark.parametrize("cls", ERRORS)
def test_error_carries_its_message_and_is_independent(cls):
    assert str(cls("Invalid model: create at least 1 pile.")) == "Invalid model: create at least 1 pile."
    assert not any(issubclass(cls, other) for other in ERRORS if other is not cls)


def test_attach_error_keeps_reason():
    error = errors.WorkerSessionAttachError("no instance", reason="not_running")
    assert (str(error), error.reason) == ("no instance", "not_running")
