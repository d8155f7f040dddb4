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

#include "scan_tools.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace palora::scan {

template <class C>
inline bool is_space(C c) {
    return Py_UNICODE_ISSPACE(cp(c));
}
template <class C>
inline bool is_decimal(C c) {
    const Py_UCS4 x = cp(c);
    return x < 128 ? x - '0' < 10 : Py_UNICODE_ISDECIMAL(x);
}
template <class C>
inline bool is_linebreak(C c) {
    return Py_UNICODE_ISLINEBREAK(cp(c));
}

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
// order, built only once some name of three tokens or more agrees with a
// closing on the first two (closings are grouped by those too, which settles
// names of two tokens). The data start only grows from candidate to
// candidate, so closings before it leave the groups for good. Names are
// compared by hash; a match is confirmed by its text.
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
    std::vector<Closings> groups;
    std::vector<std::uint64_t> group_hash;
    HashSlots closings;  // group by hash
    auto group_of = [&](std::uint32_t g) { return group_hash[g]; };
    std::vector<std::pair<std::uint32_t, std::size_t>> refs;  // every closing in text order: group, index
    std::vector<bool> lengths;
    // the closings again by their natural name and the token after it: a name that goes on
    // past its natural part needs the suffix order only where some closing goes on alike
    struct Pair {
        std::vector<std::size_t> ends;
        std::size_t gone = 0;
    };
    std::vector<Pair> pair_list;
    std::vector<std::uint64_t> pair_key;
    HashSlots pairs;
    auto pair_of = [](std::uint64_t natural, std::uint64_t token) {
        return poly::add(poly::mul(natural, poly::mixer()), token);
    };
    struct TokenHash {
        std::size_t j = npos;
        std::uint64_t hash = 0;
    } last_token;
    auto token_hash = [&](std::size_t j) {  // of the token that ends at rb[j], j >= 1
        if (last_token.j != j) {
            last_token = {j, 0};
            for (std::size_t k = rb[j - 1] + 2; k < rb[j]; ++k) last_token.hash = poly::step(last_token.hash, t[k]);
            work.step(rb[j] - rb[j - 1]);
        }
        return last_token.hash;
    };
    {
        std::size_t r = 0;
        for (std::size_t e : ends) {
            const std::size_t a = e + kEnd.size();
            while (r < rb.size() && rb[r] < a) ++r;
            if (r == rb.size()) break;
            std::uint64_t h = 0;
            for (std::size_t k = a; k < rb[r]; ++k) h = poly::step(h, t[k]);
            work.step(rb[r] - a + 1);
            const auto fresh = std::uint32_t(groups.size());
            const std::uint32_t g = closings.find_or_add(
                h, fresh, [&](std::uint32_t x) { return group_hash[x] == h; }, group_of, work);
            if (g == fresh) {
                groups.emplace_back();
                group_hash.push_back(h);
            }
            Closings& group = groups[g];
            refs.push_back({g, group.ends.size()});
            group.ends.push_back(e);
            group.after.push_back(r + 1);
            if (r + 1 < rb.size()) {
                const std::uint64_t key = pair_of(h, token_hash(r + 1));
                const auto fresh_pair = std::uint32_t(pair_list.size());
                pair_key.push_back(key);
                const std::uint32_t pk = pairs.find_or_add(
                    key, fresh_pair, [&](std::uint32_t x) { return pair_key[x] == key; },
                    [&](std::uint32_t x) { return pair_key[x]; }, work);
                if (pk == fresh_pair)
                    pair_list.emplace_back();
                else
                    pair_key.pop_back();
                pair_list[pk].ends.push_back(e);
            }
            if (lengths.size() <= rb[r] - a) lengths.resize(rb[r] - a + 1);
            lengths[rb[r] - a] = true;
        }
        work.step(rb.size());
        work.index(4 * refs.size() + lengths.size() / 64 + closings.capacity() + 3 * groups.size() + pairs.capacity() +
                   4 * pair_list.size());
    }

    std::optional<TokenSuffixes> order;  // only for names that agree with a closing on two tokens
    auto build = [&] {
        order.emplace(t, rb, work);
        std::vector<std::uint32_t> by_rank(rb.size() + 1, ~std::uint32_t(0));
        for (std::size_t c = 0; c < refs.size(); ++c)
            by_rank[order->rank(groups[refs[c].first].after[refs[c].second])] = std::uint32_t(c);
        for (Closings& group : groups) group.slot.resize(group.ends.size());
        for (std::size_t r = 0; r < by_rank.size(); ++r) {
            if (by_rank[r] == ~std::uint32_t(0)) continue;
            auto [g, k] = refs[by_rank[r]];
            groups[g].slot[k] = std::uint32_t(groups[g].ranks.size());
            groups[g].ranks.push_back(std::uint32_t(r));
        }
        for (Closings& group : groups) {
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
        const std::uint64_t nh = natural_hash(i + 1, f);
        const std::uint32_t k = closings.find(
            nh, [&](std::uint32_t x) { return group_hash[x] == nh; }, work);
        if (k == HashSlots::absent) return npos;
        Closings& group = groups[k];
        drop(group, ds);
        if (group.gone == group.ends.size()) return npos;
        if (jf == jh) return group.ends[group.gone];  // the name is its natural part
        // it goes on past that: some closing of the group must go on with the same token
        const std::uint64_t key = pair_of(nh, token_hash(jf + 1));
        const std::uint32_t pk = pairs.find(
            key, [&](std::uint32_t x) { return pair_key[x] == key; }, work);
        if (pk == HashSlots::absent) return npos;
        Pair& pair = pair_list[pk];
        for (; pair.gone < pair.ends.size() && pair.ends[pair.gone] < ds; ++pair.gone) work.step();
        if (pair.gone == pair.ends.size()) return npos;
        if (jh == jf + 1) return pair.ends[pair.gone];  // the name is those two tokens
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

// Lines and positions are kept in 32 bits; a longer text is refused.
constexpr std::size_t kMaxLinesText = std::size_t(~std::uint32_t(0)) - 3;

// The lines of a text with LF breaks, with what the tension patterns ask of
// them precomputed, so that every step of the table pattern costs O(1): a
// position and a byte a line, a few bits for the runs the pattern skips, and
// the end of a run of pile lines for each line that counts the piles.
template <class C>
class Lines {
public:
    enum Kind : unsigned char { kNone, kGroup, kPilesCount, kRowsCount, kPile };
    static constexpr std::size_t none = npos;

    explicit Lines(Text<C> t) : t_(t) {
        if (t.n > kMaxLinesText) throw std::bad_alloc();
        const std::size_t L = count_breaks(t) + 1;
        start_.resize(L + 1);
        start_[0] = 0;
        std::uint32_t* next = start_.data() + 1;
        each_break(t, [&](std::size_t k) { *next++ = std::uint32_t(k + 1); });
        start_[L] = std::uint32_t(t.n + 1);
        kind_.assign(L, kNone);
        nonblank_ = LineSet(L);
        filled_ = LineSet(L);
        piles_counts_ = LineSet(L);
        bracketed_ = LineSet(L);
        groups_ = LineSet(L);
        for (std::size_t l = 0; l < L; ++l) classify(l);
        nonblank_.finish();
        filled_.finish(true);
        piles_counts_.finish();
        bracketed_.finish();
        groups_.finish();
        pile_end_.reserve(piles_counts_.count());
        for (std::size_t np = piles_counts_.next(0); np != npos; np = piles_counts_.next(np + 1)) {
            std::size_t a = np + 1;
            for (std::size_t x; (x = after_space(a, kPile)) != none;) a = x + 1;
            pile_end_.push_back(std::uint32_t(a));
        }
    }

    std::size_t count() const { return start_.size() - 1; }
    std::size_t start(std::size_t l) const { return start_[l]; }
    std::size_t end(std::size_t l) const { return start_[l + 1] - 1; }
    Span line(std::size_t l) const { return {start(l), end(l)}; }
    // the number of a pile-group line
    Span digits(std::size_t l) const {
        std::size_t k = start(l);
        while (is_space(t_[k])) ++k;
        return {k + 11, end(l)};
    }
    bool terminated(std::size_t l) const { return l + 1 < count(); }
    // the first line from l on that is `^(.+)\n`, or npos
    std::size_t next_filled(std::size_t l) const { return filled_.next(l); }
    // the first pile-group line from l on, or npos
    std::size_t next_group(std::size_t l) const { return groups_.next(l); }
    // a line of more than white space
    bool nonblank(std::size_t l) const { return nonblank_.has(l); }
    // the first line from l on that starts with '[', or npos
    std::size_t next_bracketed(std::size_t l) const { return bracketed_.next(l); }
    // `^(.+)\n`
    bool filled(std::size_t l) const { return terminated(l) && start_[l] + 1 < start_[l + 1]; }
    // `^\n`
    bool empty(std::size_t l) const { return terminated(l) && start_[l] + 1 == start_[l + 1]; }
    // `^\s+` then a line of kind k: its index, or none. White space may span
    // lines; only its longest run can be followed by a digit or a letter.
    std::size_t after_space(std::size_t l, Kind k) const {
        std::size_t f = nonblank_.next(l);
        if (f == npos || (f == l && (kind_[l] & kLeadless))) return none;
        return (kind_[f] & kKindBits) == k ? f : none;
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
        // only the longest run of pile lines can be followed
        std::size_t a = np + 1, b = pile_end_[piles_counts_.rank(np)];
        std::size_t nd = after_space(b, kRowsCount);
        if (nd == none || !filled(nd + 1)) return false;
        std::size_t fb = nd + 2, r = filled_.next_absent(fb);  // likewise the longest run of data rows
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
    static constexpr unsigned char kKindBits = 7, kLeadless = 8;

    void classify(std::size_t l) {
        const std::size_t s = start(l), e = end(l);
        std::size_t k = s;
        while (k < e && is_space(t_[k])) ++k;
        if (s < e && e < t_.n) filled_.add(l);
        if (k == e) return;
        nonblank_.add(l);
        if (k == s) {
            kind_[l] = kLeadless;
            if (t_[s] == C('[')) bracketed_.add(l);
        }
        if (e == t_.n) return;
        auto digit_run = [&](std::size_t from) {
            std::size_t d = from;
            while (d < e && is_decimal(t_[d])) ++d;
            return d;
        };
        Kind kind = kNone;
        if (t_.at(k, "PILE GROUP ")) {
            std::size_t d = digit_run(k + 11);
            if (d > k + 11 && d == e) kind = kGroup;
        } else if (std::size_t d = digit_run(k); d == e) {
            kind = d > k ? kPile : kNone;
        } else if (d > k) {
            static constexpr std::string_view piles = " : Number of piles in group", rows = " : Number of data rows";
            if (e - d == piles.size() && t_.at(d, piles)) kind = kPilesCount;
            if (e - d == rows.size() && t_.at(d, rows)) kind = kRowsCount;
        }
        kind_[l] |= kind;
        if (kind == kPilesCount) piles_counts_.add(l);
        if (kind == kGroup) groups_.add(l);
    }

    Text<C> t_;
    std::vector<std::uint32_t> start_;        // and the end of the text + 1
    std::vector<unsigned char> kind_;         // the kind, and whether the line starts with no white space
    LineSet nonblank_, filled_, piles_counts_, bracketed_, groups_;
    std::vector<std::uint32_t> pile_end_;     // by the rank of the piles-count line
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
    using View = std::basic_string_view<C>;
    using U = std::uint32_t;
    constexpr U no = ~U(0), unknown = no - 1;  // lines stay below both
    std::vector<Section> out;
    work.step(t.n);
    {
        std::size_t k = t.find(0, C('['));  // a closing line, or nothing can close
        for (; k != npos && !((k == 0 || t[k - 1] == C('\n')) && t.at(k, "[END OF ")); k = t.find(k + 1, C('[')))
            work.step();
        if (k == npos) return out;
    }

    const Lines<C> lines(t);
    const std::size_t L = lines.count();
    work.step(t.n + L);
    work.index(2 * L);
    auto name_of = [&](std::size_t l) { return t.view(lines.start(l) + 1, lines.end(l) - 1); };

    // candidate names by their hash, confirmed by their text; names of equal
    // hash share a class, which is what lines carry
    LineSet candidates(L);
    std::vector<U> cand;      // the id of each candidate's name, in line order
    std::vector<U> rep, cls;  // by id: a line of the name, the first id of its hash
    std::vector<std::uint64_t> id_hash;
    HashSlots names;
    auto hash_of = [&](U id) { return id_hash[id]; };
    auto same_hash = [&](std::uint64_t h) { return [&id_hash, h](U id) { return id_hash[id] == h; }; };
    std::vector<bool> lengths;
    for (std::size_t l = lines.next_bracketed(0); l != npos; l = lines.next_bracketed(l + 1)) {
        const std::size_t s = lines.start(l), e = lines.end(l);
        if (!lines.terminated(l) || e - s < 3 || t[e - 1] != C(']')) continue;
        const View name = t.view(s + 1, e - 1);
        std::uint64_t h = 0;
        for (C c : name) h = poly::step(h, c);
        work.step(e - s);
        const auto fresh = U(rep.size());
        rep.push_back(U(l));
        id_hash.push_back(h);
        auto same_text = [&](U id) {
            if (id_hash[id] != h || id == fresh) return id == fresh;
            work.step(name.size());
            return name_of(rep[id]) == name;
        };
        const U id = names.find_or_add(h, fresh, same_text, hash_of, work);
        if (id == fresh) {
            cls.push_back(names.find(h, same_hash(h), work));
            if (lengths.size() <= name.size()) lengths.resize(name.size() + 1);
            lengths[name.size()] = true;
        } else {
            rep.pop_back();
            id_hash.pop_back();
        }
        candidates.add(l);
        cand.push_back(id);
    }
    candidates.finish();
    if (cand.empty()) return out;
    const std::size_t N = rep.size();

    // the classes of the candidate names each line carries after "[END OF "
    LineSet closings(L);
    std::vector<U> label_start, labels, last_carrier(N, 0);  // last_carrier: by class, line + 1
    for (std::size_t l = lines.next_bracketed(0); l != npos; l = lines.next_bracketed(l + 1)) {
        const std::size_t b = lines.start(l) + 8;
        if (!t.at(lines.start(l), "[END OF ")) continue;
        closings.add(l);
        label_start.push_back(U(labels.size()));
        std::uint64_t h = 0;
        for (std::size_t k = b; k < lines.end(l) && k - b < lengths.size(); h = poly::step(h, t[k]), ++k) {
            work.step();
            if (t[k] != C(']') || !lengths[k - b]) continue;
            const U id = names.find(h, same_hash(h), work);
            if (id == HashSlots::absent) continue;
            last_carrier[cls[id]] = U(l + 1);
            labels.push_back(cls[id]);
        }
    }
    closings.finish();
    label_start.push_back(U(labels.size()));
    work.index(cand.size() + 6 * N + names.capacity() + label_start.size() + labels.size());
    auto labels_of = [&](std::size_t l) -> std::pair<std::size_t, std::size_t> {
        if (!closings.has(l)) return {0, 0};
        const std::size_t r = closings.rank(l);
        return {label_start[r], label_start[r + 1]};
    };
    auto carries = [&](std::size_t l) {
        auto [a, b] = labels_of(l);
        return a < b;
    };
    {
        bool any = false;  // a candidate with a carrier after it
        for (std::size_t l = candidates.next(0), r = 0; l != npos && !any; l = candidates.next(l + 1), ++r)
            any = last_carrier[cls[cand[r]]] > l + 1;
        work.step(cand.size());
        if (!any) return out;
    }

    auto closes = [&](View name, std::size_t p) {
        std::size_t a = lines.start(p);
        work.step(name.size() + 1);
        return t.at(a, "[END OF ") && t.n - (a + 8) > name.size() &&
               std::memcmp(t.p + a + 8, name.data(), name.size() * sizeof(C)) == 0 && t[a + 8 + name.size()] == C(']');
    };

    // ---- the chains, over the lines that start a table
    struct Kids {
        U x = no, e = no;  // after the extra lines, without them
        bool any() const { return e != no; }
        bool operator==(const Kids& o) const { return x == o.x && e == o.e; }
    };
    LineSet starts(L), ends(L);
    std::vector<Kids> kids;  // by the rank of the start
    bool chains = true;
    auto core_kids = [&](std::size_t l) {  // the ends of the table pattern from pile-type line l
        typename Lines<C>::Table tb;
        if (!lines.core(l, tb)) return Kids{};
        Kids k{tb.extra_end == npos ? no : U(tb.extra_end), U(tb.end)};
        if (k.x != no) ends.add(k.x);
        ends.add(k.e);
        return k;
    };
    std::size_t after_p = npos;  // core_kids(after_p) is `after`: each line's is needed twice
    Kids after;
    // a table's pile-type line is the last line of more than white space before its group
    // line, or one of the blank lines between them; its CPT line the line before
    for (std::size_t g = lines.next_group(0), done = 0; g != npos; done = g, g = lines.next_group(g + 1)) {
        std::size_t q = g;  // the first of the blank lines before g
        while (q > done && !lines.nonblank(q - 1)) --q;
        work.step(g - q + 1);
        for (std::size_t p = std::max(done, q < 2 ? 0 : q - 2); p < g; ++p) {
            if (!lines.filled(p)) continue;
            Kids with_cpt, without = p == after_p ? after : core_kids(p);
            after_p = p + 1;
            after = with_cpt = core_kids(p + 1);
            if (with_cpt.any() && without.any() && !(with_cpt == without)) chains = false;
            if (with_cpt.any() || without.any()) {
                starts.add(p);
                kids.push_back(with_cpt.any() ? with_cpt : without);
            }
        }
    }
    starts.finish();
    ends.finish();
    work.step(L);
    const std::size_t S = kids.size();
    auto kids_at = [&](std::size_t l) { return starts.has(l) ? kids[starts.rank(l)] : Kids{}; };
    std::vector<U> next(S, no), lead(S, no), trail(S, no);  // by start: the chain, A, B (lines)
    for (std::size_t p = starts.next(0), r = 0; p != npos && chains; p = starts.next(p + 1), ++r) {
        const Kids k = kids[r], kx = k.x != no ? kids_at(k.x) : Kids{}, ke = kids_at(k.e);
        if (kx.any()) {
            if (ke.any() && !(ke == kx)) chains = false;
            next[r] = k.x;
            trail[r] = k.e;
        } else if (ke.any()) {
            lead[r] = k.x;
            next[r] = k.e;
        } else {
            lead[r] = k.x;
            trail[r] = k.e;
        }
    }
    work.step(S);
    work.index(5 * S + ends.entries() + starts.entries());

    // answer: the closing line for each candidate, or no; unknown where the
    // chains do not hold or a hash collided
    std::vector<U> answer(cand.size(), chains ? no : unknown);
    if (chains) {
        // the forest of chains, walked from each chain's last line back to its first
        std::vector<U> first_child(S, no), sibling(S, no);  // lines
        {
            // the lines of the starts, from the last: sibling lists in line order
            std::vector<U> line_of;
            line_of.reserve(S);
            for (std::size_t l = starts.next(0); l != npos; l = starts.next(l + 1)) line_of.push_back(U(l));
            for (std::size_t r = S; r-- > 0;)
                if (next[r] != no) {
                    const std::size_t q = starts.rank(next[r]);
                    sibling[r] = first_child[q];
                    first_child[q] = line_of[r];
                }
        }
        // per class: the entries of the nearest-A stacks (a pool: pushed and
        // popped in walk order), and the bottom of the farthest stacks
        struct Entry {
            U line, below;
        };
        std::vector<Entry> near;
        std::vector<U> near_top(N, no), far_count(N, 0), far_bottom(N, no);
        auto push_near = [&](U line) {
            if (line == no) return;
            auto [a, b] = labels_of(line);
            for (std::size_t k = a; k < b; ++k) {
                near.push_back({line, near_top[labels[k]]});
                near_top[labels[k]] = U(near.size() - 1);
                work.step();
            }
        };
        auto pop_near = [&](U line) {
            if (line == no) return;
            auto [a, b] = labels_of(line);
            for (std::size_t k = b; k-- > a;) {
                near_top[labels[k]] = near.back().below;
                near.pop_back();
                work.step();
            }
        };
        auto push_far = [&](U line) {
            if (line == no) return;
            auto [a, b] = labels_of(line);
            for (std::size_t k = a; k < b; ++k) {
                if (far_count[labels[k]]++ == 0) far_bottom[labels[k]] = line;
                work.step();
            }
        };
        auto pop_far = [&](U line) {
            if (line == no) return;
            auto [a, b] = labels_of(line);
            for (std::size_t k = a; k < b; ++k) {
                --far_count[labels[k]];
                work.step();
            }
        };
        auto answer_for = [&](std::size_t r) {  // the candidate whose data starts at line r
            if (r == 0 || !candidates.has(r - 1)) return;
            const std::size_t c = candidates.rank(r - 1), k = cls[cand[c]];
            const U found = near_top[k] != no ? near[near_top[k]].line : far_count[k] ? far_bottom[k] : no;
            answer[c] = found == no || closes(name_of(r - 1), found) ? found : unknown;
        };
        struct Visit {
            U line;
            bool entered;
        };
        std::vector<Visit> walk;
        for (std::size_t root = starts.next(0), r = 0; root != npos; root = starts.next(root + 1), ++r) {
            if (next[r] != no) continue;
            walk.push_back({U(root), false});
            while (!walk.empty()) {
                work.step();
                auto [p, entered] = walk.back();
                const std::size_t q = starts.rank(p);
                if (entered) {
                    walk.pop_back();
                    pop_far(p);
                    pop_far(trail[q]);
                    pop_near(lead[q]);
                    continue;
                }
                walk.back().entered = true;
                push_near(lead[q]);
                push_far(trail[q]);
                answer_for(p);  // p opens the data: not a closing line itself
                push_far(p);
                for (U c = first_child[q]; c != no; c = sibling[starts.rank(c)]) walk.push_back({c, false});
            }
        }
    }

    // the search over lines, for what the chains leave unknown; failures are
    // kept by end line, a second name failing at a line aside
    std::vector<U> failed(ends.count(), no);
    HashSlots failed_aside;
    std::vector<std::uint64_t> aside_keys;
    auto aside_hash = [&](std::uint64_t key) { return rt::siphash13(&key, sizeof key); };
    auto aside_key = [&](std::size_t id, std::size_t p) { return std::uint64_t(id) * (std::uint64_t(L) + 1) + p; };
    auto has_failed = [&](std::size_t id, std::size_t p) {
        const U f = failed[ends.rank(p)];
        if (f == id) return true;
        if (f == no) return false;
        const std::uint64_t key = aside_key(id, p);
        return failed_aside.find(
                   aside_hash(key), [&](U x) { return aside_keys[x] == key; }, work) != HashSlots::absent;
    };
    auto set_failed = [&](std::size_t id, std::size_t p) {
        U& f = failed[ends.rank(p)];
        if (f == no) {
            f = U(id);
        } else if (f != id) {
            const std::uint64_t key = aside_key(id, p);
            failed_aside.find_or_add(
                aside_hash(key), U(aside_keys.size()), [&](U x) { return aside_keys[x] == key; },
                [&](U x) { return aside_hash(aside_keys[x]); }, work);
            aside_keys.push_back(key);
            work.index(3);
        }
    };
    struct Frame {
        std::size_t p;
        int next, count;
        std::size_t ends[4];
    };
    std::vector<Frame> stack;
    auto search = [&](std::size_t i, std::size_t id) {
        if (last_carrier[cls[id]] <= i + 1) return npos;  // no later line carries the name
        const View name = name_of(i);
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

    for (std::size_t i = candidates.next(0); i != npos;) {
        work.step();
        const std::size_t c = candidates.rank(i);
        const std::size_t found = answer[c] == unknown ? search(i, cand[c]) : answer[c] == no ? npos : answer[c];
        if (found == npos) {
            i = candidates.next(i + 1);
            continue;
        }
        std::size_t s = lines.start(i), e = lines.end(i);
        out.push_back({{s + 1, e - 1}, {lines.start(i + 1), lines.start(found)}});
        i = candidates.next(found + 1);  // the match ends inside the closing line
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
