// json.dumps with default settings (ensure_ascii, allow_nan, check_circular, ", " and ": "),
// mirroring the C accelerator's order of type checks, so subclasses come out as json writes them.
#include "json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "seeded_hash.hpp"

namespace palora {
namespace {

// One growing ASCII str object written in place (no copy at the end); callers reserve room,
// write through the pointer, then commit.
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { Py_XDECREF(text_); }

    char* reserve(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_ + size_;
    }
    void commit(char* end) { size_ = static_cast<std::size_t>(end - data_); }
    void put(const char* s, std::size_t n) {
        std::memcpy(reserve(n), s, n);
        size_ += n;
    }
    template <std::size_t N>
    void put(const char (&s)[N]) { put(s, N - 1); }
    void put(char c) {
        *reserve(1) = c;
        ++size_;
    }

    py::str take() {
        resize(size_);
        return py::reinterpret_steal<py::str>(std::exchange(text_, nullptr));
    }

private:
    void grow(std::size_t n) { resize(std::max({capacity_ * 2, size_ + n, std::size_t(1) << 16})); }
    // the str is new and referenced only here, so resizing it is allowed
    void resize(std::size_t capacity) {
        if (!text_) {
            text_ = PyUnicode_New(static_cast<Py_ssize_t>(capacity), 127);
            if (!text_) throw py::error_already_set();
        } else if (PyUnicode_Resize(&text_, static_cast<Py_ssize_t>(capacity)) < 0) {
            throw py::error_already_set();
        }
        data_ = reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(text_));
        capacity_ = capacity;
    }
    PyObject* text_ = nullptr;
    char* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

// One level of the interpreter's recursion limit; json enters one per list or dict.
struct RecursionGuard {
    explicit RecursionGuard(const char* where = " while encoding a JSON object") {
        if (Py_EnterRecursiveCall(where)) throw py::error_already_set();
    }
    ~RecursionGuard() {
        if (rt::has_thread_state()) Py_LeaveRecursiveCall();
    }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;
};

const char kHex[] = "0123456789abcdef";

char* write_u_escape(char* w, unsigned v) {
    *w++ = '\\';
    *w++ = 'u';
    *w++ = kHex[(v >> 12) & 0xf];
    *w++ = kHex[(v >> 8) & 0xf];
    *w++ = kHex[(v >> 4) & 0xf];
    *w++ = kHex[v & 0xf];
    return w;
}

inline bool plain(Py_UCS4 c) { return c >= ' ' && c <= '~' && c != '\\' && c != '"'; }

char* write_escape(char* w, Py_UCS4 c) {
    switch (c) {
        case '\\': *w++ = '\\'; *w++ = '\\'; return w;
        case '"': *w++ = '\\'; *w++ = '"'; return w;
        case '\b': *w++ = '\\'; *w++ = 'b'; return w;
        case '\f': *w++ = '\\'; *w++ = 'f'; return w;
        case '\n': *w++ = '\\'; *w++ = 'n'; return w;
        case '\r': *w++ = '\\'; *w++ = 'r'; return w;
        case '\t': *w++ = '\\'; *w++ = 't'; return w;
        default: break;
    }
    if (c >= 0x10000) {
        c -= 0x10000;
        w = write_u_escape(w, 0xd800 | (c >> 10));
        return write_u_escape(w, 0xdc00 | (c & 0x3ff));
    }
    return write_u_escape(w, c);
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kFifteenDigits = 1000000000000000ULL;

// Shortest round-trip digits of a positive finite v and the decimal exponent of the first one.
struct Digits {
    char text[24];
    int count;
    int exp;
};

// Values that some decimal of at most 15 significant digits reproduces (most measured data):
// distinct decimals of at most 15 digits never meet in one double, so a decimal that round-trips
// here is the only candidate and hence the shortest. Round-trip check: n / 10**k in double
// arithmetic is the correctly rounded quotient, exactly what reading the decimal text gives.
bool short_digits(double v, Digits& d) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    int binary_exp = static_cast<int>(bits >> 52) - 1023;
    int k = 14 - ((binary_exp * 78913) >> 18);  // floor(log10(v)) is the shift or one more
    if (k < 0 || k > 22) return false;
    double m = v * kPow10[k];
    if (m >= 1e15) {
        if (k == 0) return false;
        m = v * kPow10[--k];
    }
    auto n = static_cast<std::uint64_t>(m + 0.5);
    if (n >= kFifteenDigits || static_cast<double>(n) / kPow10[k] != v) return false;
    // drop the trailing zeros (n > 0 has at most 14) before writing the digits
    for (auto [step, power] : {std::pair{8, 100000000ULL}, {4, 10000ULL}, {2, 100ULL}, {1, 10ULL}}) {
        if (n % power == 0) {
            n /= power;
            k -= step;
        }
    }
    d.count = static_cast<int>(std::to_chars(d.text, d.text + sizeof d.text, n).ptr - d.text);
    d.exp = d.count - 1 - k;
    return true;
}

// Any other value: std::to_chars gives the shortest round-trip digits, nearest first.
void general_digits(double v, Digits& d) {
    char sci[32];
    char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    char* e = std::find(sci, end, 'e');
    d.count = 0;
    d.text[d.count++] = sci[0];
    for (const char* p = sci + 2; p < e; ++p) d.text[d.count++] = *p;
    d.exp = 0;
    std::from_chars(e + 1 + (e[1] == '+'), end, d.exp);
}

// float.__repr__ of a finite value: positional for decimal exponents -4..15 (with ".0" when
// integral), otherwise d.ddde±XX.
char* write_double(char* w, double v) {
    if (std::signbit(v)) {
        *w++ = '-';
        v = -v;
    }
    if (v == 0.0) {
        std::memcpy(w, "0.0", 3);
        return w + 3;
    }
    Digits d;
    if (!short_digits(v, d)) general_digits(v, d);
    const char* digits = d.text;
    int n = d.count, exp = d.exp;

    if (exp < -4 || exp >= 16) {
        *w++ = digits[0];
        if (n > 1) {
            *w++ = '.';
            std::memcpy(w, digits + 1, n - 1);
            w += n - 1;
        }
        *w++ = 'e';
        *w++ = exp < 0 ? '-' : '+';
        int a = exp < 0 ? -exp : exp;
        if (a < 10) *w++ = '0';
        return std::to_chars(w, w + 4, a).ptr;
    }
    int point = exp + 1;  // digits before the decimal point
    if (point <= 0) {
        *w++ = '0';
        *w++ = '.';
        std::memset(w, '0', -point);
        w += -point;
        std::memcpy(w, digits, n);
        return w + n;
    }
    if (point >= n) {
        std::memcpy(w, digits, n);
        w += n;
        std::memset(w, '0', point - n);
        w += point - n;
        *w++ = '.';
        *w++ = '0';
        return w;
    }
    std::memcpy(w, digits, point);
    w += point;
    *w++ = '.';
    std::memcpy(w, digits + point, n - point);
    return w + (n - point);
}

class Encoder {
public:
    void value(PyObject* o) {
        PyTypeObject* t = Py_TYPE(o);
        if (t == &PyFloat_Type) return real(PyFloat_AS_DOUBLE(o));
        if (t == &PyList_Type) return array(o);
        if (t == &PyUnicode_Type) return string(o);
        if (t == &PyLong_Type) return integer(o);
        if (t == &PyDict_Type) return object(o);
        if (o == Py_None) return out_.put("null");
        if (o == Py_True) return out_.put("true");
        if (o == Py_False) return out_.put("false");
        // subclasses, in the accelerator's order
        if (PyUnicode_Check(o)) return string(o);
        if (PyLong_Check(o)) return integer(o);
        if (PyFloat_Check(o)) return real(PyFloat_AS_DOUBLE(o));
        if (PyList_Check(o) || PyTuple_Check(o)) return array(o);
        if (PyDict_Check(o)) return object(o);
        unsupported(o);
    }

