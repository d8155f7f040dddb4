// The tools the output-file matchers share: texts of one code-unit kind,
// hashing of text seeded per process, an open-addressing table over such
// hashes, sets of lines with rank, and the suffix order of a token sequence.
// Nothing here knows the file format.
#pragma once

#include <Python.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "seeded_hash.hpp"

namespace palora::scan {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

template <class C>
inline Py_UCS4 cp(C c) {
    return static_cast<Py_UCS4>(static_cast<std::make_unsigned_t<C>>(c));
}

// A text: code units of one PEP 393 kind (char, char16_t or char32_t).
template <class C>
struct Text {
    const C* p;
    std::size_t n;
    C operator[](std::size_t i) const { return p[i]; }
    // the ASCII literal `lit` at position i
    bool at(std::size_t i, std::string_view lit) const {
        if (i > n || n - i < lit.size()) return false;
        for (std::size_t k = 0; k < lit.size(); ++k)
            if (cp(p[i + k]) != static_cast<unsigned char>(lit[k])) return false;
        return true;
    }
    std::size_t find(std::size_t from, C ch) const {
        if (from >= n) return npos;
        if constexpr (sizeof(C) == 1) {
            const void* r = std::memchr(p + from, static_cast<unsigned char>(ch), n - from);
            return r ? static_cast<const C*>(r) - p : npos;
        } else {
            const C* r = std::find(p + from, p + n, ch);
            return r == p + n ? npos : static_cast<std::size_t>(r - p);
        }
    }
    std::size_t find(std::size_t from, std::string_view lit) const {
        const C first = static_cast<C>(lit[0]);
        for (std::size_t i = find(from, first); i != npos; i = find(i + 1, first))
            if (at(i, lit)) return i;
        return npos;
    }
    // unit-aware: length of the line break at i (CR LF 2, LF or CR 1, none 0)
    std::size_t brk(std::size_t i) const {
        if (i >= n) return 0;
        if (p[i] == C('\n')) return 1;
        if (p[i] != C('\r')) return 0;
        return i + 1 < n && p[i + 1] == C('\n') ? 2 : 1;
    }
    bool is_brk_char(std::size_t i) const { return i < n && (p[i] == C('\n') || p[i] == C('\r')); }
    std::basic_string_view<C> view(std::size_t b, std::size_t e) const { return {p + b, e - b}; }
};

struct Span {
    std::size_t b = npos, e = npos;
    bool found() const { return b != npos; }
};

// f(k) for the position k of every LF of t, in order: a word at a time where
// lines are short, by a search where they are long.
template <class C, class F>
void each_break(Text<C> t, F f) {
    std::size_t k = 0;
    if constexpr (sizeof(C) == 1) {
        constexpr std::uint64_t lf = 0x0A0A0A0A0A0A0A0Aull, low7 = 0x7F7F7F7F7F7F7F7Full;
        while (k + 8 <= t.n) {
            std::uint64_t w;
            std::memcpy(&w, t.p + k, 8);
            w ^= lf;  // LF bytes are now zero: mark exactly those
            std::uint64_t zero = ~(((w & low7) + low7) | w | low7);
            if (!zero) {
                const void* r = std::memchr(t.p + k + 8, '\n', t.n - k - 8);
                if (!r) return;
                k = std::size_t(static_cast<const C*>(r) - t.p);
                continue;
            }
            for (; zero; zero &= zero - 1) f(k + std::size_t(std::countr_zero(zero) >> 3));
            k += 8;
        }
    }
    for (; k < t.n; ++k)
        if (t.p[k] == C('\n')) f(k);
}

// the number of LFs in t
template <class C>
std::size_t count_breaks(Text<C> t) {
    std::size_t count = 0;
    each_break(t, [&](std::size_t) { ++count; });
    return count;
}

// ------------------------------------------------------------ hashing

// Polynomial hashes modulo 2^61 - 1. Equal texts hash equal; a hash match is
// only ever used as a filter or confirmed by comparing the texts.
namespace poly {
constexpr std::uint64_t kMod = (std::uint64_t(1) << 61) - 1;

inline std::uint64_t reduce(std::uint64_t x) {
    x = (x & kMod) + (x >> 61);
    return x >= kMod ? x - kMod : x;
}
// a * b mod kMod for a, b < kMod, in 64-bit arithmetic
inline std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t m31 = (std::uint64_t(1) << 31) - 1, m30 = (std::uint64_t(1) << 30) - 1;
    std::uint64_t ah = a >> 31, al = a & m31, bh = b >> 31, bl = b & m31;
    std::uint64_t mid = ah * bl + al * bh;  // a*b = ah*bh*2^62 + mid*2^31 + al*bl, and 2^61 = 1
    return reduce(reduce((ah * bh << 1) + (mid >> 30) + ((mid & m30) << 31)) + reduce(al * bl));
}
inline std::uint64_t add(std::uint64_t a, std::uint64_t b) { return reduce(a + b); }
inline std::uint64_t sub(std::uint64_t a, std::uint64_t b) { return a >= b ? a - b : a + kMod - b; }
inline std::uint64_t power(std::uint64_t b, std::size_t e) {
    std::uint64_t r = 1;
    for (; e; e >>= 1, b = mul(b, b))
        if (e & 1) r = mul(r, b);
    return r;
}
// a base unknown to whoever writes the file, so that no file can be made of
// colliding texts: taken from the process's hash key
// (set when the module loads, so that the hashing loops read a plain constant)
inline const std::uint64_t kBase = [] {
    std::uint64_t s = rt::hash_key().k0 ^ rt::detail::rotl(rt::hash_key().k1, 29);
    return rt::detail::splitmix(s) % (kMod - 1000) + 500;
}();
inline std::uint64_t base() { return kBase; }
template <class C>
inline std::uint64_t step(std::uint64_t h, C c) {
    return add(mul(h, base()), std::uint64_t(cp(c)) + 1);
}

// a second value unknown to whoever writes the file, to combine two hashes
inline std::uint64_t mixer() {
    static const std::uint64_t m = [] {
        std::uint64_t s = rt::hash_key().k1 ^ 0x5851f42d4c957f2dull;
        return rt::detail::splitmix(s) % (kMod - 1000) + 500;
    }();
    return m;
}

// base^-1, by Fermat
inline std::uint64_t base_inverse() {
    static const std::uint64_t v = power(base(), kMod - 2);
    return v;
}
}  // namespace poly

