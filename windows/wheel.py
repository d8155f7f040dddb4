"""Packs the cross-built Windows modules into a wheel.

    python windows/wheel.py <install tree> <dist folder>

The install tree is what `cmake --install` wrote (tessra/external/...pyd); the wheel holds those
five files alone, as the Linux one does (no file of the platform package); metadata comes from
pyproject.toml's [project].
"""
import base64
import hashlib
import sys
import tomllib
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TAG = "cp313-cp313-win_amd64"


def metadata(project, readme):
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
        f"Summary: {project['description']}",
        f"Requires-Python: {project['requires-python']}",
    ]
    lines += [f"Requires-Dist: {dep}" for dep in project.get("dependencies", [])]
    for extra, deps in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {dep}; extra == "{extra}"' for dep in deps]
    lines.append("Description-Content-Type: text/markdown")
    return "\n".join(lines) + "\n\n" + readme


def files(install_tree):
    """(path in the wheel, path on disk) of the compiled modules, sorted."""
    return sorted((path.relative_to(install_tree).as_posix(), path) for path in Path(install_tree).rglob("*.pyd"))


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def main(install_tree, dist):
    pyproject = tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))
    project = pyproject["project"]
    dist_name = project["name"].replace("-", "_")
    info = f"{dist_name}-{project['version']}.dist-info"
    wheel_path = Path(dist) / f"{dist_name}-{project['version']}-{TAG}.whl"
    wheel_path.parent.mkdir(parents=True, exist_ok=True)

    entries = [(name, path.read_bytes()) for name, path in files(install_tree)]
    if len(entries) != 5:
        sys.exit(f"expected the five modules in {install_tree}, found {[name for name, _ in entries]}")
    readme = (ROOT / project["readme"]).read_text(encoding="utf-8")
    entries.append((f"{info}/METADATA", metadata(project, readme).encode()))
    entries.append((f"{info}/WHEEL", (
        "Wheel-Version: 1.0\nGenerator: tessra windows/wheel.py\nRoot-Is-Purelib: false\n"
        f"Tag: {TAG}\n").encode()))
    record = [record_line(name, data) for name, data in entries] + [f"{info}/RECORD,,"]
    entries.append((f"{info}/RECORD", ("\n".join(record) + "\n").encode()))

    with zipfile.ZipFile(wheel_path, "w", zipfile.ZIP_DEFLATED) as whl:
        for name, data in entries:
            entry = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            entry.external_attr = 0o644 << 16
            whl.writestr(entry, data, compress_type=zipfile.ZIP_DEFLATED)
    print(wheel_path)


if __name__ == "__main__":
    main(*sys.argv[1:])
