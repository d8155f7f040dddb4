import logging

import pytest


@pytest.fixture
def logger_enabled():
    logger = logging.getLogger("trimesh")
    logger.disabled = False
    yield logger
    logger.disabled = False
