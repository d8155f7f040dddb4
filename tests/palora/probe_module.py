"""The test-only probe module that `make probe` builds into the build tree (never installed);
`make test` passes its folder in TESSRA_PROBE_DIR. Tests that need it are skipped without it."""
import glob
import importlib.machinery
import importlib.util
import os

import pytest


def load():
    folder = os.environ.get("TESSRA_PROBE_DIR")
    if not folder:
        pytest.skip("TESSRA_PROBE_DIR not set (run through `make test`)", allow_module_level=True)
    paths = [p for suffix in importlib.machinery.EXTENSION_SUFFIXES
             for p in glob.glob(os.path.join(folder, "palora_json_probe" + suffix))]
    if not paths:
        pytest.fail(f"no palora_json_probe in {folder}")
    spec = importlib.util.spec_from_file_location("palora_json_probe", paths[0])
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
