// convert_geometry_to_glb: Dynamo geometry (base64 arrays of 4-byte elements)
// to a trimesh scene exported as GLB. Arrays are decoded and faces grouped by
// colour natively; trimesh gets NumPy arrays holding the values it would get
// from the equivalent Python lists.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "color_numbers.hpp"
#include "docs.hpp"
#include "dynamo.hpp"

namespace dynamo {

namespace {

// ---------------------------------------------------------------- base64

// The standard alphabet; 0xFF marks every other byte ('=' included).
struct Alphabet {
    // Indexed by a raw byte, so all 256 inputs have an entry and lookups need no bounds check.
    // Alphabet characters map to 0..63, which leaves the top two bits clear; the decoder's fast
    // path tests exactly those bits.
    unsigned char value[256];
    constexpr Alphabet() : value() {
        for (int i = 0; i < 256; ++i) value[i] = 0xFF;
        const char* chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // The position in the string is the 6-bit value: 'A' gives 0, 'a' gives 26 and '/' gives
        // 63. Stopping at 64 keeps the terminating NUL out of the table.
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(chars[i])] = static_cast<unsigned char>(i);
    }
};
constexpr Alphabet kAlphabet;

// Raises the exception class Python's own decoder uses, so callers catch the same error on the
// native and the module route.
[[noreturn]] void binascii_error(const py::str& message) {
    rt::raise(rt::import_module("binascii").attr("Error"), message);
}

// binascii.a2b_base64 in its non-strict mode (what b64decode uses by default):
// bytes outside the alphabet are skipped, and a complete pad sequence ends the
// input; a dangling character or missing padding is an error.
void decode_ascii(const unsigned char* s, std::size_t n, std::vector<unsigned char>& out) {
    // An upper bound, three bytes for each started group of four, so the loop can write through
    // `o` without checking for room: n = 5 reserves 6. Every normal exit trims the vector to what
    // was written.
    out.resize((n + 3) / 4 * 3);
    unsigned char* o = out.data();
    const unsigned char* const start = o;
    const unsigned char* const table = kAlphabet.value;
    int quad = 0, pads = 0;
    unsigned char left = 0;
    std::size_t i = 0;
    while (i < n) {
        // The fast path may start only on a group boundary, as it assumes no bits are held in
        // `left`. After a skipped byte the slow path finishes the group, and the fast path then
        // resumes.
        if (quad == 0) {
            // whole quads of alphabet characters; pads is 0 whenever quad < 2
            while (i + 4 <= n) {
                unsigned a = table[s[i]], b = table[s[i + 1]], c = table[s[i + 2]], d = table[s[i + 3]];
                // One test covers four characters, since 0xFF from any of them sets the top bits.
                // `i` has not moved yet, so the slow path below sees the same characters again.
                // "TWFu" gives 19, 22, 5, 46 and decodes to the bytes 77, 97, 110.
                if ((a | b | c | d) & 0xC0) break;
                o[0] = static_cast<unsigned char>(a << 2 | b >> 4);
                o[1] = static_cast<unsigned char>(b << 4 | c >> 2);
                o[2] = static_cast<unsigned char>(c << 6 | d);
                o += 3;
                i += 4;
            }
            if (i >= n) break;
        }
        unsigned char ch = s[i++];
        if (ch == '=') {
            // Padding counts only after two data characters; the short circuit leaves `pads` alone
            // before that. "TQ==" reaches 2 + 1, then 2 + 2, and stops with one byte, 77. Anything
            // after the completed padding is ignored.
            if (quad >= 2 && quad + ++pads >= 4) {
                out.resize(static_cast<std::size_t>(o - start));
                return;
            }
            continue;
        }
        unsigned v = table[ch];
        // Skipping does not reset `pads`, so a line break between two '=' does not spoil the
        // padding.
        if (v >= 64) continue;
        // A data character cancels a pending '='. Otherwise the count left by "TQ=" could let a
        // later group of two characters finish on a single '='.
        pads = 0;
        // `left` carries the bits not yet written: 6 after the first character, 4 after the
        // second, 2 after the third and none after the fourth.
        switch (quad) {
            case 0:
                quad = 1;
                left = static_cast<unsigned char>(v);
                break;
            case 1:
                quad = 2;
                *o++ = static_cast<unsigned char>(left << 2 | v >> 4);
                left = static_cast<unsigned char>(v & 0x0F);
                break;
            case 2:
                quad = 3;
                *o++ = static_cast<unsigned char>(left << 4 | v >> 2);
                left = static_cast<unsigned char>(v & 0x03);
                break;
            default:
                quad = 0;
                *o++ = static_cast<unsigned char>(left << 6 | v);
                left = 0;
                break;
        }
    }
    // A lone character holds 6 bits, too few for a byte. It has written nothing, so `written` is a
    // multiple of 3 and gives back the character count: 6 bytes mean 6 / 3 * 4 + 1 = 9.
    if (quad == 1) {
        long long written = o - start;
        binascii_error(rt::f("Invalid base64-encoded string: number of data characters ({}) cannot be 1 more "
                             "than a multiple of 4",
                             written / 3 * 4 + 1));
    }
    // Two or three characters of a group were read but the input ended before its padding was
    // complete. The bytes already written are dropped with the exception.
    if (quad != 0) binascii_error(py::str("Incorrect padding"));
    out.resize(static_cast<std::size_t>(o - start));
}

// base64.b64decode(text): natively for an ASCII str, through the module
// otherwise (other types, non-ASCII text: its own errors).
std::vector<unsigned char> b64decode(rt::Call& c, const py::object& text) {
    std::vector<unsigned char> out;
    // An ASCII str stores one byte per character, so its length is also the byte count and the
    // data can be read in place. The exact check sends str subclasses through the module.
    if (PyUnicode_CheckExact(text.ptr()) && PyUnicode_IS_ASCII(text.ptr())) {
        decode_ascii(static_cast<const unsigned char*>(PyUnicode_DATA(text.ptr())),
                     static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.ptr())), out);
        return out;
    }
    py::object data = c.global("base64").attr("b64decode")(text);
    Py_buffer view;
    // On failure the Python error is already set, and error_already_set carries it out. On success
    // the bytes are contiguous, so one range copy takes them all before the view is released.
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_C_CONTIGUOUS) < 0) throw py::error_already_set();
    const auto* p = static_cast<const unsigned char*>(view.buf);
    out.assign(p, p + view.len);
    PyBuffer_Release(&view);
    return out;
}

