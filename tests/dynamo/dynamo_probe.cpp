// Test-only module: dynamo's colour numbering with the work of its table counted.
#include <string>
#include <vector>

#include "color_numbers.hpp"
#include "rt.hpp"

namespace {
py::list as_list(const std::vector<std::uint32_t>& values) {
    py::list out;
    for (std::uint32_t v : values) out.append(v);
    return out;
}

// (ids, words, chain steps) of the face colour words in `rows` (bytes, 4 a face)
py::object number_colors(rt::Call& c) {
    std::string rows = py::reinterpret_borrow<py::bytes>(c["rows"]);
    const std::size_t faces = rows.size() / 4;
    std::vector<std::uint32_t> ids(faces), words;
    std::size_t steps = 0;
    auto count = [&](const dynamo::ColorTable& table, std::uint32_t word) {
        steps += table.bucket_size(table.bucket(word));
    };
    dynamo::number_colors(reinterpret_cast<const unsigned char*>(rows.data()), faces, ids.data(), words, count);
    return py::make_tuple(as_list(ids), as_list(words), steps);
}

void body(const rt::Module& m) {
    m.set("number_colors", rt::Fn("number_colors").arg("rows").impl(number_colors).make(m));
}
}  // namespace

RT_MODULE(dynamo_probe, "dynamo_probe", body)
