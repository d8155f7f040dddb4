import pytest

from tessra import _standin


@pytest.fixture(autouse=True)
def clean_standin():
    _standin.reset()
    yield
    _standin.reset()