// The decoded bytes of one member as 4-byte elements; a ragged end fails as
// struct.unpack does on the short last element.
struct Elements {
    // Kept as raw bytes because the same layout serves floats, colour words and counts; the reader
    // picks float_at or word_at.
    std::vector<unsigned char> bytes;
    std::size_t count = 0;
};

// Empty text is valid and gives count 0, which the adders use to detect absent geometry. 12 bytes
// give 3 elements, while 10 bytes raise struct.error.
Elements decode_elements(rt::Call& c, const py::object& text) {
    Elements e{b64decode(c, text)};
    if (e.bytes.size() % 4 != 0) rt::raise(c.global("struct").attr("error"), "unpack requires a buffer of 4 bytes");
    e.count = e.bytes.size() / 4;
    return e;
}

// Copies the bytes because the vector holds no float objects to point at. The index is not
// checked: callers must keep i below e.count.
float float_at(const Elements& e, std::size_t i) {
    float v;
    std::memcpy(&v, e.bytes.data() + 4 * i, 4);
    return v;
}

// Same contract as float_at. The word is in host byte order, and color_tuple expects the first
// byte in the lowest bits.
std::uint32_t word_at(const Elements& e, std::size_t i) {
    std::uint32_t v;
    std::memcpy(&v, e.bytes.data() + 4 * i, 4);
    return v;
}

// ---------------------------------------------------------------- NumPy

// A writable, C-contiguous buffer of a fresh array. `np` is a module global that
// an app may replace, so the buffer's size is checked before anything is written.
struct Buffer {
    Py_buffer view{};
    Buffer(const py::object& array, std::size_t needed_bytes) {
        if (PyObject_GetBuffer(array.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) < 0)
            throw py::error_already_set();
        // The destructor does not run when a constructor throws, so the view is released by hand
        // here, after its length has been saved for the message.
        if (view.len < 0 || static_cast<std::size_t>(view.len) < needed_bytes) {
            Py_ssize_t len = view.len;
            PyBuffer_Release(&view);
            PyErr_Format(PyExc_ValueError, "np.empty() returned a buffer of %zd bytes where %zu are needed", len,
                         needed_bytes);
            throw py::error_already_set();
        }
    }
    ~Buffer() {
        // Releasing a view calls into the interpreter, so it is skipped when there is no thread
        // state to do it with.
        if (rt::has_thread_state()) PyBuffer_Release(&view);
    }
    // A copy would release the same view twice.
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    template <class T>
    T* data() const {
        return static_cast<T*>(view.buf);
    }
};

