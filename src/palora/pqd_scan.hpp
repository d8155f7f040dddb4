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
#include <optional>
#include <random>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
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

// hashes of every prefix of a text, for the hash of any span in O(log length)
template <class C>
class Prefixes {
public:
    explicit Prefixes(Text<C> t) : h_(t.n + 1, 0) {
        for (std::size_t i = 0; i < t.n; ++i) h_[i + 1] = step(h_[i], t[i]);
    }
    // the hash of [b, b + len), given scale = base^len
    std::uint64_t span(std::size_t b, std::size_t len, std::uint64_t scale) const {
        return sub(h_[b + len], mul(h_[b], scale));
    }

private:
    std::vector<std::uint64_t> h_;
};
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

// ------------------------------------------------------------ v19 tables

struct TableV19 {
    Span name, columns, data;
};

// Every match of the table pattern (DOTALL, lazy name, columns and data,
// back-reference to the name), on a text with LF breaks only.
//
// At a candidate '[' at i, the lazy name can only end at an anchor
// "]\n[TABLE]\n[COLUMN INDICATION]\n"; if the first such anchor h1 after i
// admits no match, no later one does (a closing that fits a longer name also
// fits the shorter), and for a fixed name the first column and data endings
// are the ones taken. So a candidate is decided by h1, the first column
// ending after it, and the first closing "...[END OF <name>]\n" after that.
//
// Closings are found through an index, never by walking the closings after a
// candidate: by their text up to the first "]\n" (the "natural name", which a
// match's name must share), and where the name holds "]\n" itself, by the
// hash of their text over the name's length, built once per length. The data
// start only grows from candidate to candidate, so closings before it are
// left out of an index for good.
template <class C>
std::vector<TableV19> tables_v19(Text<C> t) {
    static constexpr std::string_view kHead = "[TABLE]\n[COLUMN INDICATION]\n";  // after "]\n"
    static constexpr std::string_view kCols = "\n[END OF COLUMN INDICATION]\n[DATA]\n";
    static constexpr std::string_view kEnd = "\n[END OF DATA]\n[END OF TABLE]\n[END OF ";
    static constexpr std::size_t kHeadLen = 2 + kHead.size();

    std::vector<std::size_t> heads, cols, ends, rb;  // rb: every "]\n"
    for (std::size_t k = t.find(0, C('\n')); k != npos; k = t.find(k + 1, C('\n'))) {
        if (k > 0 && t[k - 1] == C(']')) {
            rb.push_back(k - 1);
            if (t.at(k + 1, kHead)) heads.push_back(k - 1);
        }
        if (t.at(k, kCols)) cols.push_back(k);
        if (t.at(k, kEnd)) ends.push_back(k);
    }
    std::vector<TableV19> out;
    if (heads.empty() || cols.empty() || ends.empty()) return out;

    auto first_at_or_after = [](const std::vector<std::size_t>& v, std::size_t x) {
        auto it = std::lower_bound(v.begin(), v.end(), x);
        return it == v.end() ? npos : *it;
    };
    struct Closings {
        std::vector<std::size_t> ends;
        bool seconds_known = false;
        std::unordered_set<std::uint64_t> seconds;  // hashes of the line after the natural name
        std::unordered_map<std::size_t, std::unordered_map<std::uint64_t, std::vector<std::size_t>>> by_length;
    };
    std::unordered_map<std::basic_string_view<C>, Closings> closings;
    std::vector<bool> lengths;
    for (std::size_t e : ends) {
        std::size_t a = e + kEnd.size(), f = first_at_or_after(rb, a);
        if (f == npos) continue;
        closings[t.view(a, f)].ends.push_back(e);
        if (lengths.size() <= f - a) lengths.resize(f - a + 1);
        lengths[f - a] = true;
    }
    std::optional<poly::Prefixes<C>> hashes;  // only for names that hold "]\n"

    // the first closing at or after ds for the name [i + 1, h), or npos
    auto closing = [&](std::size_t i, std::size_t f, std::size_t h, std::size_t ds) -> std::size_t {
        std::size_t natural = f - (i + 1), len = h - i + 1;  // len: the name and its "]\n"
        if (natural >= lengths.size() || !lengths[natural]) return npos;
        auto it = closings.find(t.view(i + 1, f));
        if (it == closings.end()) return npos;
        Closings& group = it->second;
        if (f == h) return first_at_or_after(group.ends, ds);  // the name is its natural part
        if (!hashes) hashes.emplace(t);
        // the text from f + 2 to the next "]\n" must match first: openings nested in one name
        // (all "[A]\n[A]\n...") fail here at once against closings that go on otherwise
        auto second = [&](std::size_t b) {
            std::size_t g = first_at_or_after(rb, b);
            return g == npos ? npos : g + 2 - b;
        };
        if (!group.seconds_known) {
            group.seconds_known = true;
            for (auto e = std::lower_bound(group.ends.begin(), group.ends.end(), ds); e != group.ends.end(); ++e) {
                std::size_t b = first_at_or_after(rb, *e + kEnd.size()) + 2, n2 = second(b);
                if (n2 != npos) group.seconds.insert(hashes->span(b, n2, poly::power(poly::base(), n2)));
            }
        }
        const std::size_t n2 = second(f + 2);  // h is a "]\n" after f + 2
        if (!group.seconds.count(hashes->span(f + 2, n2, poly::power(poly::base(), n2)))) return npos;
        const std::uint64_t scale = poly::power(poly::base(), len);
        auto [index, fresh] = group.by_length.try_emplace(len);
        if (fresh) {
            for (auto e = std::lower_bound(group.ends.begin(), group.ends.end(), ds); e != group.ends.end(); ++e) {
                std::size_t a = *e + kEnd.size();
                if (t.n - a >= len) index->second[hashes->span(a, len, scale)].push_back(*e);
            }
        }
        auto same = index->second.find(hashes->span(i + 1, len, scale));
        if (same == index->second.end()) return npos;
        const auto& list = same->second;
        for (auto e = std::lower_bound(list.begin(), list.end(), ds); e != list.end(); ++e)
            if (std::memcmp(t.p + *e + kEnd.size(), t.p + i + 1, len * sizeof(C)) == 0) return *e;
        return npos;
    };

    std::size_t pos = 0;
    while (true) {
        std::size_t i = t.find(pos, C('['));
        if (i == npos) break;
        std::size_t h = first_at_or_after(heads, i + 1);
        if (h == npos) break;
        std::size_t cs = h + kHeadLen, c = first_at_or_after(cols, cs);
        if (c == npos) break;
        std::size_t ds = c + kCols.size();
        std::size_t f = first_at_or_after(rb, i + 1);  // f <= h
        std::size_t e = closing(i, f, h, ds);
        if (e == npos) {
            pos = i + 1;
            continue;
        }
        out.push_back({{i + 1, h}, {cs, c}, {ds, e}});
        pos = e + kEnd.size() + (h - i + 1);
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
template <class C>
std::vector<Section> sections_v17(Text<C> t) {
    Lines<C> lines(t);
    const std::size_t L = lines.count();
    using View = std::basic_string_view<C>;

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
            if (t[k] != C(']') || !lengths[k - b]) continue;
            auto it = last_carrier.find(h);
            if (it == last_carrier.end()) continue;
            it->second = l + 1;
            labels.push_back(h);
        }
    }
    label_start[L] = labels.size();
    auto carries = [&](std::size_t l) { return label_start[l] < label_start[l + 1]; };

    auto closes = [&](View name, std::size_t p) {
        std::size_t a = lines.start(p);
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
            for (std::size_t k = label_start[line]; k < label_start[line + 1]; ++k) stacks[labels[k]].push_back(line);
        };
        auto pop = [&](std::unordered_map<std::uint64_t, std::vector<std::size_t>>& stacks, std::size_t line) {
            if (line == npos) return;
            for (std::size_t k = label_start[line]; k < label_start[line + 1]; ++k) stacks[labels[k]].pop_back();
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
