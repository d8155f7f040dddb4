// Test-only: the output-file matchers with their work counted, and the suffix order the v19 one
// builds on.
#include <cstdint>
#include <vector>

#include "pqd_scan.hpp"
#include "rt.hpp"

namespace sc = palora::scan;

namespace {
// Runs the output-file matchers on Python strings and reports how much work they did, so that
// tests can check counts instead of times. The matchers receive a Count and report to it through
// step and index. counted copies the text into a normalized buffer of the string's own character
// width, runs the matcher and returns its result with both totals. add_scan_probe registers the
// functions on the module given to it; suffix_array returns only the order and drops its count.
struct Count {
    std::size_t steps = 0, entries = 0;
    void step(std::size_t k = 1) { steps += k; }
    void index(std::size_t k) { entries += k; }
};

// The view takes the buffer's current pointer and size, so it must be made after the last change
// to the buffer.
template <class Buffer>
auto text_of(const Buffer& buffer) {
    return sc::Text<typename Buffer::value_type>{buffer.data(), buffer.size()};
}

// (matches, steps, index entries) of `match` on a str read with LF breaks, as the parsers read it
template <class Match>
py::object counted(py::handle text, Match match) {
    PyObject* s = text.ptr();
    if (!PyUnicode_Check(s)) rt::type_error("expected string");
    // Instantiated once per character type. Each run has its own buffer and Count, so totals do
    // not carry over between calls.
    auto run = [&](auto* p) {
        using C = std::remove_const_t<std::remove_pointer_t<decltype(p)>>;
        std::vector<C> buffer;
        sc::normalize(sc::Text<C>{p, static_cast<std::size_t>(PyUnicode_GET_LENGTH(s))}, buffer);
        Count count;
        std::size_t found = match(buffer, count);
        return py::make_tuple(found, count.steps, count.entries);
    };
    // A str stores its characters in 1, 2 or 4 bytes each, and the pointer type must match that
    // width for the length to count characters.
    switch (PyUnicode_KIND(s)) {
        case PyUnicode_1BYTE_KIND: return run(static_cast<const char*>(PyUnicode_DATA(s)));
        case PyUnicode_2BYTE_KIND: return run(static_cast<const char16_t*>(PyUnicode_DATA(s)));
        default: return run(static_cast<const char32_t*>(PyUnicode_DATA(s)));
    }
}
}  // namespace

void add_scan_probe(const rt::Module& m) {
    // the tables `_parse_tables` finds
    m.set("v19_work", rt::Fn("v19_work")
                          .arg("text")
                          .impl([](rt::Call& c) -> py::object {
                              return counted(c["text"], [](auto& buffer, Count& count) {
                                  // Ends the text with a line break before the view is taken, as
                                  // push_back may move the buffer.
                                  buffer.push_back('\n');
                                  return sc::tables_v19(text_of(buffer), count).size();
                              });
                          })
                          .make(m));
    // the sections of a tension dump section without parameter blocks, and their tables
    m.set("v17_work", rt::Fn("v17_work")
                          .arg("text")
                          .impl([](rt::Call& c) -> py::object {
                              return counted(c["text"], [](auto& buffer, Count& count) {
                                  const auto t = text_of(buffer);
                                  std::size_t tables = 0;
                                  for (const sc::Section& s : sc::sections_v17(t, count)) {
                                      // Narrows the view to the section's half-open data range: b
                                      // = 10 and e = 25 give 15 characters starting at t.p + 10.
                                      sc::Lines lines(decltype(t){t.p + s.data.b, s.data.e - s.data.b});
                                      // Lines and tables_v17 take no counter here, so the line
                                      // count is added by hand as their share of the work.
                                      count.step(lines.count());
                                      tables += sc::tables_v17(lines).size();
                                  }
                                  return tables;
                              });
                          })
                          .make(m));
    m.set("suffix_array", rt::Fn("suffix_array")
                              .arg("values")
                              .impl([](rt::Call& c) -> py::object {
                                  std::vector<std::uint32_t> s;
                                  std::uint32_t top = 0;
                                  for (py::handle v : py::reinterpret_borrow<py::list>(c["values"])) {
                                      s.push_back(v.cast<std::uint32_t>());
                                      // suffix_array is told the largest value present: 3, 1, 2
                                      // gives top = 3, and an empty list leaves it at 0. The cast
                                      // above throws for a value that does not fit in 32 unsigned
                                      // bits.
                                      top = std::max(top, s.back());
                                  }
                                  Count count;
                                  py::list out;
                                  for (std::uint32_t k : sc::suffix_array(s, top, count)) out.append(k);
                                  return out;
                              })
                              .make(m));
    // whose std::hash the tables would have without a seed
#if defined(_LIBCPP_VERSION)
    m.set("std_library", py::str("libc++"));
#elif defined(__GLIBCXX__)
    m.set("std_library", py::str("libstdc++"));
#else
    m.set("std_library", py::none());
#endif
}
