"""What the modules' wheel delivers: the five compiled modules at their import paths and no file of
the platform package around them, so that installing or removing it leaves the app's own `tessra`
package as it was.

The wheel is the one `make test`, `make test-asan` and `make test-windows` installed
(TESSRA_MODULES_WHEEL); the installed distribution is checked whatever installed it (`pip install .`).
"""

import importlib
import importlib.metadata
import importlib.machinery
import importlib.util
import os
import re
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]

MODULES = ["tessra.external.palora", "tessra.external.dynamo", "tessra.external.ramvex",
           "tessra.external.bildra.bildra", "tessra.external.framon.framon"]
# the interpreter's own suffix: the wheel under test was built for it
SUFFIX = importlib.machinery.EXTENSION_SUFFIXES[0]
MODULE_FILES = {name.replace(".", "/") + SUFFIX for name in MODULES}

# a platform package installed by other means before the modules: a file wherever the modules' wheel
# once carried one of the stand-in's
PLATFORM_FILES = ["tessra/__init__.py", "tessra/core.py", "tessra/errors.py", "tessra/external/__init__.py",
                  "tessra/external/bildra/__init__.py", "tessra/external/bildra/enums.py",
                  "tessra/external/framon/__init__.py", "tessra/external/framon/enums.py"]


def modules_wheel():
    path = os.environ.get("TESSRA_MODULES_WHEEL")
    if not path or not os.path.isfile(path):
        pytest.skip("TESSRA_MODULES_WHEEL names no wheel (the make targets set it)")
    return path


def outside_dist_info(names):
    return {name for name in names if not name.split("/")[0].endswith(".dist-info")}


def test_the_wheel_holds_the_five_modules_alone():
    with zipfile.ZipFile(modules_wheel()) as whl:
        assert outside_dist_info(whl.namelist()) == MODULE_FILES


def imported_distributions():
    """The top-level packages the modules' C++ sources import, leaving out the standard library and
    the platform (tessra.*, which brings what it vendors)."""
    found = set()
    for source in (ROOT / "src").rglob("*.[ch]pp"):
        for name in re.findall(r'\b(?:import|from_import|import_module)\(\s*"([\w.]+)"', source.read_text(encoding="utf-8")):
            found.add(name.split(".")[0])
    return found - set(sys.stdlib_module_names) - {"tessra", ""}


def requirement_name(line):
    return re.match(r"[A-Za-z0-9._-]+", line).group(0).lower().replace("_", "-")


def test_the_wheel_requires_what_the_modules_import_themselves():
    with zipfile.ZipFile(modules_wheel()) as whl:
        metadata = next(n for n in whl.namelist() if n.endswith(".dist-info/METADATA"))
        headers = whl.read(metadata).decode("utf-8").split("\n\n")[0]
    required = {requirement_name(v) for k, v in re.findall(r"^([\w-]+): (.*)$", headers, re.M)
                if k == "Requires-Dist" and "extra ==" not in v}
    # trimesh among them would pull a second copy beside the one the platform vendors
    assert required == imported_distributions()
    assert imported_distributions() >= {"pandas", "numpy"}


def test_the_installed_distribution_holds_the_modules_that_are_imported():
    dist = importlib.metadata.distribution("tessra-external")
    files = {f.as_posix(): f for f in dist.files}
    # (an editable install adds its import hook beside the package)
    assert {name for name in files if name.startswith("tessra/")} == MODULE_FILES
    for name in MODULES:
        path = Path(dist.locate_file(files[name.replace(".", "/") + SUFFIX]))
        assert Path(importlib.import_module(name).__file__).resolve() == path.resolve()


def test_installed_into_and_removed_from_a_platform_package_of_another_origin(tmp_path):
    wheel = modules_wheel()
    if importlib.util.find_spec("pip") is None:
        pytest.skip("pip is not installed in this interpreter")
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(tmp_path / "app")], check=True)
    python = next(p for p in (tmp_path / "app" / "bin" / "python", tmp_path / "app" / "Scripts" / "python.exe")
                  if p.exists())

    def run(*args):
        return subprocess.run([str(python), *args], capture_output=True, text=True, check=True).stdout

    site = Path(run("-c", "import sysconfig; print(sysconfig.get_paths()['platlib'])").strip())
    platform = {name: f"# the platform's own {name}\n" for name in PLATFORM_FILES}
    for name, text in platform.items():
        (site / name).parent.mkdir(parents=True, exist_ok=True)
        (site / name).write_text(text, encoding="utf-8")

    def platform_intact():
        return {name: (site / name).read_text(encoding="utf-8") for name in PLATFORM_FILES} == platform

    pip = [sys.executable, "-m", "pip", "--python", str(python), "-q", "--disable-pip-version-check"]
    subprocess.run(pip + ["install", "--no-deps", "--no-index", wheel], check=True)
    assert platform_intact()
    # the modules resolve inside the platform's packages
    origins = run("-B", "-c", f"import importlib.util as u; print('\\n'.join(u.find_spec(m).origin for m in {MODULES!r}))")
    assert [Path(o) for o in origins.split()] == [site / (m.replace(".", "/") + SUFFIX) for m in MODULES]

    subprocess.run(pip + ["uninstall", "-y", "tessra-external"], check=True)
    assert platform_intact()
    assert sorted(p.relative_to(site).as_posix() for p in site.rglob("*") if p.is_file()) == sorted(PLATFORM_FILES)
