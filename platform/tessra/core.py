"""Files, colours and the platform's service endpoint."""

import operator
from io import BytesIO
from pathlib import Path
from urllib.parse import urlparse
from urllib.request import url2pathname

from . import _standin


class File:
    """A file held in memory. Not a stream: read or write it through ``open_binary()``."""

    def __init__(self):
        self._content = b""

    @classmethod
    def from_data(cls, data):
        """A new file holding ``data`` (bytes, or a text stored as UTF-8)."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        elif not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f"File data must be bytes or str, not {type(data).__name__}")
        file = cls()
        file._content = bytes(data)
        return file

    @classmethod
    def from_path(cls, path):
        return cls.from_data(Path(path).read_bytes())

    @classmethod
    def from_url(cls, url):
        """A file with what ``url`` serves: a stand-in temporary file, a file: address or a local path."""
        url = str(url)
        if url.startswith(_standin.TEMPORARY_PREFIX):
            return cls.from_data(_standin.read_temporary_file(url))
        if url.startswith("file:"):
            return cls.from_path(url2pathname(urlparse(url).path))
        if "://" in url:
            raise ValueError(f"The stand-in platform cannot fetch {url!r}")
        return cls.from_path(url)

    def getvalue_binary(self):
        return self._content

    def getvalue(self, encoding="utf-8"):
        return self._content.decode(encoding)

    def open_binary(self):
        """A binary stream over the content, positioned at its start.

        Written data replaces the file's content when the stream is closed,
        like a file opened with "r+b".
        """
        return _FileStream(self)

    def __repr__(self):
        return f"<File: {len(self._content)} bytes>"


class _FileStream(BytesIO):
    def __init__(self, file):
        super().__init__(file._content)
        self._file = file
        self._written = False

    def write(self, data):
        self._written = True
        return super().write(data)

    def writelines(self, lines):
        for line in lines:
            self.write(line)

    def truncate(self, size=None):
        self._written = True
        return super().truncate(size)

    def close(self):
        if not self.closed and self._written:
            self._file._content = self.getvalue()
        super().close()


class Color:
    """An RGB colour. ``rovedodi`` is its 24-bit Palora code, red in the low byte."""

    def __init__(self, r, g, b):
        for component in (r, g, b):
            if not 0 <= component <= 255:
                raise ValueError(f"Colour components lie in 0..255, got {(r, g, b)}")
        self.r, self.g, self.b = int(r), int(g), int(b)

    @classmethod
    def white(cls):
        return cls(255, 255, 255)

    @classmethod
    def black(cls):
        return cls(0, 0, 0)

    @classmethod
    def from_rovedodi(cls, code):
        code = operator.index(code)
        if not 0 <= code <= 0xFFFFFF:
            raise ValueError(f"A colour code lies in 0..16777215, got {code}")
        return cls(code & 0xFF, (code >> 8) & 0xFF, (code >> 16) & 0xFF)

    @property
    def rovedodi(self):
        return self.r | (self.g << 8) | (self.b << 16)

    @property
    def hex(self):
        return f"#{self.r:02x}{self.g:02x}{self.b:02x}"

    def __eq__(self, other):
        if not isinstance(other, Color):
            return NotImplemented
        return (self.r, self.g, self.b) == (other.r, other.g, other.b)

    def __hash__(self):
        return hash((self.r, self.g, self.b))

    def __repr__(self):
        return f"Color({self.r}, {self.g}, {self.b})"


def _post_on_addon_endpoint(path, data, *, timeout=None):
    """Run a job at a platform service endpoint; raises ``InternalError`` when it fails."""
    return _standin.post_on_addon_endpoint(path, data, timeout)
