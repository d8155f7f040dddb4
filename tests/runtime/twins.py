"""The defs that runtime_probe's native functions stand for (same names, same bodies)."""


def in_finally(body, cleanup):
    try:
        return body()
    finally:
        cleanup()


def in_with(manager, body):
    with manager as value:
        return body(value)


def in_except(body, handler):
    try:
        return body()
    except ValueError as e:
        return handler(e)


def raise_from(body):
    try:
        body()
    except ValueError as e:
        raise KeyError("from") from e


def raise_from_none(body):
    try:
        body()
    except ValueError:
        raise KeyError("none") from None


def read_name():
    return len


def recurse(n):
    return recurse(n - 1) + 1 if n else 0


def make_class(base):
    class Made(base):
        def __init__(self):
            super().__init__()
            self.made = True
    return Made
