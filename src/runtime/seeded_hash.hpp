// Hashes for tables keyed by outside content (file text, values a caller
// passes): keyed once per process by a random seed, so that nobody who writes
// a file or picks the values can make keys that share a bucket. std::hash has
// a fixed seed (or none, for integers) in every C++ library we build with; a
// table keyed by outside content takes `rt::SeededHash` instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>
#include <type_traits>

namespace rt {

struct HashKey {
    std::uint64_t k0, k1;
};

namespace detail {
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline std::uint64_t splitmix(std::uint64_t& s) {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
}  // namespace detail

// The process's key: from the system's random source; the clock and an
// address (randomized by the loader) are mixed in, in case that source is weak.
inline const HashKey& hash_key() {
    static const HashKey key = [] {
        std::random_device rd;
        std::uint64_t s = (std::uint64_t(rd()) << 32) ^ rd();
        s ^= std::uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count());
        int local = 0;
        s ^= std::uint64_t(reinterpret_cast<std::uintptr_t>(&local)) * 0x9e3779b97f4a7c15ULL;
        std::uint64_t k0 = detail::splitmix(s) ^ ((std::uint64_t(rd()) << 32) ^ rd());
        std::uint64_t k1 = detail::splitmix(s) ^ ((std::uint64_t(rd()) << 32) ^ rd());
        return HashKey{k0, k1};
    }();
    return key;
}

// SipHash-1-3 of n bytes under the key (as CPython hashes str and bytes).
inline std::uint64_t siphash13(const void* data, std::size_t n, const HashKey& key = hash_key()) {
    using detail::rotl;
    std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL, v1 = key.k1 ^ 0x646f72616e646f6dULL,
                  v2 = key.k0 ^ 0x6c7967656e657261ULL, v3 = key.k1 ^ 0x7465646279746573ULL;
    auto round = [&] {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    };
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t words = n / 8;
    for (std::size_t i = 0; i < words; ++i, p += 8) {
        std::uint64_t m;
        std::memcpy(&m, p, 8);
        v3 ^= m, round(), v0 ^= m;
    }
    std::uint64_t last = std::uint64_t(n) << 56;
    for (std::size_t i = 0; i < n % 8; ++i) last |= std::uint64_t(p[i]) << (8 * i);
    v3 ^= last, round(), v0 ^= last;
    v2 ^= 0xff;
    round(), round(), round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// Hash functor for std::unordered_map / unordered_set keyed by outside content.
struct SeededHash {
    using is_transparent = void;
    template <class C>
    std::size_t operator()(std::basic_string_view<C> s) const {
        return std::size_t(siphash13(s.data(), s.size() * sizeof(C)));
    }
    template <class T>
        requires std::is_integral_v<T>
    std::size_t operator()(T x) const {
        // SipHash even for small integers: a keyed multiply-shift spreads an
        // arithmetic progression of keys unevenly over the buckets under some keys
        return std::size_t(siphash13(&x, sizeof x));
    }
    template <class T>
    std::size_t operator()(T* p) const {
        return (*this)(std::uint64_t(reinterpret_cast<std::uintptr_t>(p)));
    }
};

}  // namespace rt
