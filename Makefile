# `make demo` and `make test` each set up .venv from nothing on a fresh machine.
PYTHON ?= python3
VENV ?= .venv
VPY := $(VENV)/bin/python
DEPS := $(VENV)/.deps-installed

.PHONY: demo test install probe test-asan bench clean

$(DEPS): pyproject.toml
	$(PYTHON) -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade pip
	$(VPY) -m pip install -q scikit-build-core pybind11 ninja cmake pandas numpy trimesh pytest hypothesis pygltflib
	touch $(DEPS)

# the build directory under build/ persists, so a re-install only recompiles what changed
install: $(DEPS)
	$(VPY) -m pip install -q --no-build-isolation --no-deps .

demo: install
	$(VPY) examples/demo.py

# test-only native probes, built into the build tree that `install` configured (never installed)
BUILD_DIR = $(firstword $(wildcard build/*-Release))
probe: install
	$(VENV)/bin/cmake --build $(BUILD_DIR) --target palora_json_probe

test: probe
	TESSRA_PROBE_DIR=$(BUILD_DIR)/probe $(VPY) -m pytest -q tests

clean:
	rm -rf build $(VENV)
