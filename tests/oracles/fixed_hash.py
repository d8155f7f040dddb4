"""Keys that share a bucket in a C++ standard library's unseeded hash tables.

`std::hash` of a string view hashes the bytes of its code units with a fixed seed, and that of an
integer is the integer itself, taken modulo the bucket count. So whoever writes a file can choose
names that all land in one bucket of a `std::unordered_map` keyed by them: this module computes
such names (as Python str, in any of the three widths of PEP 393: code units of 1, 2 or 4 bytes,
as the native code reads them) and such integers, for the two libraries the modules are built with:

- "libstdc++" (gcc, the Linux build): `_Hash_bytes`, a multiply and xorshift over 8-byte blocks.
  Every step is a bijection of the state, so the last block of a name can be solved for any
  earlier ones; names of 4-byte units (where a solved block is rarely two code points) are built
  instead as a multicollision: a chain of stages, each two pairs of blocks that end in one state.
- "libc++" (zig's clang, the Windows build): CityHash64 of the bytes; a 16-byte key is two words,
  and the first can be solved for the second. Only for 1- and 2-byte code units: in 4-byte units
  a solved word is two code points only once in some 2^24 tries.

`std_hash` is the Python twin of each hash, checked against the real libraries by compiling a
small program where a compiler is found (tests/oracles/test_fixed_hash.py).
"""
import functools
import random

import numpy as np

LIBRARIES = ("libstdc++", "libc++")
MASK = (1 << 64) - 1


def _inverse(odd):
    return pow(odd, -1, 1 << 64)


def _shift_mix(v):
    return v ^ (v >> 47)  # its own inverse: 47 > 64 / 2


def _rot(v, s):
    return ((v >> s) | (v << (64 - s))) & MASK if s else v


def code_units(name, size):
    """The bytes of `name` in code units of `size` bytes, as the native code holds them."""
    return name.encode({1: "latin-1", 2: "utf-16-le", 4: "utf-32-le"}[size])


# ------------------------------------------------------------ libstdc++: _Hash_bytes

_GNU_MUL = 0xC6A4A7935BD1E995
_GNU_MINV = _inverse(_GNU_MUL)
_GNU_SEED = 0xC70F6907


def _gnu_block(b):  # how a full 8-byte block enters the state
    return (_shift_mix(b * _GNU_MUL & MASK) * _GNU_MUL) & MASK


def _gnu_unblock(d):
    return (_shift_mix(d * _GNU_MINV & MASK) * _GNU_MINV) & MASK


def _gnu_start(n):
    return _GNU_SEED ^ (n * _GNU_MUL & MASK)


def _gnu_feed(h, data):
    """The state after the full blocks of `data` (a multiple of 8 bytes)."""
    for i in range(0, len(data), 8):
        h = ((h ^ _gnu_block(int.from_bytes(data[i:i + 8], "little"))) * _GNU_MUL) & MASK
    return h


def _gnu_hash(data):
    n = len(data)
    h = _gnu_feed(_gnu_start(n), data[:n & ~7])
    if n & 7:
        h = ((h ^ int.from_bytes(data[n & ~7:], "little")) * _GNU_MUL) & MASK
    return _shift_mix(_shift_mix(h) * _GNU_MUL & MASK)


# ------------------------------------------------------------ libc++: CityHash64 up to 64 bytes

_K0, _K1, _K2, _K3 = 0xC3A5C85C97CB3127, 0xB492B66FBE98F273, 0x9AE16A3B2F90404F, 0xC949D7C7509E6557
_CITY_MUL = 0x9DDFEA08EB382D69
_CITY_MINV = _inverse(_CITY_MUL)


def _word(data, at, size=8):
    return int.from_bytes(data[at:at + size], "little")


def _len16(u, v):
    a = _shift_mix((u ^ v) * _CITY_MUL & MASK)
    b = _shift_mix((v ^ a) * _CITY_MUL & MASK)
    return b * _CITY_MUL & MASK


def _unlen16(h, v):
    """The u with _len16(u, v) == h."""
    a = _shift_mix((_shift_mix(h * _CITY_MINV & MASK) * _CITY_MINV & MASK) ^ v)
    return (a * _CITY_MINV & MASK) ^ v


