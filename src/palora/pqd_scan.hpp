// Native matching of the Palora output-file patterns.
//
// Each function finds exactly what the corresponding `re` pattern finds, in
// the order `re` would find it, but without backtracking: the lazy and greedy
// choices of the patterns are resolved from the structure of the text (which
// anchors exist after which position), so the cost stays about linear in the
// text size where `re` goes cubic (tables) or exponential (tension sections).
//
// Line breaks: functions marked "unit-aware" read CR LF, LF and CR as one
// break each, which gives on any text the result of the pattern on the same
// text with LF breaks. The others take a text with LF breaks only (see
// `normalize`). Character classes are Python's: \s is str.isspace, \d is
// str.isdecimal, a line for splitlines() ends at any of its break characters.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <random>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace palora::scan {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

template <class C>
inline Py_UCS4 cp(C c) {
    return static_cast<Py_UCS4>(static_cast<std::make_unsigned_t<C>>(c));
}
template <class C>
inline bool is_space(C c) {
    return Py_UNICODE_ISSPACE(cp(c));
}
template <class C>
inline bool is_decimal(C c) {
    return Py_UNICODE_ISDECIMAL(cp(c));
}
template <class C>
inline bool is_linebreak(C c) {
    return Py_UNICODE_ISLINEBREAK(cp(c));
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

// The text with every CR LF and every lone CR turned into LF.
template <class C>
void normalize(Text<C> t, std::vector<C>& out) {
    out.reserve(out.size() + t.n + 1);
    std::size_t i = 0;
    while (i < t.n) {
        std::size_t r = t.find(i, C('\r'));
        std::size_t stop = r == npos ? t.n : r;
        out.insert(out.end(), t.p + i, t.p + stop);
        if (r == npos) break;
        out.push_back(C('\n'));
        i = r + (t.brk(r));
    }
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
// colliding texts
inline std::uint64_t base() {
    static const std::uint64_t b = [] {
        std::random_device rd;
        std::uint64_t x = (std::uint64_t(rd()) << 32) ^ rd();
        return x % (kMod - 1000) + 500;
    }();
    return b;
}
template <class C>
std::uint64_t step(std::uint64_t h, C c) {
    return add(mul(h, base()), std::uint64_t(cp(c)) + 1);
}

// base^-1, by Fermat
inline std::uint64_t base_inverse() {
    static const std::uint64_t v = power(base(), kMod - 2);
    return v;
}
}  // namespace poly

// ------------------------------------------------------------ lazy blocks

// `OPEN BR (?P<data>.*?) BR CLOSE` under DOTALL, searched from `from`;
// unit-aware. `open_end(i)` gives the end of the opening (before its break)
// for a candidate at an occurrence of `first` at i, or npos; `close_len(q)` the
// length of the closing at q, or 0. `data` is set to the data group; returns
// the end of the match, or npos.
template <class C, class OpenEnd, class CloseLen>
std::size_t lazy_block(Text<C> t, std::size_t from, std::string_view first, OpenEnd open_end, CloseLen close_len,
                       Span& data, std::size_t* match_begin = nullptr) {
    for (std::size_t i = t.find(from, first); i != npos; i = t.find(i + 1, first)) {
        std::size_t j = open_end(i);
        if (j == npos) continue;
        std::size_t b = t.brk(j);
        if (!b) continue;
        std::size_t s = j + b;
        // the first closing line after the data start; later openings start
        // later, so when this one has none, no opening has
        for (std::size_t q = t.find(s + 1, C('[')); q != npos; q = t.find(q + 1, C('['))) {
            if (!t.is_brk_char(q - 1)) continue;
            std::size_t len = close_len(q);
            if (!len) continue;
            std::size_t u = q - 1;
            if (t[u] == C('\n') && u > s && t[u - 1] == C('\r')) --u;
            data = {s, u};
            if (match_begin) *match_begin = i;
            return q + len;
        }
        return npos;
    }
    return npos;
}

// `\[LITERAL\]BR(?P<data>.*?)BR\[END...\]` with fixed texts; unit-aware.
template <class C>
std::size_t literal_block(Text<C> t, std::size_t from, std::string_view open, std::string_view close, Span& data,
                          std::size_t* match_begin = nullptr) {
    return lazy_block(
        t, from, open, [&](std::size_t i) { return i + open.size(); },
        [&](std::size_t q) { return t.at(q, close) ? close.size() : 0; }, data, match_begin);
}

// The dump-file section; unit-aware.
template <class C>
Span dump_section(Text<C> t) {
    Span data;
    auto open_end = [&](std::size_t i) -> std::size_t {
        std::size_t j = i + 19;  // "[END OF INPUT DATA]"
        std::size_t b = t.brk(j);
        if (!b || !t.at(j + b, "[DUMPFILE")) return npos;
        j += b + 9;
        if (t.at(j, " OUTPUT]")) return j + 8;
        return t.at(j, "]") ? j + 1 : npos;
    };
    auto close_len = [&](std::size_t q) -> std::size_t {
        if (!t.at(q, "[END OF DUMPFILE")) return 0;
        if (t.at(q + 16, " OUTPUT]")) return 24;
        return t.at(q + 16, "]") ? 17 : 0;
    };
    if (lazy_block(t, 0, "[END OF INPUT DATA]", open_end, close_len, data) == npos) return {};
    return data;
}

// ------------------------------------------------------------ file header

// the longest run of characters other than line breaks from i; unit-aware
template <class C>
std::size_t line_end(Text<C> t, std::size_t i) {
    while (i < t.n && !t.is_brk_char(i)) ++i;
    return i;
}

// `\[VERSION EXTERNALS\]BR Quennik.dll=(?P<version>.*)BR\[END OF VERSION EXTERNALS\]`
template <class C>
Span version(Text<C> t) {
    for (std::size_t i = t.find(0, "[VERSION EXTERNALS]"); i != npos; i = t.find(i + 1, "[VERSION EXTERNALS]")) {
        std::size_t j = i + 19, b = t.brk(j);
        if (!b) continue;
        j += b;
        // the dot of "Quennik.dll" is the wildcard
        if (!t.at(j, "Quennik") || j + 7 >= t.n || t.is_brk_char(j + 7) || !t.at(j + 8, "dll=")) continue;
        std::size_t vb = j + 12, ve = line_end(t, vb);
        b = t.brk(ve);
        if (b && t.at(ve + b, "[END OF VERSION EXTERNALS]")) return {vb, ve};
    }
    return {};
}

// `\[MODEL\]BR(?P<model_type>\d) : Model = (?P<model_type_name>.*)BR\[END OF MODEL\]`
template <class C>
bool model(Text<C> t, Span& type, Span& name) {
    for (std::size_t i = t.find(0, "[MODEL]"); i != npos; i = t.find(i + 1, "[MODEL]")) {
        std::size_t j = i + 7, b = t.brk(j);
        if (!b) continue;
        j += b;
        if (j >= t.n || !is_decimal(t[j]) || !t.at(j + 1, " : Model = ")) continue;
        std::size_t nb = j + 12, ne = line_end(t, nb);
        b = t.brk(ne);
        if (b && t.at(ne + b, "[END OF MODEL]")) {
            type = {j, j + 1};
            name = {nb, ne};
            return true;
        }
    }
    return false;
}

// `\[CALCULATIONTYPE\]BR\s+(?P<main>\d) : Main calculationtype( = )?BR\s+(?P<sub>\d) : Sub
// calculationtype( = )?BR\[END OF CALCULATIONTYPE\]`; gives the main type
template <class C>
Span calculation_type(Text<C> t) {
    // \s+ then a digit: only the longest run of white space can be followed by one
    auto line = [&](std::size_t j, std::string_view text, std::size_t& digit) -> std::size_t {
        std::size_t k = j;
        while (k < t.n && is_space(t[k])) ++k;
        if (k == j || k >= t.n || !is_decimal(t[k]) || !t.at(k + 1, text)) return npos;
        digit = k;
        k += 1 + text.size();
        if (t.at(k, " = ") && t.brk(k + 3)) k += 3;
        std::size_t b = t.brk(k);
        return b ? k + b : npos;
    };
    const std::string_view first = "[CALCULATIONTYPE]";
    for (std::size_t i = t.find(0, first); i != npos; i = t.find(i + 1, first)) {
        std::size_t j = i + first.size(), b = t.brk(j), main = npos, sub = npos;
        if (!b) continue;
        j = line(j + b, " : Main calculationtype", main);
        if (j == npos) continue;
        j = line(j, " : Sub calculationtype", sub);
        if (j != npos && t.at(j, "[END OF CALCULATIONTYPE]")) return {main, main + 1};
    }
    return {};
}

// ------------------------------------------------------------ work

// The matchers report what they do: steps taken and entries of the indexes
// they build, so that tests can hold them to work linear in the text. The
// module counts nothing.
struct NoWork {
    void step(std::size_t = 1) {}
    void index(std::size_t) {}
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
        struct Slot {
            std::uint64_t hash;
            std::uint32_t id;  // 1 + the number, 0 for an empty slot
        };
        std::vector<Slot> table(64, Slot{0, 0});
        auto home = [&](std::uint64_t h) { return std::size_t(h * 0x9E3779B97F4A7C15ull >> 20) & (table.size() - 1); };
        std::uint32_t seen = 0;
        for (std::size_t j = 0; j < m; ++j) {
            const std::size_t b = j ? rb[j - 1] + 2 : 0, e = rb[j];
            std::uint64_t h = 0;
            for (std::size_t k = b; k < e; ++k) h = poly::step(h, t[k]);
            work.step(e - b + 1);
            std::size_t k = home(h);
            for (; table[k].id && table[k].hash != h; k = (k + 1) & (table.size() - 1)) work.step();
            if (table[k].id) {
                out[j] = table[k].id - 1;
                continue;
            }
            out[j] = seen++;
            table[k] = {h, seen};
            if (2 * seen > table.size()) {
                std::vector<Slot> old(2 * table.size(), Slot{0, 0});
                old.swap(table);
                for (const Slot& x : old)
                    if (x.id) {
                        std::size_t y = home(x.hash);
                        while (table[y].id) y = (y + 1) & (table.size() - 1);
                        table[y] = x;
                    }
                work.step(old.size());
            }
        }
        top = seen;
        out[m] = top;
        work.index(m + 1 + 2 * table.size());
        return out;
    }

    std::vector<std::uint32_t> rank_, shared_;  // shared_: a min tree over the leaves from leaves_
    std::size_t leaves_ = 1;
};