// ------------------------------------------------------------ work

// The matchers report what they do: steps taken and entries of the indexes
// they build, so that tests can hold them to work linear in the text. The
// module counts nothing.
struct NoWork {
    void step(std::size_t = 1) {}
    void index(std::size_t) {}
};

// ------------------------------------------------------------ hash table

// Open addressing with linear probing over 32-bit values, placed by a hash
// that is seeded per process (a polynomial hash above, or SipHash), so that no
// file can make its keys share a run of slots. A slot keeps 32 bits of the hash
// beside its value; the caller confirms a value (`same`) against the full hash
// or the text. Every probe is counted.
class HashSlots {
public:
    static constexpr std::uint32_t absent = ~std::uint32_t(0);

    // the first value under h that `same` accepts, or absent
    template <class Same, class W>
    std::uint32_t find(std::uint64_t h, Same same, W& work) const {
        if (slots_.empty()) return absent;
        const std::uint32_t tag = tag_of(h);
        for (std::size_t k = home(h);; k = (k + 1) & mask_) {
            work.step();
            const Slot& x = slots_[k];
            if (x.value == absent) return absent;
            if (x.tag == tag && same(x.value)) return x.value;
        }
    }

    // as find; when `same` accepts none, v is added under h and returned.
    // `hash_of(value)` gives the hash a value was added under.
    template <class Same, class HashOf, class W>
    std::uint32_t find_or_add(std::uint64_t h, std::uint32_t v, Same same, HashOf hash_of, W& work) {
        if (2 * (count_ + 1) > slots_.size()) grow(hash_of, work);
        const std::uint32_t tag = tag_of(h);
        for (std::size_t k = home(h);; k = (k + 1) & mask_) {
            work.step();
            Slot& x = slots_[k];
            if (x.value == absent) {
                x = {tag, v};
                ++count_;
                return v;
            }
            if (x.tag == tag && same(x.value)) return x.value;
        }
    }

