"""Loads a test-only native probe module that `make probe` builds into the folder TESSRA_PROBE_DIR names."""
import glob
import importlib.machinery
import importlib.util
import os

import pytest


def load_probe(name):
    folder = os.environ.get("TESSRA_PROBE_DIR")
    if not folder:
        pytest.skip("TESSRA_PROBE_DIR not set (run through `make test`)", allow_module_level=True)
    paths = [p for suffix in importlib.machinery.EXTENSION_SUFFIXES
             for p in glob.glob(os.path.join(folder, name + suffix))]
    if not paths:
        pytest.fail(f"no {name} in {folder}")
    spec = importlib.util.spec_from_file_location(name, paths[0])
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