    py::str result() { return out_.take(); }

private:
    void real(double v) {
        if (std::isnan(v)) return out_.put("NaN");
        if (std::isinf(v)) return v > 0 ? out_.put("Infinity") : out_.put("-Infinity");
        out_.commit(write_double(out_.reserve(32), v));
    }

    // int.__repr__, also for bool-free int subclasses such as IntEnum members
    void integer(PyObject* o) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (!overflow) {
            if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
            char* w = out_.reserve(24);
            out_.commit(std::to_chars(w, w + 24, v).ptr);
            return;
        }
        py::object text = py::reinterpret_steal<py::object>(PyLong_Type.tp_repr(o));
        if (!text) throw py::error_already_set();
        ascii(text.ptr());
    }

    void ascii(PyObject* text) {
        Py_ssize_t n = 0;
        const char* s = PyUnicode_AsUTF8AndSize(text, &n);
        if (!s) throw py::error_already_set();
        out_.put(s, static_cast<std::size_t>(n));
    }

    void string(PyObject* s) {
#if PY_VERSION_HEX < 0x030C0000
        if (PyUnicode_READY(s) < 0) throw py::error_already_set();
#endif
        Py_ssize_t n = PyUnicode_GET_LENGTH(s);
        const void* data = PyUnicode_DATA(s);
        out_.put('"');
        switch (PyUnicode_KIND(s)) {
            case PyUnicode_1BYTE_KIND: escape(static_cast<const Py_UCS1*>(data), n); break;
            case PyUnicode_2BYTE_KIND: escape(static_cast<const Py_UCS2*>(data), n); break;
            default: escape(static_cast<const Py_UCS4*>(data), n); break;
        }
        out_.put('"');
    }