// ------------------------------------------------------------ v19 tables

struct TableV19 {
    Span name, columns, data;
};

// Every match of the table pattern (DOTALL, lazy name, columns and data,
// back-reference to the name), on a text with LF breaks only.
//
// At a candidate '[' at i, the lazy name can only end at an anchor
// "]\n[TABLE]\n[COLUMN INDICATION]\n"; if the first such anchor h after i
// admits no match, no later one does (a closing that fits a longer name also
// fits the shorter), and for a fixed name the first column and data endings
// are the ones taken. So a candidate is decided by h, the first column
// ending after it, and the first closing "...[END OF <name>]\n" after that.
//
// Closings are found through indexes built once, never by walking the
// closings after a candidate. Split at its first "]\n", a name is its
// "natural" part, which a closing must carry before its own first "]\n"
// (closings are grouped by it), and the tokens after it (see TokenSuffixes),
// which must be the tokens that follow the closing's natural part: the
// closings of a group whose tokens go on that way are a block of the suffix
// order. The data start only grows from candidate to candidate, so closings
// before it leave the groups for good. Names are compared by hash; a match is
// confirmed by its text.
template <class C, class W = NoWork>
std::vector<TableV19> tables_v19(Text<C> t, W&& work = W{}) {
    static constexpr std::string_view kHead = "[TABLE]\n[COLUMN INDICATION]\n";  // after "]\n"
    static constexpr std::string_view kCols = "\n[END OF COLUMN INDICATION]\n[DATA]\n";
    static constexpr std::string_view kEnd = "\n[END OF DATA]\n[END OF TABLE]\n[END OF ";
    static constexpr std::size_t kHeadLen = 2 + kHead.size();

    std::vector<std::size_t> rb, heads, cols, ends;  // rb: every "]\n"; heads: indices into rb
    for (std::size_t k = t.find(0, C('\n')); k != npos; k = t.find(k + 1, C('\n'))) {
        if (k > 0 && t[k - 1] == C(']')) {
            if (t.at(k + 1, kHead)) heads.push_back(rb.size());
            rb.push_back(k - 1);
        }
        if (t.at(k, kCols)) cols.push_back(k);
        if (t.at(k, kEnd)) ends.push_back(k);
    }
    work.step(t.n);
    work.index(rb.size() + heads.size() + cols.size() + ends.size());
    std::vector<TableV19> out;
    if (heads.empty() || cols.empty() || ends.empty()) return out;

    // the closings by the hash of their natural name
    struct Closings {
        std::vector<std::size_t> ends;
        std::vector<std::size_t> after;  // the token after the natural name
        std::size_t gone = 0;            // ends before the data start
        // once the suffix order is known: the ranks of `after` ascending, where each closing
        // stands in them, and a min tree over the ends in that order (npos once gone)
        std::vector<std::uint32_t> ranks, slot;
        std::vector<std::size_t> first;
    };
    struct Same {
        std::size_t operator()(std::uint64_t h) const { return std::size_t(h); }
    };
    std::unordered_map<std::uint64_t, Closings, Same> closings;
    std::vector<std::pair<Closings*, std::size_t>> refs;  // every closing in text order
    std::vector<bool> lengths;
    {
        std::size_t r = 0;
        for (std::size_t e : ends) {
            const std::size_t a = e + kEnd.size();
            while (r < rb.size() && rb[r] < a) ++r;
            if (r == rb.size()) break;
            std::uint64_t h = 0;
            for (std::size_t k = a; k < rb[r]; ++k) h = poly::step(h, t[k]);
            work.step(rb[r] - a + 1);
            Closings& group = closings[h];
            refs.push_back({&group, group.ends.size()});
            group.ends.push_back(e);
            group.after.push_back(r + 1);
            if (lengths.size() <= rb[r] - a) lengths.resize(rb[r] - a + 1);
            lengths[rb[r] - a] = true;
        }
        work.step(rb.size());
        work.index(3 * refs.size() + lengths.size() / 64);
    }

    std::optional<TokenSuffixes> order;  // only for names that hold "]\n"
    auto build = [&] {
        order.emplace(t, rb, work);
        std::vector<std::uint32_t> by_rank(rb.size() + 1, ~std::uint32_t(0));
        for (std::size_t c = 0; c < refs.size(); ++c)
            by_rank[order->rank(refs[c].first->after[refs[c].second])] = std::uint32_t(c);
        for (auto& entry : closings) entry.second.slot.resize(entry.second.ends.size());
        for (std::size_t r = 0; r < by_rank.size(); ++r) {
            if (by_rank[r] == ~std::uint32_t(0)) continue;
            auto [group, k] = refs[by_rank[r]];
            group->slot[k] = std::uint32_t(group->ranks.size());
            group->ranks.push_back(std::uint32_t(r));
        }
        for (auto& entry : closings) {
            Closings& group = entry.second;
            const std::size_t g = group.ends.size();
            group.first.assign(2 * g, npos);
            for (std::size_t k = group.gone; k < g; ++k) group.first[g + group.slot[k]] = group.ends[k];
            for (std::size_t x = g; x-- > 1;) group.first[x] = std::min(group.first[2 * x], group.first[2 * x + 1]);
        }
        work.step(by_rank.size() + 3 * refs.size());
        work.index(by_rank.size() + 4 * refs.size());
    };
    auto drop = [&](Closings& group, std::size_t ds) {
        for (; group.gone < group.ends.size() && group.ends[group.gone] < ds; ++group.gone) {
            work.step();
            if (group.first.empty()) continue;
            std::size_t x = group.ends.size() + group.slot[group.gone];
            for (group.first[x] = npos; x > 1; x >>= 1)
                group.first[x >> 1] = std::min(group.first[x], group.first[x ^ 1]);
        }
    };
    // the hash of t[x, f) for the candidates in the token that ends at f, from left to right
    struct Tail {
        std::size_t x = npos, f = npos;
        std::uint64_t hash = 0, scale = 0;  // scale: base^(f - x - 1)
    } tail;
    auto natural_hash = [&](std::size_t x, std::size_t f) {
        if (tail.f != f || tail.x > x) {
            tail = {x, f, 0, 1};
            for (std::size_t k = x; k < f; ++k) {
                tail.hash = poly::step(tail.hash, t[k]);
                if (k > x) tail.scale = poly::mul(tail.scale, poly::base());
            }
            work.step(f - x + 1);
        }
        for (; tail.x < x; ++tail.x) {
            tail.hash = poly::sub(tail.hash, poly::mul(std::uint64_t(cp(t[tail.x])) + 1, tail.scale));
            tail.scale = poly::mul(tail.scale, poly::base_inverse());
            work.step();
        }
        return tail.hash;
    };

    // the first closing at or after ds for the name [i + 1, rb[jh]), whose natural part ends at
    // rb[jf], or npos; by hash
    auto closing = [&](std::size_t i, std::size_t jf, std::size_t jh, std::size_t ds) -> std::size_t {
        const std::size_t f = rb[jf], natural = f - (i + 1);
        if (natural >= lengths.size() || !lengths[natural]) return npos;
        auto it = closings.find(natural_hash(i + 1, f));
        work.step();
        if (it == closings.end()) return npos;
        Closings& group = it->second;
        drop(group, ds);
        if (group.gone == group.ends.size()) return npos;
        if (jf == jh) return group.ends[group.gone];  // the name is its natural part
        if (!order) build();
        auto [lo, hi] = order->block(jf + 1, jh - jf);
        std::size_t a = std::lower_bound(group.ranks.begin(), group.ranks.end(), lo) - group.ranks.begin();
        std::size_t b = std::lower_bound(group.ranks.begin(), group.ranks.end(), hi) - group.ranks.begin();
        std::size_t found = npos;
        const std::size_t g = group.ends.size();
        for (a += g, b += g; a < b; a >>= 1, b >>= 1) {
            if (a & 1) found = std::min(found, group.first[a++]);
            if (b & 1) found = std::min(found, group.first[--b]);
        }
        return found;
    };
    auto closes = [&](std::size_t e, std::size_t i, std::size_t len) {
        const std::size_t a = e + kEnd.size();
        work.step(len);
        return t.n - a >= len && std::equal(t.p + a, t.p + a + len, t.p + i + 1);
    };

    std::size_t pos = 0, jr = 0, jhead = 0, jc = 0;  // jr, jhead, jc: cursors; candidates only move on
    while (true) {
        const std::size_t i = t.find(pos, C('['));
        work.step();
        if (i == npos) break;
        for (; jhead < heads.size() && rb[heads[jhead]] < i + 1; ++jhead) work.step();
        if (jhead == heads.size()) break;
        const std::size_t jh = heads[jhead], h = rb[jh], cs = h + kHeadLen;
        for (; jc < cols.size() && cols[jc] < cs; ++jc) work.step();
        if (jc == cols.size()) break;
        const std::size_t ds = cols[jc] + kCols.size(), len = h - i + 1;  // len: the name and its "]\n"
        // stops at jh the latest: rb[jh] = h > i
        for (; rb[jr] < i + 1; ++jr) work.step();
        std::size_t e = closing(i, jr, jh, ds);
        if (e != npos && !closes(e, i, len)) {  // a hash collided: look at every closing
            e = npos;
            for (auto k = std::lower_bound(ends.begin(), ends.end(), ds); k != ends.end() && e == npos; ++k)
                if (closes(*k, i, len)) e = *k;
        }
        if (e == npos) {
            pos = i + 1;
            continue;
        }
        out.push_back({{i + 1, h}, {cs, cols[jc]}, {ds, e}});
        pos = e + kEnd.size() + len;
    }
    return out;
}