// np.empty leaves the contents uninitialised, so each caller must fill the whole array before
// handing it on.
py::object empty(rt::Call& c, std::size_t rows, std::size_t columns, const char* dtype) {
    return c.global("np").attr("empty")(py::make_tuple(rows, columns), py::arg("dtype") = dtype);
}

// (n, 3) float64: what NumPy makes of the list of [x, y, z] lists
py::object vertex_array(rt::Call& c, const Elements& e) {
    // Elements beyond the last full triple are dropped: a count of 10 gives 3 vertices.
    std::size_t n = e.count / 3;
    py::object array = empty(c, n, 3, "float64");
    Buffer b(array, 3 * n * sizeof(double));
    double* d = b.data<double>();
    for (std::size_t i = 0; i < 3 * n; ++i) d[i] = static_cast<double>(float_at(e, i));
    return array;
}

// The colours as trimesh receives them: (n, 4) uint8 (trimesh's colour
// conversion treats it as it treats the list of int tuples), or the empty list
// itself, which trimesh treats differently from an empty (0, 4) array.
py::object color_array(rt::Call& c, const Elements& e) {
    if (e.count == 0) return py::list();
    py::object array = empty(c, e.count, 4, "uint8");
    Buffer b(array, e.bytes.size());
    std::memcpy(b.data<unsigned char>(), e.bytes.data(), e.bytes.size());
    return array;
}

// Lowest byte first, so 0xFF0000FF becomes (255, 0, 0, 255): red, green, blue, alpha.
py::tuple color_tuple(std::uint32_t word) {
    return py::make_tuple(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF, word >> 24);
}

[[noreturn]] void list_index_error() { rt::raise(PyExc_IndexError, "list index out of range"); }

// ---------------------------------------------------------------- adders

struct Converter {
    // Held by reference, so the Call must outlive the converter; convert() keeps both within one
    // call. `scene` is what the adders share: each one appends its geometry to it.
    rt::Call& c;
    py::object scene;

    py::object trimesh() const { return c.global("trimesh"); }

    void add(const py::object& geometry) const { scene.attr("add_geometry")(geometry); }

    // Face colours grouped: `order` lists the faces colour by colour, each
    // group ascending; `colors` are the distinct colours in the iteration order
    // of the Python set of the face-colour tuples; `begin[k]..begin[k+1]` is the
    // group of colors[k].
    struct Groups {
        std::vector<py::object> colors;
        std::vector<std::size_t> begin;
        std::vector<std::size_t> order;
    };

