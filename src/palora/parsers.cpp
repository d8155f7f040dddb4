// OutputFileParser, _to_numeric and the version-specific parsers. The class
// attributes are the `re` patterns that describe the output-file format; the
// reading itself is done by the native matchers of pqd_scan.hpp, which find
// the same matches in about linear time and read CR LF and CR line breaks
// like LF.
#include "docs.hpp"
#include "palora.hpp"
#include "pqd_scan.hpp"

namespace palora {

namespace {

namespace sc = scan;

// ------------------------------------------------------------ pattern texts

const char* const kVersionPattern =
    R"re(\[VERSION EXTERNALS\](?:\r\n|\n|\r)Quennik.dll=(?P<version>.*)(?:\r\n|\n|\r)\[END OF VERSION EXTERNALS\])re";
// The type is a single digit followed by its name. select_parser chooses by the digit and uses the
// name only in its error message.
const char* const kModelPattern =
    R"re(\[MODEL\](?:\r\n|\n|\r)(?P<model_type>\d) : Model = (?P<model_type_name>.*)(?:\r\n|\n|\r)\[END OF MODEL\])re";
// The " = " at the end of both lines is optional, so files with and without it match.
const char* const kCalculationTypePattern =
    R"re(\[CALCULATIONTYPE\](?:\r\n|\n|\r)\s+(?P<main_calculation_type>\d) : Main calculationtype( = )?(?:\r\n|\n|\r)\s+(?P<sub_calculation_type>\d) : Sub calculationtype( = )?(?:\r\n|\n|\r)\[END OF CALCULATIONTYPE\])re";
// The section may be headed DUMPFILE or DUMPFILE OUTPUT. With DOTALL the lazy data group runs
// across lines and stops at the first closing marker.
const char* const kOutputPattern =
    R"re(\[END OF INPUT DATA\](?:\r\n|\n|\r)\[DUMPFILE( OUTPUT)?\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[END OF DUMPFILE( OUTPUT)?\])re";
// The back reference makes the closing marker repeat the table's own name. The pattern also asks
// for a line break after that marker, which is why parse_tables adds one to its text.
const char* const kDataframePattern =
    R"re(\[(?P<name>.*?)\](?:\r\n|\n|\r)\[TABLE\](?:\r\n|\n|\r)\[COLUMN INDICATION\](?:\r\n|\n|\r)(?P<columns>.*?)(?:\r\n|\n|\r)\[END OF COLUMN INDICATION\](?:\r\n|\n|\r)\[DATA\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[END OF DATA\](?:\r\n|\n|\r)\[END OF TABLE\](?:\r\n|\n|\r)\[END OF (?P=name)\](?:\r\n|\n|\r))re";
// The opening marker has a space before its bracket and the closing one has none. The literals
// given to parameter_block for v17 repeat this difference and must keep it.
const char* const kBearingV17Pattern =
    R"re(\[CALCULATION PARAMETERS BEARING PILES EC 7 \](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\])re";
// One table: an optional CPT name, the pile type, the group number, one line for each pile, a
// header line and the data rows. An empty line ends the rows, and one more line of extra data may
// follow.
const char* const kTensionDataPattern =
    R"re((^(?P<cpt_name>(.+))(?:\r\n|\n|\r))?^(?P<pile_type>(.+))(?:\r\n|\n|\r)^\s+PILE GROUP (?P<pile_group>\d+)(?:\r\n|\n|\r)^\s+\d+ : Number of piles in group(?:\r\n|\n|\r)^(?P<piles>(^\s+\d+(?:\r\n|\n|\r))*)^\s+\d+ : Number of data rows(?:\r\n|\n|\r)^(?P<columns>(.+))(?:\r\n|\n|\r)(?P<frame>(^(.+)(?:\r\n|\n|\r))+)^(?:\r\n|\n|\r)(^(?P<extra_data>(.+))(?:\r\n|\n|\r)(?:\r\n|\n|\r))?)re";
// Head and tail enclose the text of kTensionDataPattern, so that a results section is its name,
// one or more such tables, and an end marker with the same name. Neither half is a valid pattern
// alone.
const char* const kResultsHead = R"re(^\[(?P<name>.+)\](?:\r\n|\n|\r)(?P<data>()re";
const char* const kResultsTail = R"re()+)^\[END OF (?P=name)\])re";
const char* const kTensionParametersPattern =
    R"re(\[CALCULATION PARAMETERS TENSION PILES\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[END OF CALCULATION PARAMETERS TENSION PILES\])re";
// Unlike in v17, the opening marker has no space before its bracket, so the two versions need
// separate literals.
const char* const kBearingV19Pattern =
    R"re(\[CALCULATION PARAMETERS BEARING PILES EC 7\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\])re";

const char* const kResultsAnnotation = "Dict[str, Union[pd.DataFrame, Dict[str, Any]]]";
const char* const kParametersAnnotation = "Dict[str, Union[float, bool]]";

// ------------------------------------------------------------ text helpers

template <class C>
constexpr int kind_of() {
    // Maps the width of a code unit to the kind constant that PyUnicode_FromKindAndData expects in
    // substr.
    if constexpr (sizeof(C) == 1) return PyUnicode_1BYTE_KIND;
    else if constexpr (sizeof(C) == 2) return PyUnicode_2BYTE_KIND;
    else return PyUnicode_4BYTE_KIND;
}

// f(scan::Text<C>) for the code units of a str
template <class F>
decltype(auto) with_text(py::handle s, F&& f) {
    // Checked at compile time: f has to return a real object, since an accessor could refer to
    // something that ends with the block.
    static_assert(rt::detail::is_result<decltype(f(std::declval<sc::Text<char>>()))>,
                  "a block returns an object, not an accessor");
    // The macros below do not check the type, so s must be a str; callers run require_str first.
    // The Text points straight into the string's own storage, so s must stay alive until f
    // returns.
    PyObject* o = s.ptr();
    const auto n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(o));
    // Python stores a str with 1, 2 or 4 bytes per character, depending on its widest one. f is
    // compiled for all three widths and must return the same type each time.
    switch (PyUnicode_KIND(o)) {
        case PyUnicode_1BYTE_KIND:
            return f(sc::Text<char>{static_cast<const char*>(PyUnicode_DATA(o)), n});
        case PyUnicode_2BYTE_KIND:
            return f(sc::Text<char16_t>{static_cast<const char16_t*>(PyUnicode_DATA(o)), n});
        default:
            return f(sc::Text<char32_t>{static_cast<const char32_t*>(PyUnicode_DATA(o)), n});
    }
}

template <class C>
py::str substr(sc::Text<C> t, std::size_t b, std::size_t e) {
    // Copies the characters from b up to but not including e, so the result stays valid after the
    // scanned buffer is gone. Python picks the narrowest storage for the copy, whatever the width
    // of the source.
    PyObject* s = PyUnicode_FromKindAndData(kind_of<C>(), t.p + b, static_cast<Py_ssize_t>(e - b));
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}
template <class C>
py::str substr(sc::Text<C> t, sc::Span s) {
    return substr(t, s.b, s.e);
}

template <class C>
void append(py::list& list, sc::Text<C> t, std::size_t b, std::size_t e) {
    py::str s = substr(t, b, e);
    // PyList_Append takes its own reference, so s can release its reference on return.
    if (PyList_Append(list.ptr(), s.ptr()) < 0) throw py::error_already_set();
}

// The native matchers read str only; anything else goes to the pattern
// itself, which raises the TypeError that `re` gives for it.
void require_str(py::handle value, py::handle owner, const char* pattern, const char* method) {
    if (PyUnicode_Check(value.ptr())) return;
    py::object bound = owner.attr(pattern).attr(method);
    // re's sub takes the replacement before the text, while search and finditer take the text
    // alone.
    if (std::string_view(method) == "sub")
        bound("", value);
    else
        bound(value);
    // Reached only if the pattern accepted the value after all. It makes sure that this function
    // returns for a str and for nothing else.
    rt::type_error("expected string");
}

// flag is the name of an attribute of re, such as "DOTALL" or "MULTILINE"; null compiles without
// flags.
py::object compile(const rt::Module& m, py::object text, const char* flag = nullptr) {
    py::object re = m.get("re");
    return flag ? re.attr("compile")(text, re.attr(flag)) : re.attr("compile")(text);
}

// Being noreturn, it can end a function or a lambda that has to return a value, with no return
// statement after it.
[[noreturn]] void parsing_error(rt::Call& c, const char* message) { c.raise("ParsingError", py::str(message)); }

// Parses like Python's float(): blanks around the number are fine, and text that is not a number
// raises ValueError.
py::object to_float(py::handle text) { return rt::steal(PyFloat_FromString(text.ptr())); }

// a str read from the file against an ASCII literal
bool equals_ascii(py::handle text, const char* ascii) {
    return PyUnicode_CompareWithASCIIString(text.ptr(), ascii) == 0;
}

// `pd.DataFrame(rows, columns=columns).apply(_to_numeric)`, or its to_dict()
py::object frame(rt::Call& c, py::handle rows, py::handle columns, py::handle as_pandas) {
    py::object df = c.global("pd").attr("DataFrame")(rows, py::arg("columns") = columns);
    // DataFrame.apply hands over one column at a time, so each column is converted as a whole or
    // left as text. _to_numeric is looked up in the module at the time of the call.
    df = df.attr("apply")(c.global("_to_numeric"));
    // to_dict() gives {column: {row index: value}}, with the rows numbered from 0.
    return rt::truthy(as_pandas) ? df : df.attr("to_dict")();
}

// the group `data` of a parameter block of the dump-file section, or a ParsingError
py::str parameter_block(rt::Call& c, std::string_view open, std::string_view close, const char* message) {
    py::object raw = c.self().attr("_raw_results");
    // The pattern named here is used only when the raw results are not a str, so each class
    // calling this function needs that attribute, its own or inherited.
    require_str(raw, c.self(), "_CALCULATION_PARAMETERS_PATTERN", "search");
    return with_text(raw, [&](auto t) -> py::str {
        sc::Span data;
        // A missing opening or closing marker ends in the caller's message, so the span is used
        // only after a match.
        if (sc::literal_block(t, 0, open, close, data) == sc::npos) parsing_error(c, message);
        return substr(t, data);
    });
}

// ------------------------------------------------------------ v19 tables

py::object parse_tables(rt::Call& c) {
    // This is a class method, so c.self() is the class. The text comes in as an argument, which
    // lets it be called without a parser instance.
    py::handle cls = c.self(), string = c["string"], as_pandas = c["as_pandas"];
    require_str(string, cls, "_DATAFRAME_PATTERN", "finditer");
    py::dict tables;
    with_text(string, [&](auto raw) {
        using C = std::remove_cv_t<std::remove_reference_t<decltype(raw[0])>>;
        // read as if the text had LF breaks and ended with one, so that a
        // table closing the section is read too
        std::vector<C> buffer;
        sc::normalize(raw, buffer);
        // The dump section is cut off before the line break in front of its end marker. Without
        // this LF its last table would lack the break that must follow its closing line.
        buffer.push_back(C('\n'));
        // Taken after the push_back, which may move the buffer and would leave an earlier pointer
        // dangling.
        sc::Text<C> t{buffer.data(), buffer.size()};
        for (const sc::TableV19& table : sc::tables_v19(t)) {
            py::list rows;
            // Once a quote is left open, the remaining lines are skipped and the error is raised
            // after the loop, with the wording of Python's shlex.
            bool closed = true;
            sc::split_lines(t, table.data.b, table.data.e, [&](std::size_t b, std::size_t e) {
                if (!closed) return;
                py::list row;
                // Cells are split like shell words, so a quoted value with spaces stays in one
                // cell. The v17 tables are split at blanks alone.
                closed = sc::split_shlex(t, b, e, [&](std::size_t x, std::size_t y) { append(row, t, x, y); });
                if (PyList_Append(rows.ptr(), row.ptr()) < 0) throw py::error_already_set();
            });
            if (!closed) rt::value_error("No closing quotation");
            py::list columns;
            // Each line of the column block is one column name, so names may contain spaces.
            sc::split_lines(t, table.columns.b, table.columns.e,
                            [&](std::size_t b, std::size_t e) { append(columns, t, b, e); });
            // Keyed by table name: when a name occurs twice, the later table replaces the earlier
            // one.
            tables[substr(t, table.name)] = frame(c, rows, columns, as_pandas);
        }
    });
    return tables;
}

// ------------------------------------------------------------ v17 tension results

// A pile-group number far beyond any model (a model holds at most 200 piles),
// which would make the list of groups take any amount of memory.
constexpr long kLastPlacedGroup = 100000;

// The piles of group n go to position n - 1, the list grown with empty lists
// for groups that come later; a number below 1 or beyond kLastPlacedGroup is
// appended at the end.
void place_group(py::list& groups, py::handle number, py::handle piles) {
    // The limits are compared as Python ints because the number comes from the file and may not
    // fit a C integer. Only a number known to lie from 1 to kLastPlacedGroup is converted below.
    py::int_ first(1), last(kLastPlacedGroup);
    int low = PyObject_RichCompareBool(number.ptr(), first.ptr(), Py_LT);
    // Skipped when the first comparison was true or failed, so no further Python call is made
    // while an exception is pending.
    int high = low ? 0 : PyObject_RichCompareBool(number.ptr(), last.ptr(), Py_GT);
    if (low < 0 || high < 0) throw py::error_already_set();
    if (low || high) {
        if (PyList_Append(groups.ptr(), piles.ptr()) < 0) throw py::error_already_set();
        return;
    }
    // Example: with one group in the list, group 4 gets index 3. Two empty lists are added for
    // groups 2 and 3, and then the piles are appended. If group 2 comes later, its index 1 already
    // exists and the empty list there is replaced.
    const Py_ssize_t index = PyLong_AsSsize_t(number.ptr()) - 1;
    if (index < PyList_GET_SIZE(groups.ptr())) {
        // PyList_SetItem takes over a reference, even when it fails. The borrowed handle is
        // therefore given one of its own, which is then released to the call.
        if (PyList_SetItem(groups.ptr(), index, py::reinterpret_borrow<py::object>(piles).release().ptr()) < 0)
            throw py::error_already_set();
        return;
    }
    while (PyList_GET_SIZE(groups.ptr()) < index)
        if (PyList_Append(groups.ptr(), py::list().ptr()) < 0) throw py::error_already_set();
    if (PyList_Append(groups.ptr(), piles.ptr()) < 0) throw py::error_already_set();
}

// Builds a dict with two entries: pile_groups, the pile numbers by group, and data, the tables by
// section, then CPT name where there is one, then pile type.
py::object tension_results(rt::Call& c) {
    py::handle self = c.self(), as_pandas = c["as_pandas"];
    py::dict results;
    py::list groups;
    py::dict data;
    // Both containers go into the result while still empty. They are shared objects, so what the
    // loops add later appears in it.
    results["pile_groups"] = groups;
    results["data"] = data;
    py::object raw = self.attr("_raw_results");
    require_str(raw, self, "_CALCULATION_PARAMETERS_PATTERN", "sub");
    with_text(raw, [&](auto r) {
        using C = std::remove_cv_t<std::remove_reference_t<decltype(r[0])>>;
        // Declared outside the branches because n and t may point into these vectors until the end
        // of the block.
        std::vector<C> normal, buffer;
        sc::Text<C> n = r;  // read in place where no break needs mending
        if (r.find(0, C('\r')) != sc::npos) {
            sc::normalize(r, normal);
            n = {normal.data(), normal.size()};
        }
        // without the tension calculation-parameter blocks
        std::size_t pos = 0;
        // Copies the text between the parameter blocks and skips the blocks. If a text of 100
        // characters has one block from 20 to 60, the first round copies 0 to 20 and sets pos to
        // 60. The next finds no block, and the tail from 60 to 100 is added after the loop, which
        // makes 80 characters.
        while (pos <= n.n) {
            sc::Span block;
            std::size_t begin = 0;
            std::size_t end = sc::literal_block(n, pos, "[CALCULATION PARAMETERS TENSION PILES]",
                                                "[END OF CALCULATION PARAMETERS TENSION PILES]", block, &begin);
            if (end == sc::npos) break;
            buffer.insert(buffer.end(), n.p + pos, n.p + begin);
            pos = end;
        }
        sc::Text<C> t = n;
        // pos is still 0 when no block was found; the buffer is then empty and the text is read in
        // place without a copy.
        if (pos) {
            buffer.insert(buffer.end(), n.p + std::min(pos, n.n), n.p + n.n);
            t = {buffer.data(), buffer.size()};
        }

        for (const sc::Section& s : sc::sections_v17(t)) {
            // The section body becomes a text of its own, so offsets from lines and tables count
            // from its start. They must be cut from w, while the section name is cut from t.
            const sc::Text<C> w{t.p + s.data.b, s.data.e - s.data.b};
            const sc::Lines<C> lines(w);
            py::dict table_results;
            for (const auto& tb : sc::tables_v17(lines)) {
                py::list piles;
                sc::split_lines(w, lines.start(tb.piles_begin), lines.start(tb.piles_end),
                                [&](std::size_t b, std::size_t e) {
                                    // Each line holds one pile number. int() ignores the blanks
                                    // around it, so the indentation need not be removed.
                                    py::int_ pile(substr(w, b, e));
                                    if (PyList_Append(piles.ptr(), pile.ptr()) < 0) throw py::error_already_set();
                                });
                // The list of groups is shared by all sections and tables, so a group number that
                // comes up again overwrites its earlier piles.
                place_group(groups, py::int_(substr(w, lines.digits(tb.group))), piles);
                py::list rows;
                sc::split_lines(w, lines.start(tb.frame_begin), lines.start(tb.frame_end),
                                [&](std::size_t b, std::size_t e) {
                                    py::list row;
                                    sc::split_words(w, b, e, [&](std::size_t x, std::size_t y) { append(row, w, x, y); });
                                    if (PyList_Append(rows.ptr(), row.ptr()) < 0) throw py::error_already_set();
                                });
                py::list columns;
                sc::split_words(w, lines.start(tb.columns), lines.end(tb.columns),
                                [&](std::size_t b, std::size_t e) { append(columns, w, b, e); });
                py::object df = frame(c, rows, columns, as_pandas);
                // Without a CPT name this is the section's dict itself, so the pile type becomes a
                // key directly at that level. With a name, the pile types go into a dict of their
                // own under it.
                py::object cpt_results = table_results;
                if (tb.cpt != sc::npos)
                    cpt_results = table_results.attr("setdefault")(substr(w, lines.line(tb.cpt)), py::dict());
                // The frames are collected in a list, because the same pile type may occur in
                // several tables of one section or CPT.
                cpt_results.attr("setdefault")(substr(w, lines.line(tb.pile_type)), py::list()).attr("append")(df);
            }
            // A section in which no table was read gets no entry, not even an empty one.
            if (py::len(table_results)) data[substr(t, s.name)] = table_results;
        }
    });
    return results;
}

// ------------------------------------------------------------ members

rt::Fn results_fn() {
    // Shared by the parser classes, so that as_pandas has the same default everywhere. Callers add
    // the implementation and may replace the return annotation.
    return rt::Fn("results").arg("self").arg("as_pandas", "bool", py::bool_(true)).returns(kResultsAnnotation);
}

rt::Fn parameters_fn() { return rt::Fn("calculation_parameters").arg("self").returns(kParametersAnnotation); }

// `return self._parse_tables(self._raw_results, as_pandas)`
py::object own_tables(rt::Call& c) {
    // _parse_tables comes from _ParserV19, so this suits only classes that have it among their
    // bases.
    return c.self().attr("_parse_tables")(c.self().attr("_raw_results"), c["as_pandas"]);
}

rt::Fn raising_init(const char* message) {
    // Takes the place of the base constructor, so _raw_results is not set. select_parser can still
    // choose such a class, and creating the object then ends in this ParsingError.
    return rt::Fn("__init__").arg("self").arg("pqd_file", "StringIO").impl([message](rt::Call& c) -> py::object {
        parsing_error(c, message);
    });
}

// Implements __new__: calling OutputFileParser with a file gives an instance of the class that
// fits its version, model and calculation type. Python then runs the constructor of that class
// with the same file.
py::object select_parser(rt::Call& c) {
    py::handle cls = c.self();
    // A subclass that is called directly is created as it is, without looking at the file.
    if (!cls.is(c.global("OutputFileParser"))) return c.super_().attr("__new__")(cls);
    py::object text = c["pqd_file"].attr("getvalue")();
    require_str(text, cls, "_VERSION_PATTERN", "search");
    py::object major, model_type, model_name, calculation_type;
    with_text(text, [&](auto t) {
        // The three headers are checked one after another, so a file that lacks several is
        // reported for the first one only.
        sc::Span version = sc::version(t);
        if (!version.found()) parsing_error(c, "Could not extract version number ([VERSION EXTERNALS]) from the output file.");
        sc::Span type, name;
        if (!sc::model(t, type, name)) parsing_error(c, "Could not extract model-type ([MODEL]) from the output file.");
        sc::Span calculation = sc::calculation_type(t);
        if (!calculation.found())
            parsing_error(c, "Could not extract calculation-type ([CALCULATIONTYPE]) from the output file.");
        // The major version is the text before the first dot, so "19.1.2" gives "19". The search
        // may run past the version line, so a dot beyond its end is ignored and the whole version
        // is used.
        std::size_t dot = t.find(version.b, decltype(t[0])('.'));
        major = substr(t, version.b, dot == sc::npos || dot > version.e ? version.e : dot);
        model_type = substr(t, type);
        model_name = substr(t, name);
        calculation_type = substr(t, calculation);
    });
    // a row not implemented raises a bare ValueError, which the handler turns into the ParsingError
    const char* chosen = rt::try_except(
        [&]() -> const char* {
            bool v17 = equals_ascii(major, "17"), v19 = equals_ascii(major, "19");
            if (v17 || v19) {
                // Tested before the model type, so a verification gets the same parser for bearing
                // and tension piles.
                if (equals_ascii(calculation_type, "1")) return v17 ? "_VerificationParserV17" : "_VerificationParserV19";
                if (equals_ascii(model_type, "0"))
                    return v17 ? "_PreliminaryBearingParserV17" : "_PreliminaryBearingParserV19";
                if (equals_ascii(model_type, "1"))
                    return v17 ? "_PreliminaryTensionParserV17" : "_PreliminaryTensionParserV19";
            }
            // Reached for other versions, and for model types other than 0 and 1. Raising inside
            // the block leads to the handler below, which has the names for the message.
            rt::raise_instance(c.global("ValueError")());
        },
        [&](const py::error_already_set& e) -> const char* {
            // Any other exception passes on unchanged; only the ValueError becomes a ParsingError,
            // without the original shown as its cause.
            if (!rt::matches(e, c.global("ValueError"))) throw;
            rt::raise_from_none(c.global("ParsingError"),
                                rt::f("Parser for model type '{}: {}' is not (yet) implemented for version {}.",
                                      model_type, model_name, major));
        });
    // The class is looked up by name at call time, because the version parsers are defined after
    // OutputFileParser. Each of them derives from it, and for that reason Python goes on to call
    // __init__ on the new object.
    return c.super_().attr("__new__")(c.global(chosen));
}

// ------------------------------------------------------------ classes

void define_output_file_parser(const rt::Module& m) {
    rt::ClassBuilder b(m, "OutputFileParser");
    b.doc(docs::kOutputFileParser);
    b.attr("_VERSION_PATTERN", compile(m, py::str(kVersionPattern)));
    b.attr("_MODEL_PATTERN", compile(m, py::str(kModelPattern)));
    b.attr("_CALCULATION_TYPE_PATTERN", compile(m, py::str(kCalculationTypePattern)));
    b.attr("_OUTPUT_PATTERN", compile(m, py::str(kOutputPattern), "DOTALL"));
    b.staticmethod(rt::Fn("__new__").arg("cls").arg("pqd_file", "StringIO").returns("Any").impl(select_parser));
    b.method(rt::Fn("__init__")
                 .arg("self")
                 .arg("pqd_file", "StringIO")
                 .doc(docs::kOutputFileParserInit)
                 .impl([](rt::Call& c) -> py::object {
                     py::object text = c["pqd_file"].attr("getvalue")();
                     require_str(text, c.self(), "_OUTPUT_PATTERN", "search");
                     // Only the dump section is kept, not the whole file, so the version parsers
                     // search within that part alone.
                     c.self().attr("_raw_results") = with_text(text, [&](auto t) -> py::object {
                         sc::Span data = sc::dump_section(t);
                         if (!data.found())
                             parsing_error(c, "Could not extract output ([DUMPFILE OUTPUT]) from the output file.");
                         return substr(t, data);
                     });
                     return py::none();
                 }));
    b.property(rt::Fn("raw_results").arg("self").returns("str").impl([](rt::Call& c) -> py::object {
        return c.self().attr("_raw_results");
    }));
    // Every version parser must define or inherit both members. The body returning None is only a
    // placeholder behind the documentation.
    b.abstract_property(parameters_fn().doc(docs::kCalculationParameters).impl([](rt::Call&) -> py::object { return py::none(); }));
    b.abstract_method(results_fn().doc(docs::kResults).impl([](rt::Call&) -> py::object { return py::none(); }));
    b.build();

    // Tries to convert a column to numbers and returns it unchanged if that fails, so text columns
    // survive. Exceptions outside Exception, such as KeyboardInterrupt, still get through.
    m.set("_to_numeric", rt::Fn("_to_numeric").arg("x", "Any").returns("Any").impl([](rt::Call& c) -> py::object {
        return rt::try_except([&]() -> py::object { return c.global("pd").attr("to_numeric")(c["x"]); },
                              [&](const py::error_already_set& e) {
                                  if (!rt::matches(e, c.global("Exception"))) throw;
                                  return c.arg("x");
                              });
    }).make(m));
}

void define_version_parsers(const rt::Module& m) {
    auto parser = [&] { return m.get("OutputFileParser"); };
    {
        // Has no parser base and holds only the table reading, which the v19 classes add through
        // multiple inheritance. It must be defined before them.
        rt::ClassBuilder b(m, "_ParserV19");
        b.doc(docs::kParserV19);
        b.attr("_DATAFRAME_PATTERN", compile(m, py::str(kDataframePattern), "DOTALL"));
        b.classmethod(rt::Fn("_parse_tables")
                          .arg("cls")
                          .arg("string", "str")
                          .arg("as_pandas", "bool", py::bool_(true))
                          .returns(kResultsAnnotation)
                          .impl(parse_tables));
        b.build();
    }
    {
        rt::ClassBuilder b(m, "_PreliminaryBearingParserV17", py::make_tuple(parser()));
        b.attr("_CALCULATION_PARAMETERS_PATTERN", compile(m, py::str(kBearingV17Pattern), "DOTALL"));
        b.property(parameters_fn().impl([](rt::Call& c) -> py::object {
            py::str data = parameter_block(
                c, "[CALCULATION PARAMETERS BEARING PILES EC 7 ]", "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]",
                "Could not extract calculation parameters ([CALCULATION PARAMETERS BEARING PILES EC 7 ]) from the "
                "output file.");
            // The block must have five lines: four numbers in a fixed order and a flag. The lines
            // carry no names, so the keys are supplied here.
            auto lines = rt::unpack(data.attr("splitlines")(), 5);
            py::dict out;
            out["Ksi3Used"] = to_float(lines[0]);
            out["Ksi4Used"] = to_float(lines[1]);
            out["GammaBUsed"] = to_float(lines[2]);
            out["GammaSUsed"] = to_float(lines[3]);
            // The comparison is exact: "1" gives True, and any other text, even " 1", gives False.
            out["IsKsi3Used"] = py::bool_(equals_ascii(lines[4], "1"));
            return out;
        }));
        b.method(results_fn().impl([](rt::Call& c) -> py::object {
            parsing_error(c,
                          "'results' for parser of model type 'Bearing Piles', calculation type 'Preliminary "
                          "Design'is not (yet) implemented for version v17.");
        }));
        b.build();
    }
    {
        rt::ClassBuilder b(m, "_PreliminaryTensionParserV17", py::make_tuple(parser()));
        b.doc(docs::kPreliminaryTensionParserV17);
        py::object data_pattern = compile(m, py::str(kTensionDataPattern), "MULTILINE");
        b.attr("_DATA_PATTERN", data_pattern);
        // The full pattern is put together from the text of the compiled one, so a change to the
        // table pattern carries over to the results pattern.
        py::object text = py::str(kResultsHead) + data_pattern.attr("pattern") + py::str(kResultsTail);
        b.attr("_RESULTS_PATTERN", compile(m, text, "MULTILINE"));
        b.attr("_CALCULATION_PARAMETERS_PATTERN", compile(m, py::str(kTensionParametersPattern), "DOTALL"));
        b.property(parameters_fn().impl([](rt::Call& c) -> py::object {
            py::str data = parameter_block(
                c, "[CALCULATION PARAMETERS TENSION PILES]", "[END OF CALCULATION PARAMETERS TENSION PILES]",
                "Could not extract calculation parameters ([CALCULATION PARAMETERS TENSION PILES]) from the output "
                "file.");
            py::dict out;
            for (py::handle line : data.attr("splitlines")()) {
                // A line has the value first: "1.25 : Name" becomes {"Name": 1.25}. A line without
                // exactly one " : " does not unpack into two parts.
                auto parts = rt::unpack(line.attr("split")(" : "), 2);
                out[parts[1]] = to_float(parts[0]);
            }
            return out;
        }));
        b.method(results_fn().returns("Dict[str, Any]").impl(tension_results));
        b.build();
    }
    {
        rt::ClassBuilder b(m, "_VerificationParserV17", py::make_tuple(parser()));
        // The constructor raises, so the two members below, which return empty dicts, serve to
        // fill in the abstract ones.
        b.method(raising_init("Parser for calculation type 'Verification' is not (yet) implemented for version v17."));
        b.property(parameters_fn().impl([](rt::Call&) -> py::object { return py::dict(); }));
        b.method(results_fn().impl([](rt::Call&) -> py::object { return py::dict(); }));
        b.build();
    }
    {
        rt::ClassBuilder b(m, "_PreliminaryBearingParserV19", py::make_tuple(parser(), m.get("_ParserV19")));
        b.method(raising_init("Parser for model type 'Bearing Piles', calculation type 'Preliminary Design' is not "
                              "(yet)implemented for version v19."));
        b.property(parameters_fn().impl([](rt::Call& c) -> py::object {
            parsing_error(c,
                          "'calculation_parameters' for parser of model type 'Bearing Piles', calculation type "
                          "'Preliminary Design' is not (yet) implemented for version v19.");
        }));
        b.method(results_fn().impl(own_tables));
        b.build();
    }
    {
        // calculation_parameters and its pattern are inherited from the v17 class, as is the base
        // constructor. Only results is replaced, because v19 writes its tables in the other
        // layout.
        rt::ClassBuilder b(m, "_PreliminaryTensionParserV19",
                           py::make_tuple(m.get("_PreliminaryTensionParserV17"), m.get("_ParserV19")));
        b.method(results_fn().impl(own_tables));
        b.build();
    }
    {
        // Keeps the constructor of OutputFileParser, so unlike the v17 verification parser it can
        // be created and gives both parameters and results.
        rt::ClassBuilder b(m, "_VerificationParserV19", py::make_tuple(parser(), m.get("_ParserV19")));
        b.attr("_CALCULATION_PARAMETERS_PATTERN", compile(m, py::str(kBearingV19Pattern), "DOTALL"));
        b.property(parameters_fn().impl([](rt::Call& c) -> py::object {
            py::str data = parameter_block(
                c, "[CALCULATION PARAMETERS BEARING PILES EC 7]", "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]",
                "Could not extract calculation parameters ([CALCULATION PARAMETERS BEARING PILES EC 7]) from the "
                "output file.");
            auto lines = rt::unpack(data.attr("splitlines")(), 5);
            std::vector<std::vector<py::object>> pairs;
            // Each line reads "name = value", so the keys come from the file. All five are split
            // before any is converted.
            for (auto& line : lines) pairs.push_back(rt::unpack(line.attr("split")(" = "), 2));
            py::dict out;
            for (int k = 0; k < 4; ++k) out[pairs[k][0]] = to_float(pairs[k][1]);
            // Position decides the type: the first four values are numbers and the fifth is a
            // flag, whatever their names are.
            out[pairs[4][0]] = py::bool_(equals_ascii(pairs[4][1], "1"));
            return out;
        }));
        b.method(results_fn().impl(own_tables));
        b.build();
    }
}

}  // namespace

// OutputFileParser must be in the module first, since the version parsers fetch it as a base
// class.
void define_parsers(const rt::Module& m) {
    define_output_file_parser(m);
    define_version_parsers(m);
}

}  // namespace palora