// ------------------------------------------------------------ v17 tension

// The lines of a text with LF breaks, with what the tension patterns ask of
// them precomputed, so that every step of the table pattern costs O(1).
template <class C>
class Lines {
public:
    enum Kind : unsigned char { kNone, kGroup, kPilesCount, kRowsCount, kPile };
    static constexpr std::size_t none = npos;

    explicit Lines(Text<C> t) : t_(t) {
        for (std::size_t s = 0;;) {
            std::size_t e = t.find(s, C('\n'));
            start_.push_back(s);
            if (e == npos) {
                end_.push_back(t.n);
                break;
            }
            end_.push_back(e);
            s = e + 1;
        }
        const std::size_t L = start_.size();
        lead_.resize(L);
        kind_.resize(L, kNone);
        digits_.resize(L);
        for (std::size_t l = 0; l < L; ++l) classify(l);
        fnw_.resize(L);
        pile_end_.resize(L);
        run_end_.resize(L);
        for (std::size_t l = L; l-- > 0;) {
            bool nonws = start_[l] + lead_[l] < end_[l];
            fnw_[l] = nonws ? l : (terminated(l) ? fnw_[l + 1] : none);
            std::size_t x = after_space(l, kPile);
            pile_end_[l] = x != none ? pile_end_[x + 1] : l;
            run_end_[l] = filled(l) ? run_end_[l + 1] : l;
        }
    }

