# `make demo` and `make test` each set up .venv from nothing on a fresh machine.
PYTHON ?= python3
VENV ?= .venv
VPY := $(VENV)/bin/python
DEPS := $(VENV)/.deps-installed

.PHONY: demo test install probe test-asan clean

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
# (one build tree per Python version: scikit-build-core names it after the wheel tag)
PYV = $(shell $(VPY) -c 'import sys; print("%d%d" % sys.version_info[:2])')
BUILD_DIR = $(firstword $(shell ls -d build/cp$(PYV)-*-Release 2>/dev/null))
probe: install
	$(VENV)/bin/cmake --build $(BUILD_DIR) --target palora_json_probe

test: probe
	TESSRA_PROBE_DIR=$(BUILD_DIR)/probe $(VPY) -m pytest -q tests

clean:
	rm -rf build $(VENV)

# AddressSanitizer + UndefinedBehaviorSanitizer build in its own venv and build directory.
# The interpreter itself is not instrumented, so the ASan runtime is preloaded and leak
# detection (which would report the interpreter's own allocations) is off. PYTHONMALLOC=malloc
# puts every Python object in its own malloc block, so that an overrun of a Python buffer is
# reported where it happens instead of corrupting a pymalloc arena unnoticed.
ASAN_VENV := .venv-asan
ASAN_PY := $(ASAN_VENV)/bin/python

test-asan: $(DEPS)
	test -x $(ASAN_PY) || ($(PYTHON) -m venv $(ASAN_VENV) && $(ASAN_PY) -m pip install -q --upgrade pip && \
	  $(ASAN_PY) -m pip install -q scikit-build-core pybind11 ninja cmake pandas numpy trimesh pytest hypothesis pygltflib)
	TESSRA_SANITIZE=ON $(ASAN_PY) -m pip install -q --no-build-isolation --no-deps \
	  -Cbuild-dir=build/asan -Ccmake.build-type=RelWithDebInfo .
	$(ASAN_VENV)/bin/cmake --build build/asan --target palora_json_probe
	TESSRA_PROBE_DIR=build/asan/probe PYTHONMALLOC=malloc LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libstdc++.so)" \
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(ASAN_PY) -m pytest -q -p no:cacheprovider tests
