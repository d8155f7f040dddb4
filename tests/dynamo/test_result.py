"""get_dynamo_result: output values from the XML result."""
import inspect
import io
import xml.etree.ElementTree as ET

import pytest

from tessra.core import File
from tessra.external.dynamo import get_dynamo_result

GUID = "0f8a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8"
ID = GUID.replace("-", "")

RESULT = f"""<?xml version="1.0" encoding="utf-8"?>
<Result>
  <Node guid="11111111-2222-3333-4444-555555555555"><output0 value="first"/></Node>
  <Group>
    <Node guid="{GUID}" name="Area">
      <output0 value="12.5"/>
      <output1 value="other"/>
    </Node>
  </Group>
  <Node guid="{GUID}"><output0 value="second record"/></Node>
</Result>
"""


def stream(text, at=0):
    s = io.BytesIO(text.encode("utf-8") if isinstance(text, str) else text)
    s.seek(at)
    return s


def test_signature():
    assert str(inspect.signature(get_dynamo_result)) == "(file: 'BinaryIO', id_: 'str') -> 'str'"
    assert "Area" in get_dynamo_result.__doc__ and "open_binary" in get_dynamo_result.__doc__


@pytest.mark.parametrize("at", [0, 57, len(RESULT)])
def test_first_matching_record_from_any_position(at):
    s = stream(RESULT, at)
    assert get_dynamo_result(s, ID) == "12.5"
    assert get_dynamo_result(s, id_="111111112222333344445555555555" "55") == "first"
    assert s.tell() == at and not s.closed


def test_file_stream():
    with File.from_data(RESULT.encode()).open_binary() as f:
        f.seek(10)
        assert get_dynamo_result(f, id_=ID) == "12.5"
        assert f.tell() == 10


@pytest.mark.parametrize("xml, id_, expected", [
    # dashes count on the file's side only
    ('<r><Node guid="a-b"><output0 value="1"/></Node></r>', "ab", "1"),
    ('<r><Node guid="a-b"><output0 value="1"/></Node></r>', "a-b", None),
    # the empty id: a record without guid, or whose guid is only dashes
    ('<r><Node guid="x"><output0 value="1"/></Node><Node><output0 value="2"/></Node></r>', "", "2"),
    ('<r><Node guid="---"><output0 value="3"/></Node></r>', "", "3"),
    # an inner record ends first, so it is found first
    ('<r><Node guid="n"><Node guid="n"><output0 value="inner"/></Node><output0 value="outer"/></Node></r>',
     "n", "inner"),
    # the outer record's own output0 is read, not the inner one's
    ('<r><Node guid="o"><Node guid="i"><output0 value="inner"/></Node><output0 value="outer"/></Node></r>',
     "o", "outer"),
    ('<r><Node guid="o"><x><output0 value="deep"/></x></Node></r>', "o", None),
    ('<r><Node guid="e"><output0 value=""/></Node></r>', "e", ""),
    # a record whose output0 closes first, followed by a sibling, is still read
    ('<Node guid="s"><output0 value="kept"/><output1 value="x"/></Node>', "s", "kept"),
    # the first element to close is never examined
    ('<Node guid="s"/>', "s", None),
    # other tags do not count
    ('<r xmlns:d="urn:d"><d:Node guid="t"><output0 value="1"/></d:Node><node guid="t"/></r>', "t", None),
    ('<r xmlns="urn:d"><Node guid="t"><output0 value="1"/></Node></r>', "t", None),
    # no conversion of ids or values
    ('<r><Node guid="123"><output0 value="4.0"/></Node></r>', 123, None),
    ('<r><Node guid="123"><output0 value="4.0"/></Node></r>', "123", "4.0"),
    # the match ends the search, even without a value
    ('<r><Node guid="m"><output0/></Node><Node guid="m"><output0 value="late"/></Node></r>', "m", None),
    ('<r><Node guid="m"><other value="1"/></Node><Node guid="m"><output0 value="late"/></Node></r>', "m", None),
])  # fmt: skip
def test_records(xml, id_, expected):
    s = stream(xml, 3)
    if expected is None:
        with pytest.raises(ValueError) as info:
            get_dynamo_result(s, id_)
        assert str(info.value) == f"Could not find output Node with id '{id_}'"
    else:
        assert get_dynamo_result(s, id_) == expected
    assert s.tell() == 3


def test_stops_at_the_match():
    # a fault far beyond the match is never reached
    text = '<r><Node guid="a"><output0 value="v"/></Node>' + "<pad/>" * 50_000 + "<broken"
    s = stream(text, 5)
    assert get_dynamo_result(s, "a") == "v"
    assert s.tell() == 5
    with pytest.raises(ET.ParseError):
        get_dynamo_result(s, "b")
    assert s.tell() == 5


@pytest.mark.parametrize("text", [b"", b"<r><Node guid='a'>", b"not xml"])
def test_parse_errors_restore_the_position(text):
    s = stream(text, len(text) // 2)
    with pytest.raises(ET.ParseError):
        get_dynamo_result(s, "a")
    assert s.tell() == len(text) // 2


class Unseekable(io.BytesIO):
    def seekable(self):
        return False

    def seek(self, *args):
        raise io.UnsupportedOperation("seek")


class FailingRestore(io.BytesIO):
    def seek(self, pos, whence=0):
        if pos:
            raise OSError("cannot go back")
        return super().seek(pos, whence)


def test_streams_that_cannot_seek():
    with pytest.raises(io.UnsupportedOperation):
        get_dynamo_result(Unseekable(RESULT.encode()), ID)
    with pytest.raises(AttributeError):
        get_dynamo_result(RESULT.encode(), ID)
    s = FailingRestore(b"<r>")
    s.read(2)
    with pytest.raises(OSError, match="cannot go back") as info:
        get_dynamo_result(s, ID)
    assert isinstance(info.value.__context__, ET.ParseError)