    std::size_t count() const { return start_.size(); }
    std::size_t start(std::size_t l) const { return start_[l]; }
    std::size_t end(std::size_t l) const { return end_[l]; }
    Span line(std::size_t l) const { return {start_[l], end_[l]}; }
    Span digits(std::size_t l) const { return digits_[l]; }
    bool terminated(std::size_t l) const { return end_[l] < t_.n; }
    // `^(.+)\n`
    bool filled(std::size_t l) const { return terminated(l) && start_[l] < end_[l]; }
    // `^\n`
    bool empty(std::size_t l) const { return terminated(l) && start_[l] == end_[l]; }

    // `^\s+` then a line of kind k: its index, or none. White space may span
    // lines; only its longest run can be followed by a digit or a letter.
    std::size_t after_space(std::size_t l, Kind k) const {
        std::size_t f = fnw_[l];
        if (f == none || (f == l && lead_[l] == 0)) return none;
        return kind_[f] == k ? f : none;
    }

    struct Table {
        std::size_t cpt = none, pile_type, group, piles_begin, piles_end, columns, frame_begin, frame_end, end,
                    extra_end = none;
    };

    // The table pattern from its pile-type line l (the CPT line not taken).
    bool core(std::size_t l, Table& out) const {
        if (!filled(l)) return false;
        std::size_t g = after_space(l + 1, kGroup);
        if (g == none) return false;
        std::size_t np = after_space(g + 1, kPilesCount);
        if (np == none) return false;
        std::size_t a = np + 1, b = pile_end_[a];  // only the longest run of pile lines can be followed
        std::size_t nd = after_space(b, kRowsCount);
        if (nd == none || !filled(nd + 1)) return false;
        std::size_t fb = nd + 2, r = run_end_[fb];  // likewise the longest run of data rows
        if (r == fb || !empty(r)) return false;
        out.pile_type = l;
        out.group = g;
        out.piles_begin = a;
        out.piles_end = b;
        out.columns = nd + 1;
        out.frame_begin = fb;
        out.frame_end = r;
        out.end = r + 1;
        out.extra_end = filled(r + 1) && empty(r + 2) ? r + 3 : none;
        return true;
    }