    std::size_t size() const { return count_; }
    std::size_t capacity() const { return slots_.size(); }

private:
    struct Slot {
        std::uint32_t tag, value;
    };
    static std::uint32_t tag_of(std::uint64_t h) { return std::uint32_t(h >> 29); }
    std::size_t home(std::uint64_t h) const {
        h = (h ^ (h >> 31)) * 0x7FB5D329728EA185ull;  // every bit of the hash reaches the top ones
        h = (h ^ (h >> 27)) * 0x81DADEF4BC2DD44Dull;
        return std::size_t((h ^ (h >> 33)) >> shift_);
    }

    template <class HashOf, class W>
    void grow(HashOf hash_of, W& work) {
        std::vector<Slot> old(slots_.empty() ? 16 : 2 * slots_.size(), Slot{0, absent});
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        shift_ = 64 - std::countr_zero(slots_.size());
        for (const Slot& x : old)
            if (x.value != absent) {
                std::size_t k = home(hash_of(x.value));
                for (; slots_[k].value != absent; k = (k + 1) & mask_) work.step();
                slots_[k] = x;
            }
        work.step(old.size());
        work.index(slots_.size());
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0, mask_ = 0;
    int shift_ = 64;
};

// ------------------------------------------------------------ line sets

// A set of lines (or any indices below a bound) with the rank of a member and
// the first member from a line on, both in constant time: about two bits a
// line, so that what only some lines need is stored for those lines alone.
class LineSet {
public:
    LineSet() = default;
    explicit LineSet(std::size_t n) : bits_(n / 64 + 1, 0) {}

    void add(std::size_t l) { bits_[l >> 6] |= std::uint64_t(1) << (l & 63); }
    bool has(std::size_t l) const { return l >> 6 < bits_.size() && (bits_[l >> 6] >> (l & 63) & 1); }

    // after the last add; `gaps`: next_absent is asked too
    void finish(bool gaps = false) {
        const std::size_t w = bits_.size();
        before_.resize(w + 1);
        next_.resize(w + 1);
        before_[0] = 0;
        for (std::size_t k = 0; k < w; ++k) before_[k + 1] = before_[k] + std::uint32_t(std::popcount(bits_[k]));
        next_[w] = std::uint32_t(w);
        for (std::size_t k = w; k-- > 0;) next_[k] = bits_[k] ? std::uint32_t(k) : next_[k + 1];
        if (!gaps) return;
        gap_.resize(w + 1);
        gap_[w] = std::uint32_t(w);
        for (std::size_t k = w; k-- > 0;) gap_[k] = ~bits_[k] ? std::uint32_t(k) : gap_[k + 1];
    }

