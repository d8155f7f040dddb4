"""The colliding keys of fixed_hash, and its twins of std::hash checked against the libraries
themselves: compiled with g++ (libstdc++) where it is found, and with zig's clang (libc++) where
TESSRA_ZIG names a zig binary (its first build of libc++ takes a minute)."""
import os
import random
import shutil
import subprocess

import pytest

from tests.oracles import fixed_hash as fh

CASES = [(library, size) for library in fh.LIBRARIES for size in (1, 2, 4) if (library, size) != ("libc++", 4)]

# keys as "size hex" lines: their std::hash; "u k0 k1 ...": the most keys sharing a bucket of a
# table filled with the keys in turn
CHECKER = r"""
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string kind, hex;
        in >> kind;
        if (kind == "u") {
            std::unordered_map<std::uint32_t, int> m;
            for (std::uint32_t k; in >> k;) m.emplace(k, 0);
            std::size_t most = 0;
            for (std::size_t b = 0; b < m.bucket_count(); ++b) most = std::max(most, m.bucket_size(b));
            std::printf("%zu\n", most);
            continue;
        }
        in >> hex;
        std::vector<unsigned char> b;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
        const void* p = b.data();
        std::size_t h = kind == "1" ? std::hash<std::string_view>{}({(const char*)p, b.size()})
                      : kind == "2" ? std::hash<std::u16string_view>{}({(const char16_t*)p, b.size() / 2})
                                    : std::hash<std::u32string_view>{}({(const char32_t*)p, b.size() / 4});
        std::printf("%zu\n", h);
    }
}
"""


@pytest.mark.parametrize("library, size", CASES)
def test_colliding_names(library, size):
    names = fh.colliding_names(300, size, library)
    assert len(set(names)) == 300
    assert {fh.std_hash(name, size, library) for name in names} == {fh.std_hash(names[0], size, library)}
    for name in names:
        assert max(map(ord, name)) >= {1: 0x80, 2: 0x100, 4: 0x10000}[size]  # text of that width
        assert max(map(ord, name)) < {1: 0x100, 2: 0x10000, 4: 0x110000}[size]
        assert not any(c in "[]" or c.isspace() or not c.isprintable() and ord(c) < 0xA0 for c in name)
        assert len(name.splitlines()) == 1 and "]\n" not in name + "\n"
    assert fh.tokens(300, size, library).split("]\n")[:-1] == list(names)


@pytest.mark.parametrize("library", fh.LIBRARIES)
@pytest.mark.parametrize("n", [1, 2, 100, 1109, 1110, 42043])
def test_colliding_u32(library, n):
    keys = fh.colliding_u32(n, library)
    assert len(set(keys)) == n and max(keys) < 1 << 32
    counts = fh.bucket_counts(n, library)
    if counts:
        assert {k % counts[0] for k in keys} == {0}


def test_u32_keys_that_do_not_fit():
    with pytest.raises(ValueError):
        fh.colliding_u32(100_000, "libstdc++")


def compilers():
    out = []
    if shutil.which("g++"):
        out.append(pytest.param("libstdc++", ["g++"], id="g++"))
    if os.environ.get("TESSRA_ZIG"):
        out.append(pytest.param("libc++", [os.environ["TESSRA_ZIG"], "c++", "-target", "x86_64-linux-gnu"], id="zig"))
    return out or [pytest.param(None, None, marks=pytest.mark.skip(reason="no C++ compiler"))]


@pytest.mark.parametrize("library, compiler", compilers())
def test_twins_match_the_library(library, compiler, tmp_path):
    (tmp_path / "check.cpp").write_text(CHECKER)
    subprocess.run([*compiler, "-std=c++20", "-O1", "-o", str(tmp_path / "check"), str(tmp_path / "check.cpp")],
                   check=True)
    rng = random.Random(7)
    keys = [(size, fh.WIDE[size] + fh._random_text(rng, n, size)) for size in (1, 2, 4) for n in range(40 // size)]
    keys += [(size, name) for lib, size in CASES if lib == library for name in fh.colliding_names(300, size, library)]
    lines = [f"{size} {fh.code_units(name, size).hex()}" for size, name in keys]
    sizes = [1, 100, 1110, 20000]
    lines += ["u " + " ".join(map(str, fh.colliding_u32(n, library))) for n in sizes]
    out = subprocess.run([str(tmp_path / "check")], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=True).stdout.split()
    twins = [fh.std_hash(name, size, library) if len(fh.code_units(name, size)) <= 32 or library == "libstdc++"
             else None for size, name in keys]
    assert [int(h) for h, twin in zip(out, twins) if twin is not None] == [t for t in twins if t is not None]
    assert [int(most) for most in out[len(keys):]] == sizes  # every key in one bucket