    // The table pattern at line p, with its preferred choices: the CPT-name
    // line taken if the rest then matches; the extra line is read off `extra_end`.
    bool table(std::size_t p, Table& out) const {
        if (filled(p) && core(p + 1, out)) {
            out.cpt = p;
            return true;
        }
        out.cpt = none;
        return core(p, out);
    }

    // The ends of one table match at line p, in the order `re` tries them.
    int ends(std::size_t p, std::size_t (&out)[4]) const {
        int k = 0;
        Table tb;
        auto add = [&] {
            if (tb.extra_end != none) out[k++] = tb.extra_end;
            out[k++] = tb.end;
        };
        if (filled(p) && core(p + 1, tb)) add();
        if (core(p, tb)) add();
        return k;
    }

private:
    void classify(std::size_t l) {
        std::size_t s = start_[l], e = end_[l], k = s;
        while (k < e && is_space(t_[k])) ++k;
        lead_[l] = k - s;
        if (k == e || e == t_.n) return;
        auto digit_run = [&](std::size_t from) {
            std::size_t d = from;
            while (d < e && is_decimal(t_[d])) ++d;
            return d;
        };
        if (t_.at(k, "PILE GROUP ")) {
            std::size_t d = digit_run(k + 11);
            if (d > k + 11 && d == e) {
                kind_[l] = kGroup;
                digits_[l] = {k + 11, d};
            }
            return;
        }
        std::size_t d = digit_run(k);
        if (d == k) return;
        if (d == e) {
            kind_[l] = kPile;
            return;
        }
        static constexpr std::string_view piles = " : Number of piles in group", rows = " : Number of data rows";
        if (e - d == piles.size() && t_.at(d, piles)) kind_[l] = kPilesCount;
        if (e - d == rows.size() && t_.at(d, rows)) kind_[l] = kRowsCount;
    }