    // Works in three steps: number the colours by first appearance, take the iteration order of a
    // real Python set of them, then place the faces with a counting sort. Faces without a colour
    // row are left out of every group.
    Groups group_faces(const py::object& face_colors, std::size_t faces) const {
        std::vector<std::uint32_t> ids(faces);
        std::vector<py::object> firsts;  // tuple of each distinct colour, by first appearance
        py::object distinct = rt::steal(PySet_New(nullptr));

        Py_buffer view{};
        bool packed = PyObject_CheckBuffer(face_colors.ptr()) &&
                      PyObject_GetBuffer(face_colors.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) == 0;
        // A refused buffer request leaves a Python error set; it must be cleared before the
        // row-by-row route makes further calls.
        if (!packed) PyErr_Clear();
        // The packed route reads 4 bytes per face, so it accepts only a faces x 4 array of
        // unsigned bytes. Any other view was still acquired and has to be released before falling
        // back.
        if (packed && !(view.ndim == 2 && view.shape[0] == static_cast<Py_ssize_t>(faces) && view.shape[1] == 4 &&
                        view.itemsize == 1 && view.len >= static_cast<Py_ssize_t>(4 * faces) && view.format &&
                        std::strcmp(view.format, "B") == 0)) {
            PyBuffer_Release(&view);
            packed = false;
        }
        if (packed) {
            // uint8 rows: each tuple(row) equals (and hashes as) the tuple of its ints
            std::vector<std::uint32_t> keys;
            number_colors(static_cast<const unsigned char*>(view.buf), faces, ids.data(), keys,
                          [](const ColorTable&, std::uint32_t) {});
            PyBuffer_Release(&view);
            // `keys` is in order of first appearance, so index k here matches the ids
            // number_colors wrote.
            for (std::uint32_t key : keys) firsts.push_back(color_tuple(key));
        } else {
            py::dict known;
            std::size_t f = 0;
            for (py::handle row : face_colors) {
                if (f >= faces) list_index_error();  // a colour row for a face that does not exist
                py::object t = rt::steal(PySequence_Tuple(row.ptr()));
                // The result is borrowed, and null means either "absent" or "failed", for example
                // on an unhashable element; only PyErr_Occurred tells them apart.
                PyObject* id = PyDict_GetItemWithError(known.ptr(), t.ptr());
                if (!id && PyErr_Occurred()) throw py::error_already_set();
                if (id) {
                    ids[f] = static_cast<std::uint32_t>(PyLong_AsUnsignedLong(id));
                } else {
                    ids[f] = static_cast<std::uint32_t>(firsts.size());
                    known[t] = py::int_(firsts.size());
                    firsts.push_back(t);
                }
                ++f;
            }
            // fewer rows than faces: the missing faces take part in no colour
            for (; f < faces; ++f) ids[f] = UINT32_MAX;
        }
        // Adding each distinct tuple in order of first appearance leaves the set
        // exactly as adding every face's tuple in face order would.
        std::unordered_map<PyObject*, std::uint32_t, rt::SeededHash> id_of;
        for (std::size_t k = 0; k < firsts.size(); ++k) {
            if (PySet_Add(distinct.ptr(), firsts[k].ptr()) < 0) throw py::error_already_set();
            // Keyed by address: the tuples are distinct, so the set holds these very objects and
            // iterating it returns the same pointers. `firsts` keeps them alive meanwhile.
            id_of.emplace(firsts[k].ptr(), static_cast<std::uint32_t>(k));
        }

        Groups g;
        // Maps a colour's first-appearance number to its position in the set's iteration order.
        std::vector<std::uint32_t> rank(firsts.size(), 0);
        for (py::handle color : distinct) {
            rank[id_of.at(color.ptr())] = static_cast<std::uint32_t>(g.colors.size());
            g.colors.push_back(py::reinterpret_borrow<py::object>(color));
        }
        // Counts go one slot late so that the running sum turns them into start offsets. With one
        // rank per id, ids 0, 1, 0 give begin = 0, 2, 1, then 0, 2, 3, and order = 0, 2, 1.
        g.begin.assign(g.colors.size() + 1, 0);
        for (std::uint32_t id : ids)
            if (id != UINT32_MAX) ++g.begin[rank[id] + 1];
        for (std::size_t k = 0; k < g.colors.size(); ++k) g.begin[k + 1] += g.begin[k];
        // Write cursors, one per colour, so `begin` stays intact. `begin` has at least one entry,
        // so this range is valid even without colours.
        std::vector<std::size_t> next(g.begin.begin(), g.begin.end() - 1);
        g.order.resize(g.begin.back());
        for (std::size_t f = 0; f < faces; ++f)
            if (ids[f] != UINT32_MAX) g.order[next[rank[ids[f]]]++] = f;
        return g;
    }

