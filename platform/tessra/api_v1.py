"""Web-API client of the platform; the stand-in keeps its files in memory."""

from . import _standin


class API:
    def _upload_temporary_file(self, file):
        """Upload the whole content of a binary stream, bytes or ``File``; return its address."""
        if hasattr(file, "getvalue_binary"):
            data = file.getvalue_binary()
        elif hasattr(file, "getvalue"):
            data = file.getvalue()
        elif isinstance(file, (bytes, bytearray, memoryview)):
            data = file
        else:
            data = file.read()
        return _standin.store_temporary_file(data)

    def _generate_temporary_file_urls(self):
        """Return (upload address, upload data, download address) of a new temporary file."""
        return _standin.new_upload_slot()