    Text<C> t_;
    std::vector<std::size_t> start_, end_, lead_, fnw_, pile_end_, run_end_;
    std::vector<unsigned char> kind_;
    std::vector<Span> digits_;
};

// Every table match in a text with LF breaks (finditer of the table pattern).
template <class C>
std::vector<typename Lines<C>::Table> tables_v17(const Lines<C>& lines) {
    std::vector<typename Lines<C>::Table> out;
    for (std::size_t p = 0; p < lines.count();) {
        typename Lines<C>::Table tb;
        if (lines.table(p, tb)) {
            p = tb.extra_end != Lines<C>::none ? tb.extra_end : tb.end;
            out.push_back(tb);
        } else {
            ++p;
        }
    }
    return out;
}

struct Section {
    Span name, data;
};

// Every match of the results pattern `^\[(?P<name>.+)\]\n(?P<data>(TABLE)+)^\[END OF (?P=name)\]`
// (MULTILINE) in a text with LF breaks.
//
// `re` tries more tables first and the closing line last, backtracking through
// the optional CPT-name and extra lines of every table: from the line after
// the opening, it takes the first line in the post-order of a depth-first walk
// over table ends (at most two from a line: after the extra lines, then
// without them) that closes the name. Whether a line is reached does not
// depend on the candidate, so that order is worked out once for all of them:
// where both ends of a line lead on, they lead to the same ends, so the walk
// is a chain of lines; from a line p it visits a lone leading extra end A(p),
// then the rest of the chain, then the line continued from, then a trailing
// end B(p). The first closing line for a candidate is thus the nearest A on its
// chain that carries its name, else the farthest B or chain line that does:
// one walk over the chains (a forest) answers every candidate through
// per-name stacks. Lines carry names by hash; an answer is confirmed by its
// text, and a search over lines, which remembers its failures per name, takes
// over where a hash collided or the chains do not hold.
template <class C, class W = NoWork>
std::vector<Section> sections_v17(Text<C> t, W&& work = W{}) {
    Lines<C> lines(t);
    const std::size_t L = lines.count();
    using View = std::basic_string_view<C>;
    work.step(t.n + L);
    work.index(11 * L);  // the per-line tables of Lines and those below

    // candidate names: their ids and hashes
    std::unordered_map<View, std::size_t> ids;
    std::vector<std::uint64_t> id_hash;
    std::vector<std::size_t> candidate(L, npos);  // line -> id of its name
    std::unordered_map<std::uint64_t, std::size_t> last_carrier;  // hash -> line + 1, or 0
    std::vector<bool> lengths;
    for (std::size_t l = 0; l < L; ++l) {
        std::size_t s = lines.start(l), e = lines.end(l);
        if (!lines.terminated(l) || e - s < 3 || t[s] != C('[') || t[e - 1] != C(']')) continue;
        auto [it, fresh] = ids.try_emplace(t.view(s + 1, e - 1), ids.size());
        work.step(e - s);
        if (fresh) {
            std::uint64_t h = 0;
            for (std::size_t k = s + 1; k < e - 1; ++k) h = poly::step(h, t[k]);
            id_hash.push_back(h);
            last_carrier.emplace(h, 0);
            if (lengths.size() <= e - s - 2) lengths.resize(e - s - 1);
            lengths[e - s - 2] = true;
        }
        candidate[l] = it->second;
    }
    std::vector<Section> out;
    if (ids.empty()) return out;

    // the hashes of the candidate names each line carries after "[END OF "
    std::vector<std::size_t> label_start(L + 1, 0);
    std::vector<std::uint64_t> labels;
    for (std::size_t l = 0; l < L; ++l) {
        label_start[l] = labels.size();
        const std::size_t b = lines.start(l) + 8;
        if (!t.at(lines.start(l), "[END OF ")) continue;
        std::uint64_t h = 0;
        for (std::size_t k = b; k < lines.end(l) && k - b < lengths.size(); h = poly::step(h, t[k]), ++k) {
            work.step();
            if (t[k] != C(']') || !lengths[k - b]) continue;
            auto it = last_carrier.find(h);
            if (it == last_carrier.end()) continue;
            it->second = l + 1;
            labels.push_back(h);
        }
    }
    label_start[L] = labels.size();
    work.index(3 * ids.size() + labels.size());
    auto carries = [&](std::size_t l) { return label_start[l] < label_start[l + 1]; };

    auto closes = [&](View name, std::size_t p) {
        std::size_t a = lines.start(p);
        work.step(name.size() + 1);
        return t.at(a, "[END OF ") && t.n - (a + 8) > name.size() &&
               std::memcmp(t.p + a + 8, name.data(), name.size() * sizeof(C)) == 0 && t[a + 8 + name.size()] == C(']');
    };

    // ---- the chains
    struct Kids {
        std::size_t x = npos, e = npos;  // after the extra lines, without them
        bool any() const { return e != npos; }
        bool operator==(const Kids& o) const { return x == o.x && e == o.e; }
    };
    std::vector<Kids> kids(L + 1);
    bool chains = true;
    for (std::size_t p = 0; p < L; ++p) {
        typename Lines<C>::Table tb;
        Kids with_cpt, without;
        if (lines.filled(p) && lines.core(p + 1, tb)) with_cpt = {tb.extra_end, tb.end};
        if (lines.core(p, tb)) without = {tb.extra_end, tb.end};
        if (with_cpt.any() && without.any() && !(with_cpt == without)) chains = false;
        kids[p] = with_cpt.any() ? with_cpt : without;
    }
    std::vector<std::size_t> next(L, npos), lead(L, npos), trail(L, npos);  // the chain, A, B
    for (std::size_t p = 0; p < L && chains; ++p) {
        const Kids& k = kids[p];
        if (!k.any()) continue;
        if (k.x != npos && kids[k.x].any()) {
            if (kids[k.e].any() && !(kids[k.e] == kids[k.x])) chains = false;
            next[p] = k.x;
            trail[p] = k.e;
        } else if (kids[k.e].any()) {
            lead[p] = k.x;
            next[p] = k.e;
        } else {
            lead[p] = k.x;
            trail[p] = k.e;
        }
    }

    // answer[i]: the closing line for the candidate on line i, or npos; unknown
    // where the chains do not hold or a hash collided
    constexpr std::size_t unknown = npos - 1;
    std::vector<std::size_t> answer(L, chains ? npos : unknown);
    if (chains) {
        // the forest of chains, walked from each chain's last line back to its first
        std::vector<std::size_t> first_child(L, npos), sibling(L, npos);
        for (std::size_t p = L; p-- > 0;)
            if (next[p] != npos) {
                sibling[p] = first_child[next[p]];
                first_child[next[p]] = p;
            }
        std::unordered_map<std::uint64_t, std::vector<std::size_t>> nearest, farthest;
        auto push = [&](std::unordered_map<std::uint64_t, std::vector<std::size_t>>& stacks, std::size_t line) {
            if (line == npos) return;
            for (std::size_t k = label_start[line]; k < label_start[line + 1]; ++k) {
                stacks[labels[k]].push_back(line);
                work.step();
            }
        };
        auto pop = [&](std::unordered_map<std::uint64_t, std::vector<std::size_t>>& stacks, std::size_t line) {
            if (line == npos) return;
            for (std::size_t k = label_start[line]; k < label_start[line + 1]; ++k) {
                stacks[labels[k]].pop_back();
                work.step();
            }
        };
        auto answer_for = [&](std::size_t r) {  // the candidate whose data starts at line r
            if (r == 0 || candidate[r - 1] == npos) return;
            const std::size_t id = candidate[r - 1];
            const View name = t.view(lines.start(r - 1) + 1, lines.end(r - 1) - 1);
            std::size_t found = npos;
            auto a = nearest.find(id_hash[id]);
            if (a != nearest.end() && !a->second.empty()) {
                found = a->second.back();
            } else {
                auto b = farthest.find(id_hash[id]);
                if (b != farthest.end() && !b->second.empty()) found = b->second.front();
            }
            answer[r - 1] = found == npos || closes(name, found) ? found : unknown;
        };
        std::vector<std::pair<std::size_t, bool>> walk;  // (line, entered)
        for (std::size_t root = 0; root < L; ++root) {
            if (next[root] != npos || !kids[root].any()) continue;
            walk.push_back({root, false});
            while (!walk.empty()) {
                work.step();
                auto [p, entered] = walk.back();
                if (entered) {
                    walk.pop_back();
                    pop(farthest, p);
                    pop(farthest, trail[p]);
                    pop(nearest, lead[p]);
                    continue;
                }
                walk.back().second = true;
                push(nearest, lead[p]);
                push(farthest, trail[p]);
                answer_for(p);  // p opens the data: not a closing line itself
                push(farthest, p);
                for (std::size_t c = first_child[p]; c != npos; c = sibling[c]) walk.push_back({c, false});
            }
        }
    }

    // the search over lines, for what the chains leave unknown
    std::vector<std::size_t> failed(L, npos);
    std::unordered_set<std::uint64_t> failed_aside;
    auto aside_key = [&](std::size_t id, std::size_t p) { return std::uint64_t(id) * (std::uint64_t(L) + 1) + p; };
    auto has_failed = [&](std::size_t id, std::size_t p) {
        return failed[p] == id || (failed[p] != npos && failed_aside.count(aside_key(id, p)));
    };
    auto set_failed = [&](std::size_t id, std::size_t p) {
        if (failed[p] == npos)
            failed[p] = id;
        else if (failed[p] != id)
            failed_aside.insert(aside_key(id, p));
        work.index(1);
    };
    struct Frame {
        std::size_t p;
        int next, count;
        std::size_t ends[4];
    };
    std::vector<Frame> stack;
    auto search = [&](std::size_t i) {
        const std::size_t id = candidate[i];
        if (last_carrier.find(id_hash[id])->second <= i + 1) return npos;  // no later line carries the name
        const View name = t.view(lines.start(i) + 1, lines.end(i) - 1);
        stack.clear();
        auto push = [&](std::size_t p) {
            Frame f{p, 0, 0, {}};
            f.count = lines.ends(p, f.ends);
            stack.push_back(f);
        };
        push(i + 1);  // at least one table: no closing line is tried here
        while (!stack.empty()) {
            work.step();
            Frame& f = stack.back();
            if (f.next < f.count) {
                std::size_t child = f.ends[f.next++];
                if (!has_failed(id, child)) push(child);
                continue;
            }
            if (stack.size() == 1) break;  // the root is no closing line; its failure proves nothing of it
            if (carries(f.p) && closes(name, f.p)) return f.p;
            set_failed(id, f.p);
            stack.pop_back();
        }
        return npos;
    };

    for (std::size_t i = 0; i < L;) {
        work.step();
        if (candidate[i] == npos) {
            ++i;
            continue;
        }
        const std::size_t found = answer[i] == unknown ? search(i) : answer[i];
        if (found == npos) {
            ++i;
            continue;
        }
        std::size_t s = lines.start(i), e = lines.end(i);
        out.push_back({{s + 1, e - 1}, {lines.start(i + 1), lines.start(found)}});
        i = found + 1;  // the match ends inside the closing line
    }
    return out;
}

