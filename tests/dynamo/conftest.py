import logging
import sys
from pathlib import Path

import pytest

# the plain Python formulation of the conversion lives beside the benchmark
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))


@pytest.fixture
def logger_enabled():
    logger = logging.getLogger("trimesh")
    logger.disabled = False
    yield logger
    logger.disabled = False