    // Every three consecutive vertices form one face. The faces are split by colour and each
    // colour becomes its own mesh, because a material carries a single base colour.
    void add_mesh(const py::object& entry) const {
        Elements vertices = decode_elements(c, entry[py::str("TriangleVertices")]);
        const std::size_t nvertices = vertices.count / 3;
        // Without vertices the normals and colours are not even looked up, so such an entry may
        // lack those keys.
        if (nvertices == 0) return;
        Elements normals = decode_elements(c, entry[py::str("TriangleNormals")]);
        Elements colors = decode_elements(c, entry[py::str("TriangleVertexColors")]);

        const std::size_t nfaces = nvertices / 3;
        py::object np = c.global("np");
        py::object faces;
        if (nfaces == 0) {
            // One or two vertices make no face; the colour conversion below still runs, on an
            // empty array.
            faces = np.attr("array")(py::list());
        } else {
            faces = empty(c, nfaces, 3, "int64");
            Buffer b(faces, 3 * nfaces * sizeof(std::int64_t));
            auto* d = b.data<std::int64_t>();
            for (std::size_t i = 0; i < 3 * nfaces; ++i) d[i] = static_cast<std::int64_t>(i);
        }
        py::object face_colors =
            trimesh().attr("visual").attr("color").attr("vertex_to_face_color")(color_array(c, colors), faces);
        Groups groups = group_faces(face_colors, nfaces);
        // a face takes the normals of its own three vertices
        std::size_t last_face = 0;
        // Checking the highest grouped face once covers all the reads of normals below. Vertices
        // need no such check, as each face number is below nfaces.
        for (std::size_t f : groups.order) last_face = f > last_face ? f : last_face;
        if (!groups.order.empty() && normals.count / 3 < 3 * (last_face + 1)) list_index_error();

        for (std::size_t k = 0; k < groups.colors.size(); ++k) {
            const std::size_t count = groups.begin[k + 1] - groups.begin[k];
            const std::size_t* selected = groups.order.data() + groups.begin[k];
            py::object sub_vertices = empty(c, 3 * count, 3, "float64");
            py::object sub_normals = empty(c, 3 * count, 3, "float64");
            py::object sub_faces = empty(c, count, 3, "int64");
            {
                // The inner scope releases the three views before trimesh receives the arrays.
                // Each face takes 9 doubles in both float arrays and 3 indices.
                Buffer bv(sub_vertices, 9 * count * sizeof(double)), bn(sub_normals, 9 * count * sizeof(double)),
                    bf(sub_faces, 3 * count * sizeof(std::int64_t));
                double* v = bv.data<double>();
                double* nrm = bn.data<double>();
                auto* fi = bf.data<std::int64_t>();
                for (std::size_t j = 0; j < count; ++j) {
                    // A face spans 3 vertices of 3 coordinates, so face 2 starts at element 18.
                    const std::size_t first = 9 * selected[j];
                    for (std::size_t q = 0; q < 9; ++q) {
                        v[9 * j + q] = static_cast<double>(float_at(vertices, first + q));
                        nrm[9 * j + q] = static_cast<double>(float_at(normals, first + q));
                    }
                    // Indices restart within each colour's mesh: the second selected face gets 3,
                    // 4, 5 whatever its original number was.
                    for (std::size_t q = 0; q < 3; ++q) fi[3 * j + q] = static_cast<std::int64_t>(3 * j + q);
                }
            }
            add_submesh(groups.colors[k], sub_vertices, sub_faces, sub_normals, 3 * count);
        }
    }

    void add_submesh(const py::object& color, const py::object& vertices, const py::object& faces,
                     const py::object& normals, std::size_t nvertices) const {
        py::object tm = trimesh();
        py::int_ full(255);
        py::list factor;
        // Python division accepts whatever number type the colour tuple holds, ints or NumPy
        // scalars. 51 becomes 0.2.
        for (Py_ssize_t i = 0; i < 4; ++i) {
            py::object part = rt::steal(PySequence_GetItem(color.ptr(), i));
            factor.append(rt::steal(PyNumber_TrueDivide(part.ptr(), full.ptr())));
        }
        py::object alpha = rt::steal(PySequence_GetItem(color.ptr(), 3));
        py::object below = rt::steal(PyObject_RichCompare(alpha.ptr(), full.ptr(), Py_LT));
        const char* mode = rt::truthy(below) ? "BLEND" : "OPAQUE";

        py::object visual_module = tm.attr("visual");
        py::object material = visual_module.attr("material").attr("PBRMaterial")(
            py::arg("alphaMode") = mode, py::arg("doubleSided") = true, py::arg("baseColorFactor") = factor);
        py::object visual = visual_module.attr("TextureVisuals")(py::arg("material") = material);
        // One zero pair per vertex, so nvertices must match the rows of `vertices`.
        visual.attr("uv") = c.global("np").attr("zeros")(py::make_tuple(nvertices, 2));
        add(tm.attr("Trimesh")(py::arg("vertices") = vertices, py::arg("faces") = faces,
                               py::arg("vertex_normals") = normals, py::arg("visual") = visual));
    }