// ------------------------------------------------------------ splitting

// str.splitlines() of t[b:e]: calls f(begin, end) for each line
template <class C, class F>
void split_lines(Text<C> t, std::size_t b, std::size_t e, F f) {
    std::size_t s = b;
    for (std::size_t i = b; i < e; ++i) {
        if (!is_linebreak(t[i])) continue;
        f(s, i);
        if (t[i] == C('\r') && i + 1 < e && t[i + 1] == C('\n')) ++i;
        s = i + 1;
    }
    if (s < e) f(s, e);
}

// str.split() of t[b:e]
template <class C, class F>
void split_words(Text<C> t, std::size_t b, std::size_t e, F f) {
    std::size_t i = b;
    while (true) {
        while (i < e && is_space(t[i])) ++i;
        if (i >= e) return;
        std::size_t s = i;
        while (i < e && !is_space(t[i])) ++i;
        f(s, i);
    }
}

// shlex.split(t[b:e], posix=False): white space is " \t\r\n"; a token that
// starts with a quote runs to the same quote and keeps both; any other token
// runs to white space, quotes included. Returns false on an unclosed quote.
template <class C, class F>
bool split_shlex(Text<C> t, std::size_t b, std::size_t e, F f) {
    auto ws = [](C c) { return c == C(' ') || c == C('\t') || c == C('\r') || c == C('\n'); };
    std::size_t i = b;
    while (true) {
        while (i < e && ws(t[i])) ++i;
        if (i >= e) return true;
        std::size_t s = i;
        C c = t[i];
        if (c == C('"') || c == C('\'')) {
            std::size_t k = i + 1;
            while (k < e && t[k] != c) ++k;
            if (k >= e) return false;
            i = k + 1;
        } else {
            while (i < e && !ws(t[i])) ++i;
        }
        f(s, i);
    }
}

}  // namespace palora::scan