    template <typename C>
    void escape(const C* p, Py_ssize_t n) {
        // blocks bound the worst-case reservation (12 characters for a surrogate pair)
        constexpr Py_ssize_t kBlock = 4096;
        constexpr std::size_t kWorst = sizeof(C) == 4 ? 12 : 6;
        for (Py_ssize_t start = 0; start < n; start += kBlock) {
            Py_ssize_t stop = std::min(n, start + kBlock);
            char* w = out_.reserve(static_cast<std::size_t>(stop - start) * kWorst);
            for (Py_ssize_t i = start; i < stop; ++i) {
                Py_UCS4 c = p[i];
                if (plain(c))
                    *w++ = static_cast<char>(c);
                else
                    w = write_escape(w, c);
            }
            out_.commit(w);
        }
    }

    // Plain lists and tuples are read from their storage, subclasses through their iterator
    // (PySequence_Fast, as json does); the size is read anew for every item because encoding an
    // item may run code that changes the list.
    void array(PyObject* seq) {
        RecursionGuard guard;
        py::object items = py::reinterpret_steal<py::object>(PySequence_Fast(seq, "_iterencode_list needs a sequence"));
        if (!items) throw py::error_already_set();
        if (PySequence_Fast_GET_SIZE(items.ptr()) == 0) return out_.put("[]");
        Marker marker(*this, seq);
        out_.put('[');
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.ptr()); ++i) {
            if (i) out_.put(", ");
            py::object item = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(items.ptr(), i));
            value(item.ptr());
        }
        out_.put(']');
    }

    void object(PyObject* d) {
        RecursionGuard guard;
        if (PyDict_GET_SIZE(d) == 0) return out_.put("{}");
        Marker marker(*this, d);
        out_.put('{');
        bool first = true;
#if PY_VERSION_HEX >= 0x030C0000
        if (PyDict_CheckExact(d)) {
            // 3.12's accelerator walks a plain dict in place
            Py_ssize_t pos = 0;
            PyObject *k, *v;
            while (PyDict_Next(d, &pos, &k, &v)) {
                py::object key = py::reinterpret_borrow<py::object>(k);
                py::object val = py::reinterpret_borrow<py::object>(v);
                member(key.ptr(), val.ptr(), first);
            }
            return out_.put('}');
        }
#endif
        // a snapshot: dict.items() for subclasses, the plain dict's items before 3.12
        py::object items = py::reinterpret_steal<py::object>(PyDict_CheckExact(d) ? PyDict_Items(d)
                                                                                   : PyMapping_Items(d));
        if (!items) throw py::error_already_set();
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
            py::object item = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(items.ptr(), i));
            if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2)
                rt::value_error("items must return 2-tuples");
            member(PyTuple_GET_ITEM(item.ptr(), 0), PyTuple_GET_ITEM(item.ptr(), 1), first);
        }
        out_.put('}');
    }

    void member(PyObject* key, PyObject* val, bool& first) {
        if (!PyUnicode_Check(key) && !PyFloat_Check(key) && !PyLong_Check(key) && key != Py_None) {
            PyErr_Format(PyExc_TypeError, "keys must be str, int, float, bool or None, not %.100s",
                         Py_TYPE(key)->tp_name);
            throw py::error_already_set();
        }
        if (!first) out_.put(", ");
        first = false;
        if (PyUnicode_Check(key)) {
            string(key);
        } else {
            out_.put('"');
            if (PyFloat_Check(key))
                real(PyFloat_AS_DOUBLE(key));
            else
                value(key);  // True, False, None or an int
            out_.put('"');
        }
        out_.put(": ");
        value(val);
    }

    [[noreturn]] void unsupported(PyObject* o) {
        // JSONEncoder.default's message, read through __class__ as it does
        py::object cls = py::reinterpret_borrow<py::object>(o).attr("__class__");
        rt::raise(PyExc_TypeError, rt::f("Object of type {} is not JSON serializable", cls.attr("__name__")));
    }

    // json's circular-reference markers: the containers being written right now, checked in
    // constant time per container as json's set of ids is. Documents are shallow: their first
    // levels are searched in place, only deeper ones in a set keyed by address (under the
    // process's seed).
    struct Marker {
        Marker(Encoder& e, PyObject* o) : e(e) { e.enter(o); }
        ~Marker() { e.leave(); }
        Encoder& e;
    };
    static constexpr std::size_t kShallow = 8;

    // (the set's code stays out of array() and object(), whose frames every level of nesting takes)
    void enter(PyObject* o) {
        if (open_.size() >= kShallow) return enter_deep(o);
        if (std::find(open_.begin(), open_.end(), o) != open_.end()) circular();
        open_.push_back(o);
    }
    void enter_deep(PyObject* o) {
        if (std::find(open_.begin(), open_.begin() + kShallow, o) != open_.begin() + kShallow ||
            !deep_.insert(o).second)
            circular();
        open_.push_back(o);
    }
    void leave() {
        if (open_.size() > kShallow) deep_.erase(open_.back());
        open_.pop_back();
    }
    [[noreturn]] static void circular() { rt::value_error("Circular reference detected"); }

    Buffer out_;
    std::vector<PyObject*> open_;                         // outermost first
    std::unordered_set<PyObject*, rt::SeededHash> deep_;  // those beyond the first kShallow
};

}  // namespace

py::str json_dumps(py::handle obj) {
    // json.dumps reaches its encoder through three Python frames (counted by 3.11's limit) and a
    // call of the encoder object; taking the same levels here makes deep nesting fail at the same depth
#if PY_VERSION_HEX < 0x030C0000
    RecursionGuard dumps(""), encode(""), iterencode("");
#endif
    RecursionGuard call(" while calling a Python object");
    Encoder encoder;
    encoder.value(obj.ptr());
    return encoder.result();
}

}  // namespace palora
