// Test-only: the v19 table matcher with its work counted, and the suffix order it builds on.
#include <cstdint>
#include <vector>

#include "pqd_scan.hpp"
#include "rt.hpp"

namespace sc = palora::scan;

namespace {
struct Count {
    std::size_t steps = 0, entries = 0;
    void step(std::size_t k = 1) { steps += k; }
    void index(std::size_t k) { entries += k; }
};

// (tables found, steps, index entries) for the text as `_parse_tables` reads it
template <class C>
py::object v19_work(const C* p, std::size_t n) {
    std::vector<C> buffer;
    sc::normalize(sc::Text<C>{p, n}, buffer);
    buffer.push_back(C('\n'));
    Count count;
    std::size_t tables = sc::tables_v19(sc::Text<C>{buffer.data(), buffer.size()}, count).size();
    return py::make_tuple(tables, count.steps, count.entries);
}
}  // namespace

void add_scan_probe(const rt::Module& m) {
    m.set("v19_work", rt::Fn("v19_work").arg("text").impl([](rt::Call& c) -> py::object {
                          PyObject* s = c["text"].ptr();
                          if (!PyUnicode_Check(s)) rt::type_error("expected string");
                          const auto n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(s));
                          switch (PyUnicode_KIND(s)) {
                              case PyUnicode_1BYTE_KIND:
                                  return v19_work(static_cast<const char*>(PyUnicode_DATA(s)), n);
                              case PyUnicode_2BYTE_KIND:
                                  return v19_work(static_cast<const char16_t*>(PyUnicode_DATA(s)), n);
                              default:
                                  return v19_work(static_cast<const char32_t*>(PyUnicode_DATA(s)), n);
                          }
                      }).make(m));
    m.set("suffix_array", rt::Fn("suffix_array").arg("values").impl([](rt::Call& c) -> py::object {
                              std::vector<std::uint32_t> s;
                              std::uint32_t top = 0;
                              for (py::handle v : py::reinterpret_borrow<py::list>(c["values"])) {
                                  s.push_back(v.cast<std::uint32_t>());
                                  top = std::max(top, s.back());
                              }
                              Count count;
                              py::list out;
                              for (std::uint32_t k : sc::suffix_array(s, top, count)) out.append(k);
                              return out;
                          }).make(m));
}
