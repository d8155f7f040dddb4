// Face colour words numbered by first appearance. The words come from the
// file, so whoever writes it picks the keys: the table hashes them under the
// process's seed, and no set of words can share a bucket on purpose.
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "seeded_hash.hpp"

namespace dynamo {

using ColorTable = std::unordered_map<std::uint32_t, std::uint32_t, rt::SeededHash>;

// ids[f] = the number of face f's colour (the 4 bytes at rows + 4f, read as
// one word); `words` receives each distinct word once, in order of first
// appearance. `looked_up(table, word)` follows every lookup of the table (the
// test-only probe counts the chain each one walks); runs of one colour take
// no lookup.
template <class LookedUp>
void number_colors(const unsigned char* rows, std::size_t faces, std::uint32_t* ids, std::vector<std::uint32_t>& words,
                   LookedUp&& looked_up) {
    ColorTable known;
    std::uint32_t last_word = 0, last_id = 0;
    for (std::size_t f = 0; f < faces; ++f) {
        std::uint32_t word;
        std::memcpy(&word, rows + 4 * f, 4);
        if (f == 0 || word != last_word) {
            auto [it, added] = known.try_emplace(word, static_cast<std::uint32_t>(words.size()));
            if (added) words.push_back(word);
            looked_up(std::as_const(known), word);
            last_word = word;
            last_id = it->second;
        }
        ids[f] = last_id;
    }
}

}  // namespace dynamo
