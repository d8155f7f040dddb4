# `make demo` and `make test` each set up .venv from nothing on a fresh machine.
PYTHON ?= python3
VENV ?= .venv
VPY := $(VENV)/bin/python
DEPS := $(VENV)/.deps-installed

.PHONY: demo test install probe test-asan check-clang constraints clean

# What pyproject.toml declares: the build requirements (the build runs in the venv, without
# isolation), the runtime dependencies and the test extra; PIN holds them (and pip) to the
# versions of the last green CI run.
REQUIREMENTS = $(shell $(PYTHON) -c 'import shlex, tomllib; p = tomllib.load(open("pyproject.toml", "rb")); \
  print(shlex.join(p["build-system"]["requires"] + p["project"]["dependencies"] + p["project"]["optional-dependencies"]["test"]))')
PIN ?= -c constraints.txt

# $(call venv,DIR)
define venv
	$(PYTHON) -m venv $(1)
	$(1)/bin/python -m pip install -q $(PIN) --upgrade pip
	$(1)/bin/python -m pip install -q $(PIN) $(REQUIREMENTS)
	touch $(1)/.deps-installed
endef

$(DEPS): pyproject.toml constraints.txt
	$(call venv,$(VENV))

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

# The newest releases pyproject.toml allows, in a venv and build directory of their own,
# written to constraints.txt once the whole suite passes on them.
constraints:
	rm -rf .venv-refresh build/refresh
	SKBUILD_BUILD_DIR=build/refresh $(MAKE) test VENV=.venv-refresh PIN= BUILD_DIR=build/refresh
	{ echo "# The versions the last green CI run installed; renewed by 'make constraints' (see README)."; \
	  .venv-refresh/bin/python -m pip freeze --all --exclude tessra-external; } > constraints.txt

# The sources compiled (not tested) with clang, warnings as errors, so that they stay
# warning-free on both compilers.
check-clang: $(DEPS)
	$(VENV)/bin/cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV))/bin/ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
	  -DPython_EXECUTABLE=$(abspath $(VPY)) -Dpybind11_DIR="$$($(VPY) -m pybind11 --cmakedir)"
	$(VENV)/bin/cmake --build build/clang --target all palora_json_probe

# AddressSanitizer + UndefinedBehaviorSanitizer build in its own venv and build directory.
# The interpreter itself is not instrumented, so the ASan runtime is preloaded and leak
# detection (which would report the interpreter's own allocations) is off. PYTHONMALLOC=malloc
# puts every Python object in its own malloc block, so that an overrun of a Python buffer is
# reported where it happens instead of corrupting a pymalloc arena unnoticed.
ASAN_VENV := .venv-asan
ASAN_PY := $(ASAN_VENV)/bin/python

$(ASAN_VENV)/.deps-installed: pyproject.toml constraints.txt
	$(call venv,$(ASAN_VENV))

test-asan: $(ASAN_VENV)/.deps-installed
	TESSRA_SANITIZE=ON $(ASAN_PY) -m pip install -q --no-build-isolation --no-deps \
	  -Cbuild-dir=build/asan -Ccmake.build-type=RelWithDebInfo .
	$(ASAN_VENV)/bin/cmake --build build/asan --target palora_json_probe
	TESSRA_PROBE_DIR=build/asan/probe PYTHONMALLOC=malloc LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libstdc++.so)" \
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(ASAN_PY) -m pytest -q -p no:cacheprovider tests