    std::size_t count() const { return before_.back(); }
    // the members before l
    std::size_t rank(std::size_t l) const {
        const std::uint64_t below = (std::uint64_t(1) << (l & 63)) - 1;
        return before_[l >> 6] + std::size_t(std::popcount(bits_[l >> 6] & below));
    }
    // the first member at or after l, or npos
    std::size_t next(std::size_t l) const {
        std::size_t w = l >> 6;
        if (w >= bits_.size()) return npos;
        std::uint64_t rest = bits_[w] & (~std::uint64_t(0) << (l & 63));
        if (!rest) {
            w = next_[w + 1];
            if (w == bits_.size()) return npos;
            rest = bits_[w];
        }
        return (w << 6) + std::size_t(std::countr_zero(rest));
    }
    // the first index at or after l that is no member (the bound counts as none)
    std::size_t next_absent(std::size_t l) const {
        std::size_t w = l >> 6;
        if (w >= bits_.size()) return l;
        std::uint64_t rest = ~bits_[w] & (~std::uint64_t(0) << (l & 63));
        if (!rest) {
            w = gap_[w + 1];
            if (w == bits_.size()) return w << 6;
            rest = ~bits_[w];
        }
        return (w << 6) + std::size_t(std::countr_zero(rest));
    }
    std::size_t entries() const { return 2 * bits_.size() + 2 * before_.size() + gap_.size(); }

private:
    std::vector<std::uint64_t> bits_;
    std::vector<std::uint32_t> before_, next_, gap_;
};

// ------------------------------------------------------------ suffix order

// The suffix array of s (values at most `top`), by induced sorting: linear time.
template <class W>
std::vector<std::uint32_t> suffix_array(const std::vector<std::uint32_t>& s, std::uint32_t top, W& work) {
    using U = std::uint32_t;
    constexpr U none = ~U(0);
    const std::size_t n = s.size();
    std::vector<U> sa(n);
    work.index(n);
    if (n < 2) {
        if (n) sa[0] = 0;
        return sa;
    }
    // smaller[i]: suffix i sorts before suffix i + 1 (the last suffix sorts after the empty one)
    std::vector<bool> smaller(n, false);
    for (std::size_t i = n - 1; i-- > 0;) smaller[i] = s[i] == s[i + 1] ? smaller[i + 1] : s[i] < s[i + 1];
    // the bucket of value v is [head[v], head[v + 1]): first the suffixes that sort after their
    // successor, from mid[v] those that sort before it
    std::vector<U> head(std::size_t(top) + 2, 0), mid(std::size_t(top) + 1, 0);
    for (std::size_t i = 0; i < n; ++i) ++(smaller[i] ? head[s[i] + 1] : mid[s[i]]);
    for (std::size_t v = 0; v <= top; ++v) {
        mid[v] += head[v];
        head[v + 1] += mid[v];
    }
    work.step(2 * n + top);
    // sorts every suffix from the given order of the leftmost smaller ones (LMS)
    std::vector<U> next;
    auto induce = [&](const std::vector<U>& lms) {
        std::fill(sa.begin(), sa.end(), none);
        next = mid;
        for (U d : lms) sa[next[s[d]]++] = d;
        next.assign(head.begin(), head.end() - 1);
        sa[next[s[n - 1]]++] = U(n - 1);
        for (std::size_t k = 0; k < n; ++k) {
            U v = sa[k];
            if (v != none && v > 0 && !smaller[v - 1]) sa[next[s[v - 1]]++] = v - 1;
        }
        next.assign(head.begin() + 1, head.end());
        for (std::size_t k = n; k-- > 0;) {
            U v = sa[k];
            if (v != none && v > 0 && smaller[v - 1]) sa[--next[s[v - 1]]] = v - 1;
        }
        work.step(3 * n);
    };
    auto is_lms = [&](std::size_t i) { return i > 0 && smaller[i] && !smaller[i - 1]; };
    std::vector<U> lms_id(n, none), lms;
    for (std::size_t i = 1; i < n; ++i)
        if (is_lms(i)) {
            lms_id[i] = U(lms.size());
            lms.push_back(U(i));
        }
    induce(lms);
    const std::size_t m = lms.size();
    if (!m) return sa;
    // name the LMS substrings in their sorted order, sort the string of names, and induce from it
    std::vector<U> sorted;
    sorted.reserve(m);
    for (U v : sa)
        if (lms_id[v] != none) sorted.push_back(v);
    std::vector<U> names(m);
    U name = 0;
    names[lms_id[sorted[0]]] = 0;
    for (std::size_t k = 1; k < m; ++k) {
        std::size_t l = sorted[k - 1], r = sorted[k];
        std::size_t end_l = lms_id[l] + 1 < m ? lms[lms_id[l] + 1] : n;
        std::size_t end_r = lms_id[r] + 1 < m ? lms[lms_id[r] + 1] : n;
        bool same = end_l - l == end_r - r;
        for (; same && l < end_l; ++l, ++r) same = s[l] == s[r];
        same = same && l < n && r < n && s[l] == s[r];
        work.step(end_l - sorted[k - 1] + 1);
        if (!same) ++name;
        names[lms_id[sorted[k]]] = name;
    }
    lms_id = {};
    std::vector<U> order = suffix_array(names, name, work);
    names = {};
    for (std::size_t k = 0; k < m; ++k) sorted[k] = lms[order[k]];
    induce(sorted);
    return sa;
}

// The suffixes of a text read as tokens, in their sorted order. A token is
// the text before a "]\n" (the pieces between them); tokens are numbered by
// the hash of their text, so equal tokens are equal here and a collision can
// only make unequal ones equal: a match found through the order is confirmed
// by its text. The piece after the last "]\n" equals no other. `rb` holds the
// position of every "]\n".
class TokenSuffixes {
public:
    template <class C, class W>
    TokenSuffixes(Text<C> t, const std::vector<std::size_t>& rb, W& work) {
        std::uint32_t top = 0;
        std::vector<std::uint32_t> s = ids(t, rb, top, work);
        const std::size_t n = s.size();
        std::vector<std::uint32_t> sa = suffix_array(s, top, work);
        rank_.resize(n);
        for (std::size_t k = 0; k < n; ++k) rank_[sa[k]] = std::uint32_t(k);
        // leaf r: the tokens suffix r of the order shares with suffix r - 1; 0 for the first and
        // after the last, where every search stops
        for (leaves_ = 1; leaves_ < n + 1;) leaves_ *= 2;
        shared_.assign(2 * leaves_, 0);
        work.index(2 * n + 2 * leaves_);
        std::size_t run = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t r = rank_[i];
            if (r == 0) {
                run = 0;
                continue;
            }
            const std::size_t j = sa[r - 1], known = run;  // at least `run` shared: one fewer than before
            while (i + run < n && j + run < n && s[i + run] == s[j + run]) ++run;
            shared_[leaves_ + r] = std::uint32_t(run);
            work.step(run - known + 1);
            if (run) --run;
        }
        for (std::size_t x = leaves_; x-- > 1;) shared_[x] = std::min(shared_[2 * x], shared_[2 * x + 1]);
        work.step(n + leaves_);
    }