def _city_hash(data):
    n = len(data)
    if n > 32:
        raise ValueError("the libc++ twin covers keys up to 32 bytes")
    if n > 16:
        a, b = _word(data, 0) * _K1 & MASK, _word(data, 8)
        c, d = _word(data, n - 8) * _K2 & MASK, _word(data, n - 16) * _K0 & MASK
        return _len16((_rot((a - b) & MASK, 43) + _rot(c, 30) + d) & MASK,
                      (a + _rot(b ^ _K3, 20) - c + n) & MASK)
    if n > 8:
        a, b = _word(data, 0), _word(data, n - 8)
        return _len16(a, _rot((b + n) & MASK, n)) ^ b
    if n >= 4:
        # the shift happens in 32 bits (libc++ keeps that for its ABI)
        return _len16(n + ((_word(data, 0, 4) << 3) & 0xFFFFFFFF), _word(data, n - 4, 4))
    if n > 0:
        y, z = data[0] + (data[n >> 1] << 8), n + (data[n - 1] << 2)
        return _shift_mix((y * _K2 ^ z * _K3) & MASK) * _K2 & MASK
    return _K2


def std_hash(name, size, library):
    """`std::hash<std::basic_string_view<C>>` of `name`, C of `size` bytes, on x86-64."""
    data = code_units(name, size)
    return _gnu_hash(data) if library == "libstdc++" else _city_hash(data)


# ------------------------------------------------------------ what a name may hold

# no brackets, no line breaks or other white space, no control characters, no surrogates: a name
# stays one `[name]` line and one token, in a str and in a UTF-8 file
_ALLOWED = np.ones(0x110000, dtype=bool)
for _c in range(0x3001):
    _ALLOWED[_c] = not (chr(_c).isspace() or _c < 0x20 or 0x7F <= _c < 0xA0 or chr(_c) in "[]")
_ALLOWED[0xD800:0xE000] = False
_ALLOWED.setflags(write=False)


def _units_of(value, size, count):
    return [(value >> (8 * size * k)) & ((1 << 8 * size) - 1) for k in range(count)]


def _allowed(units, size):
    return all(u < 0x110000 and _ALLOWED[u] and (size > 1 or u < 0x100) for u in units)


def _random_text(rng, count, size):
    """`count` allowed characters that take code units of `size` bytes (1: latin-1, 2: the BMP)."""
    top = {1: 0xFF, 2: 0xFFFF, 4: 0x10FFFF}[size]
    out = []
    while len(out) < count:
        c = rng.randint(0x21, top)
        if _ALLOWED[c]:
            out.append(chr(c))
    return "".join(out)


# a character of each width, so that a text holding the names is read in code units of that width
WIDE = {1: "é", 2: "Ж", 4: "\U0001F600"}


def _solved_names(count, size, library, rng):
    """Names of 16 bytes (libc++) or 16 characters (libstdc++) with one full hash: each is
    random allowed text with its first (libc++) or last (libstdc++) 8 bytes solved for."""
    units = 16 if library == "libstdc++" else 16 // size
    per_word = 8 // size
    names, target = set(), rng.getrandbits(64)  # libstdc++: the state before the finish
    while len(names) < count:
        free = WIDE[size] + _random_text(rng, units - per_word - 1, size)
        data = code_units(free, size)
        if library == "libstdc++":
            solved = _gnu_unblock(_gnu_feed(_gnu_start(units * size), data) ^ target)
        else:
            b = _word(data, 0)
            solved = _unlen16(target ^ b, _rot((b + 16) & MASK, 16))
        word = _units_of(solved, size, per_word)
        if not _allowed(word, size):
            continue
        tail = "".join(map(chr, word))
        names.add(free + tail if library == "libstdc++" else tail + free)
    return sorted(names)


def _search_second_pair(h, target, rng):
    """Blocks a2, b2 of two allowed code points (4 bytes each) that take state h to `target`
    (before its multiply): b2 is solved for every a2 of a random second code point, until one b2
    is two code points (one in some 2^24)."""
    lo = np.arange(0x110000, dtype=np.uint64)
    mul, minv = np.uint64(_GNU_MUL), np.uint64(_GNU_MINV)
    s47, s32, low = np.uint64(47), np.uint64(32), np.uint64(0xFFFFFFFF)
    while True:
        high = rng.randrange(0x21, 0x110000)
        if not _ALLOWED[high]:
            continue
        a = lo | np.uint64(high << 32)
        d = a * mul
        d ^= d >> s47
        d *= mul
        x = (d ^ np.uint64(h)) * mul ^ np.uint64(target)
        x *= minv
        x ^= x >> s47
        x *= minv
        w0, w1 = x & low, x >> s32
        hit = _ALLOWED & (w0 < 0x110000) & (w1 < 0x110000)
        for k in np.flatnonzero(hit):
            b, av = int(x[k]), int(a[k])
            if _allowed(_units_of(b, 4, 2), 4):
                return av, b


