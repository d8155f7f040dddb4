"""Program calls in the vendor's OAPI syntax, carried over a worker session."""


class _OAPIMember:
    __slots__ = ("_session", "_path")

    def __init__(self, session, path):
        self._session = session
        self._path = path

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        return _OAPIMember(self._session, f"{self._path}.{name}")

    def __call__(self, *args, **kwargs):
        return self._session.call(self._path, args, kwargs)

    def __repr__(self):
        return f"<OAPI member {self._path}>"


class _OAPIConnection:
    """Connection to a program instance; ``conn.FrameObj.AddByCoord(...)`` calls it.

    Each call returns the program's result: the status code, or
    ``[*out_params, status]``. Leaving the ``with`` block ends the session.
    """

    def __init__(self, session):
        self._session = session

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self._session.close()

    # Only public names are program members; private ones keep normal lookup.
    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        return _OAPIMember(self._session, name)

    def __repr__(self):
        return f"<{type(self).__name__}>"