    std::size_t rank(std::size_t p) const { return rank_[p]; }

    // the ranks [lo, hi) of the suffixes whose first len tokens (len >= 1) are those of suffix p
    std::pair<std::size_t, std::size_t> block(std::size_t p, std::size_t len) const {
        const std::size_t r = rank_[p];
        std::size_t x = leaves_ + r, lo = 0, hi = 0;
        if (shared_[x] < len) {
            lo = r;
        } else {
            for (; x > 1; x >>= 1)
                if ((x & 1) && shared_[x - 1] < len) {
                    for (--x; x < leaves_;) x = shared_[2 * x + 1] < len ? 2 * x + 1 : 2 * x;
                    lo = x - leaves_;
                    break;
                }
        }
        x = leaves_ + r + 1;
        if (shared_[x] < len) return {lo, r + 1};
        for (; x > 1; x >>= 1)
            if (!(x & 1) && shared_[x + 1] < len) {
                for (++x; x < leaves_;) x = shared_[2 * x] < len ? 2 * x : 2 * x + 1;
                hi = x - leaves_;
                break;
            }
        return {lo, hi};
    }

private:
    // each token as the number of its hash, the last piece as the largest (`top`)
    template <class C, class W>
    static std::vector<std::uint32_t> ids(Text<C> t, const std::vector<std::size_t>& rb, std::uint32_t& top, W& work) {
        const std::size_t m = rb.size();
        if (m >= std::size_t(~std::uint32_t(0)) - 1) throw std::bad_alloc();
        std::vector<std::uint32_t> out(m + 1);
        std::vector<std::uint64_t> hashes;  // of each number
        HashSlots table;
        auto hash_of = [&](std::uint32_t id) { return hashes[id]; };
        for (std::size_t j = 0; j < m; ++j) {
            const std::size_t b = j ? rb[j - 1] + 2 : 0, e = rb[j];
            std::uint64_t h = 0;
            for (std::size_t k = b; k < e; ++k) h = poly::step(h, t[k]);
            work.step(e - b + 1);
            const auto fresh = std::uint32_t(hashes.size());
            out[j] = table.find_or_add(
                h, fresh, [&](std::uint32_t id) { return hashes[id] == h; }, hash_of, work);
            if (out[j] == fresh) hashes.push_back(h);
        }
        top = std::uint32_t(hashes.size());
        out[m] = top;
        work.index(m + 1 + table.capacity() + hashes.size());
        return out;
    }

    std::vector<std::uint32_t> rank_, shared_;  // shared_: a min tree over the leaves from leaves_
    std::size_t leaves_ = 1;
};

}  // namespace palora::scan