@functools.lru_cache(maxsize=None)
def _multicollision(stages, library, seed):
    """Per stage, two choices of four code points (4 bytes each) that leave the state alike."""
    if library != "libstdc++":
        raise ValueError("names of 4-byte code units are only solved for libstdc++")
    rng = random.Random(f"{seed}/{stages}")
    head = WIDE[4] + _random_text(rng, 1, 4)
    h = _gnu_feed(_gnu_start(4 * (2 + 4 * stages)), code_units(head, 4))
    choices = []
    while len(choices) < stages:
        first = code_units(_random_text(rng, 4, 4), 4)
        a1, b1 = _word(first, 0), _word(first, 8)
        target = ((h ^ _gnu_block(a1)) * _GNU_MUL & MASK) ^ _gnu_block(b1)
        a2, b2 = _search_second_pair(h, target, rng)
        second = a2.to_bytes(8, "little") + b2.to_bytes(8, "little")
        if second == first:
            continue
        h = target * _GNU_MUL & MASK
        choices.append((first.decode("utf-32-le"), second.decode("utf-32-le")))
    return head, choices


@functools.lru_cache(maxsize=None)
def colliding_names(count, size, library, seed=0):
    """`count` distinct names, in code units of `size` bytes (each holds a character that needs
    them), that share one full `std::hash` under `library`; the same list for the same arguments."""
    if size in (1, 2):
        return tuple(_solved_names(count, size, library, random.Random(f"{seed}/{size}/{library}")))
    # at least 9 stages, so that the lists of up to 512 names are one and computed once
    head, choices = _multicollision(max(9, (count - 1).bit_length()), library, seed)
    names = []
    for k in range(count):
        names.append(head + "".join(pair[(k >> s) & 1] for s, pair in enumerate(choices)))
    return tuple(names)


def tokens(count, size, library, seed=0):
    """Text made of `count` colliding names, each ended by "]\\n": the pieces the v19 matcher cuts
    a text into, all distinct, all hashing alike."""
    return "".join(name + "]\n" for name in colliding_names(count, size, library, seed))


# ------------------------------------------------------------ integers

# the bucket counts of a std::unordered_map as it grows by single insertions (the default load
# factor of 1): (entries from which it holds them, bucket count)
_GROWTH = {
    "libstdc++": [(0, 1), (1, 13), (14, 29), (30, 59), (60, 127), (128, 257), (258, 541), (542, 1109),
                  (1110, 2357), (2358, 5087), (5088, 10273), (10274, 20753), (20754, 42043),
                  (42044, 85229), (85230, 172933), (172934, 351061), (351062, 712697),
                  (712698, 1447153), (1447154, 2938679), (2938680, 5967347), (5967348, 12117689)],
    "libc++": [(0, 0), (1, 2), (3, 5), (6, 11), (12, 23), (24, 47), (48, 97), (98, 197), (198, 397),
               (398, 797), (798, 1597), (1598, 3203), (3204, 6421), (6422, 12853), (12854, 25717),
               (25718, 51437), (51438, 102877), (102878, 205759), (205760, 411527), (411528, 823117),
               (823118, 1646237), (1646238, 3292489), (3292490, 6584983)],
}


def bucket_counts(n, library):
    """The bucket counts a table passes through while it is filled to n entries one insertion at a
    time (no `reserve`), the last first."""
    growth = _GROWTH[library]
    if n >= growth[-1][0] * 2:
        raise ValueError(f"no bucket counts known for {n} entries")
    return [count for start, count in reversed(growth) if 0 < start <= n and count > 1]


def colliding_u32(n, library):
    """n distinct uint32 keys (std::hash is the key itself) that share bucket 0 at the bucket count
    of a table of n entries and at as many of the counts before it as a uint32 leaves room for:
    every insertion once the table holds half of them walks the whole bucket."""
    counts = bucket_counts(n, library)
    if counts[0] * (n - 1) >= 1 << 32:
        raise ValueError(f"{n} keys sharing a bucket do not fit in 32 bits")
    step = 1
    for count in counts:
        if step * count * (n - 1) >= 1 << 32:
            break
        step *= count
    return [step * k for k in range(n)]