    void add_path(const py::object& entry) const {
        Elements vertices = decode_elements(c, entry[py::str("LineStripVertices")]);
        const std::size_t nvertices = vertices.count / 3;
        if (nvertices == 0) return;
        Elements colors = decode_elements(c, entry[py::str("LineStripColors")]);
        Elements counts = decode_elements(c, entry[py::str("LineStripCounts")]);

        // a count past the decoded vertices would name missing vertices: refuse
        // it before allocating any line
        std::uint64_t needed = 0;
        // The sum is 64-bit and stops once it passes nvertices, so 32-bit counts cannot wrap it.
        // With 5 vertices, counts 2, 3 pass, while 2, 4 reach 6 and raise.
        for (std::size_t i = 0; i < counts.count && needed <= nvertices; ++i) needed += word_at(counts, i);
        if (needed > nvertices)
            rt::raise(PyExc_IndexError, rt::f("line strips need {} vertices, but {} were decoded",
                                              static_cast<long long>(needed), nvertices));

        py::object tm = trimesh();
        py::object line = tm.attr("path").attr("entities").attr("Line");
        py::list entities, strip_colors;
        std::size_t index = 0;
        for (std::size_t i = 0; i < counts.count; ++i) {
            const std::size_t count = word_at(counts, i);
            // An empty strip adds neither a line nor a colour, which keeps the two lists the same
            // length.
            if (count == 0) continue;
            py::list points(count);
            for (std::size_t p = 0; p < count; ++p) {
                // PyList_SET_ITEM takes over this reference, so it is not released here; each slot
                // of the new list is filled exactly once.
                PyObject* number = PyLong_FromSize_t(index + p);
                if (!number) throw py::error_already_set();
                PyList_SET_ITEM(points.ptr(), static_cast<Py_ssize_t>(p), number);
            }
            entities.append(line(py::arg("points") = points));
            // A strip is drawn in the colour of its first vertex: counts 2, 3 read colours 0 and
            // 2. Only those entries have to exist.
            if (index >= colors.count) list_index_error();
            strip_colors.append(color_tuple(word_at(colors, index)));
            index += count;
        }
        add(tm.attr("path").attr("Path3D")(py::arg("entities") = entities, py::arg("vertices") = vertex_array(c, vertices),
                                           py::arg("colors") = strip_colors));
    }

    // Vertices and colours go over as two whole arrays; their lengths are not compared here.
    void add_points(const py::object& entry) const {
        Elements vertices = decode_elements(c, entry[py::str("PointVertices")]);
        if (vertices.count / 3 == 0) return;
        Elements colors = decode_elements(c, entry[py::str("PointVertexColors")]);
        py::object tm = trimesh();
        add(tm.attr("points").attr("PointCloud")(py::arg("vertices") = vertex_array(c, vertices),
                                                 py::arg("colors") = color_array(c, colors)));
    }
};

void set_logger_disabled(rt::Call& c, bool disabled) {
    c.global("trimesh_logger").attr("disabled") = py::bool_(disabled);
}

py::object convert(rt::Call& c) {
    py::object file = c.arg("file"), filter = c.arg("filter");
    Converter conv{c, c.global("trimesh").attr("Scene")()};
    py::object data = c.global("json").attr("loads")(file.attr("getvalue_binary")());
    // A set makes the test per geometry cheap. None and an empty filter both mean that everything
    // is converted.
    py::object wanted = filter.is_none() ? py::object(py::none()) : c.global("set")(filter);
    const bool filtering = !wanted.is_none() && rt::truthy(wanted);
    py::str dash("-"), nothing("");
    for (py::handle geometry : data) {
        if (filtering) {
            // Only the geometry's id loses its dashes: "ab-cd" is looked up as "abcd", so a filter
            // value written with dashes does not match.
            py::object id = geometry[py::str("Id")].attr("replace")(dash, nothing);
            if (!rt::contains(wanted, id)) continue;
        }
        for (py::handle entry : geometry[py::str("GeometryEntries")]) {
            // One entry may hold triangles, lines and points at once. Each adder returns early
            // when its own vertices are missing from the decoded data, so all three are tried.
            py::object e = py::reinterpret_borrow<py::object>(entry);
            conv.add_mesh(e);
            conv.add_path(e);
            conv.add_points(e);
        }
    }
    py::object result = c.global("File")();
    py::object glb = c.global("trimesh").attr("exchange").attr("gltf").attr("export_glb")(conv.scene);
    rt::with(result.attr("open_binary")(), [&](const py::object& stream) { stream.attr("write")(glb); });
    return result;
}

}  // namespace

rt::Fn convert_geometry_to_glb_fn() {
    return rt::Fn("convert_geometry_to_glb")
        .arg("file", "File")
        .arg("filter", "List[str]", py::none())
        .returns("File")
        .doc(docs::kConvertGeometryToGlb)
        .impl([](rt::Call& c) -> py::object {
            // The trimesh logger is disabled before any conversion work, and the second callback
            // passed to rt::finally enables it again.
            set_logger_disabled(c, true);
            return rt::finally([&] { return convert(c); }, [&] { set_logger_disabled(c, false); });
        });
}

}  // namespace dynamo
