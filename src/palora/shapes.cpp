// The pile shapes: the abstract base with its shape-code enumeration and the twelve concrete shapes.
#include <string>
#include <vector>

#include "docs.hpp"
#include "palora.hpp"

namespace palora {
namespace {

// The dimensions are arbitrary caller objects: every operation is Python's.
py::object per_mille(py::handle v) { return rt::steal(PyNumber_TrueDivide(v.ptr(), py::int_(1000).ptr())); }
// The float is the left operand, so its own multiplication is tried first, before any reflected
// method of `v`: 0.4 gives 0.5 * 0.4 = 0.2.
py::object half(py::handle v) { return rt::steal(PyNumber_Multiply(py::float_(0.5).ptr(), v.ptr())); }
// Asks Python for `a >= b` and then takes the truth of whatever object comes back, so the operands
// may be any type that defines the comparison.
bool at_least(py::handle a, py::handle b) {
    return rt::truthy(rt::steal(PyObject_RichCompare(a.ptr(), b.ptr(), Py_GE)));
}

// Raises ModelError "'<small>' must be smaller than <what> (currently {lhs} >= {rhs})" when lhs >= rhs.
void require_smaller(const rt::Call& c, const char* small, const char* what, py::handle lhs, py::handle rhs) {
    // Equality fails too: 0.4 against 0.4 raises, 0.39 against 0.4 passes. A float NaN on either
    // side compares false and therefore returns here without an error.
    if (!at_least(lhs, rhs)) return;
    py::object error = c.global("ModelError");
    std::string tmpl = std::string("'") + small + "' must be smaller than " + what + " (currently {} >= {})";
    rt::raise(error, rt::f(tmpl.c_str(), lhs, rhs));
}

using Check = void (*)(const rt::Call&);

// A constructor that runs its checks, then stores each argument under the parameter's own name.
rt::Fn constructor(const char* doc, std::vector<const char*> params, Check check = nullptr) {
    // The lambda keeps its own copy of the vector, but the names in it are bare pointers. They
    // must outlive the function object, which string literals do.
    rt::Fn fn("__init__");
    fn.arg("self");
    for (const char* p : params) fn.arg(p, "float");
    return fn.doc(doc).impl([params, check](rt::Call& c) -> py::object {
        // The check runs before the first assignment, so a rejected set of arguments leaves none
        // of these attributes on the object.
        if (check) check(c);
        for (const char* p : params) py::setattr(c.self(), p, c[p]);
        return py::none();
    });
}

// The enumeration member is looked up through the global `_PileShape` on each read of the
// property, not when the class is defined. `member` is kept as a pointer and has to name an entry
// of shape_enum.
rt::Fn shape_property(const char* member) {
    return rt::Fn("_shape").arg("self").returns("_PileShape._Shape").impl([member](rt::Call& c) -> py::object {
        return c.global("_PileShape").attr("_Shape").attr(member);
    });
}

struct Pair {
    const char* attr;
    const char* label;
    bool per_mille;  // a thickness in mm, shown in m
};

// Each read builds a new list of (value, label) tuples in the order of `pairs`, from the
// attributes as they are at that moment.
rt::Fn data_property(std::vector<Pair> pairs) {
    return rt::Fn("_data").arg("self").returns("List[Tuple[float, str]]").impl([pairs](rt::Call& c) -> py::object {
        py::list out;
        for (const Pair& p : pairs) {
            // This is an ordinary Python attribute read, so `attr` may name a computed property as
            // well as a stored value; define_hollow relies on that for `internal_diameter`.
            py::object v = c.self().attr(p.attr);
            // A thickness of 12 is put out as 0.012, while the attribute on the object stays 12.
            out.append(py::make_tuple(p.per_mille ? per_mille(v) : v, p.label));
        }
        return out;
    });
}

// The width is tested before the length, so when both are wrong only the width is reported.
// `base_height` takes no part in the checks.
void check_rect_enl(const rt::Call& c) {
    require_smaller(c, "shaft_width", "'base_width'", c["shaft_width"], c["base_width"]);
    require_smaller(c, "shaft_length", "'base_length'", c["shaft_length"], c["base_length"]);
}

// Left operand before right one, as Python evaluates them.
void check_hollow(const rt::Call& c) {
    // The wall arrives in mm and the diameter in m. With a diameter of 0.5 the limit is 0.25: a
    // wall of 20 becomes 0.02 and passes, a wall of 250 becomes 0.25 and raises. The message shows
    // the converted figures, not the ones the caller passed.
    py::object wall = per_mille(c["wall_thickness"]);
    require_smaller(c, "wall_thickness", "half of 'external_diameter'", wall, half(c["external_diameter"]));
}

// RoundEnlPile and DrivenBasePile go through this check as well, because their constructor calls
// the one of LostTipPile.
void check_lost_tip(const rt::Call& c) {
    require_smaller(c, "pile_diameter", "'base_diameter'", c["pile_diameter"], c["base_diameter"]);
}

void check_h_shape(const rt::Call& c) {
    require_smaller(c, "thickness_web", "'width'", per_mille(c["thickness_web"]), c["width"]);
    // Both operands need a calculation here, and C++ leaves the order of argument evaluation open,
    // so the flange is converted in a statement of its own. For a height of 0.3 the limit is 0.15,
    // which a flange of 150 reaches and so fails.
    py::object flange = per_mille(c["thickness_flange"]);
    require_smaller(c, "thickness_flange", "half of 'height'", flange, half(c["height"]));
}

// Each member's value is the tuple (code, text), which `_serialize` of the base later splits into
// `num` and `name`.
py::object shape_enum(const rt::Module& m) {
    const std::pair<const char*, const char*> members[] = {
        {"ROUND", "Round pile"},
        {"RECT", "Rectangular pile"},
        {"ROUND_ENL", "Round pile with enlarged base"},
        {"RECT_ENL", "Rectangular pile with enlarged base"},
        {"TAPER", "Round tapered pile"},
        {"HOLLOW", "Round hollow pile with closed base"},
        {"LOST_TIP", "Round pile with lost tip"},
        {"DRIVEN", "Round pile with in situ formed base"},
        {"SECTION", "Section"},
        {"HOL_OPEN", "Round open-ended hollow pile"},
        {"H", "H-shaped profile"},
        {"USER_DEFINED", "User defined"},
    };
    std::vector<rt::Member> values;
    py::dict annotations;
    // The code is the position in the table, from 0 for ROUND to 11 for USER_DEFINED. Inserting or
    // moving a row renumbers the rows after it and so changes the serialized `num`.
    int code = 0;
    for (const auto& [name, text] : members) {
        values.push_back({name, py::make_tuple(code++, text)});
        annotations[name] = "'_PileShape._Shape'";
    }
    // With the last argument false the class is not bound in the module; define_base hangs it on
    // `_PileShape` instead, which matches the qualified name `_PileShape._Shape`.
    return rt::make_enum(m, "_Shape", values, annotations, "_PileShape", false);
}

// ABCMeta together with the two abstract properties keeps Python from instantiating a shape until
// a subclass supplies both `_shape` and `_data`.
void define_base(const rt::Module& m) {
    rt::ClassBuilder b(m, "_PileShape", py::tuple(), m.get("ABCMeta"));
    b.attr("_Shape", shape_enum(m));
    b.abstract_property(rt::Fn("_shape").arg("self").returns("'_Shape'").impl([](rt::Call&) -> py::object { return py::none(); }));
    b.abstract_property(
        rt::Fn("_data").arg("self").returns("List[Tuple[float, str]]").impl([](rt::Call&) -> py::object { return py::none(); }));
    // Concrete and shared by the shapes, which differ only in what their two properties return. A
    // RectPile gives `num` 1, `name` "Rectangular pile" and its width and length under `data`.
    b.method(rt::Fn("_serialize").arg("self").returns("Dict[str, Any]").impl([](rt::Call& c) -> py::object {
        auto code = rt::unpack(c.self().attr("_shape").attr("value"), 2);
        py::dict out;
        out["num"] = code[0];
        out["name"] = code[1];
        out["data"] = c.self().attr("_data");
        return out;
    }));
    b.build();
}

// The base is fetched from the module at definition time, so it has to be defined and bound there
// before any class that derives from it.
py::tuple bases(const rt::Module& m, const char* base) { return py::make_tuple(m.get(base)); }

// A shape whose members are the constructor, `_shape` and `_data`, in that order.
void define_plain(const rt::Module& m, const char* name, const char* base, const rt::Fn& init, const char* member,
                  std::vector<Pair> pairs) {
    rt::ClassBuilder b(m, name, bases(m, base));
    b.method(init).property(shape_property(member)).property(data_property(std::move(pairs)));
    b.build();
}

// A shape that only changes the shape code of its base.
void define_recoded(const rt::Module& m, const char* name, const char* base, const char* doc, const char* member) {
    // Constructor and `_data` are inherited: a SectionPile takes and lists the same values as a
    // RectPile but is written with code 8 instead of 1.
    rt::ClassBuilder b(m, name, bases(m, base));
    b.doc(doc).property(shape_property(member));
    b.build();
}

void define_hollow(const rt::Module& m, const char* name, const char* doc, const char* member) {
    rt::ClassBuilder b(m, name, bases(m, "_PileShape"));
    b.method(constructor(doc, {"external_diameter", "wall_thickness"}, check_hollow));
    b.property(shape_property(member));
    // Derived on each read and never stored, so it follows later changes to either attribute. It
    // has no setter, so assigning to it raises AttributeError.
    b.property(rt::Fn("internal_diameter").arg("self").returns("float").impl([](rt::Call& c) -> py::object {
        py::object external = c.self().attr("external_diameter");
        // The wall is doubled in mm and only then converted: for a diameter of 0.5 and a wall of
        // 20, 40 / 1000 = 0.04 leaves 0.46. The diameter is read first to keep Python's
        // left-to-right order.
        py::object wall = rt::steal(PyNumber_Multiply(py::int_(2).ptr(), c.self().attr("wall_thickness").ptr()));
        return rt::steal(PyNumber_Subtract(external.ptr(), per_mille(wall).ptr()));
    }));
    b.property(data_property({{"external_diameter", "External diameter [m)", false},
                              {"internal_diameter", "Internal diameter [m)", false}}));
    b.build();
}

void define_round_enl(const rt::Module& m) {
    rt::ClassBuilder b(m, "RoundEnlPile", bases(m, "LostTipPile"));
    b.method(rt::Fn("__init__")
                 .arg("self")
                 .arg("base_diameter", "float")
                 .arg("pile_diameter", "float")
                 .arg("base_height", "float")
                 .doc(docs::kRoundEnlPileInit)
                 .impl([](rt::Call& c) -> py::object {
                     // The base constructor checks and stores both diameters first; if it raises,
                     // `base_height` is not set either.
                     c.super_().attr("__init__")(c["base_diameter"], c["pile_diameter"]);
                     py::setattr(c.self(), "base_height", c["base_height"]);
                     return py::none();
                 }));
    b.property(shape_property("ROUND_ENL"));
    b.property(rt::Fn("_data").arg("self").returns("List[Tuple[float, str]]").impl([](rt::Call& c) -> py::object {
        // The two diameter entries come from LostTipPile's getter, so a change to its list shows
        // up here as well. Adding the lists makes a new one with the base height last.
        py::object head = c.super_().attr("_data");
        py::list tail;
        tail.append(py::make_tuple(c.self().attr("base_height"), "Base height [m)"));
        return rt::steal(PyNumber_Add(head.ptr(), tail.ptr()));
    }));
    b.build();
}

}  // namespace

// The order matters, since bases are looked up in the module: `_PileShape` comes first, RectPile
// before SectionPile, and LostTipPile before RoundEnlPile before DrivenBasePile.
void define_shapes(const rt::Module& m) {
    define_base(m);
    define_plain(m, "RectPile", "_PileShape", constructor(docs::kRectPileInit, {"width", "length"}), "RECT",
                 {{"width", "Width [m)", false}, {"length", "Length [m)", false}});
    define_plain(
        m, "RectEnlPile", "_PileShape",
        constructor(docs::kRectEnlPileInit, {"base_width", "base_length", "base_height", "shaft_width", "shaft_length"},
                    check_rect_enl),
        "RECT_ENL",
        {{"base_width", "Base width [m)", false},
         {"base_length", "Base length [m)", false},
         {"base_height", "Base height [m)", false},
         {"shaft_width", "Shaft width [m)", false},
         {"shaft_length", "Shaft length [m)", false}});
    define_recoded(m, "SectionPile", "RectPile", docs::kSectionPile, "SECTION");
    define_plain(m, "UserPile", "_PileShape", constructor(docs::kUserPileInit, {"circumference", "cross_section"}),
                 "USER_DEFINED",
                 {{"circumference", "Circumference of pile [m)", false}, {"cross_section", "Pile area [m)", false}});
    define_plain(m, "RoundPile", "_PileShape", constructor(docs::kRoundPileInit, {"diameter"}), "ROUND",
                 {{"diameter", "Diameter [m)", false}});
    define_plain(m, "TaperPile", "_PileShape", constructor(docs::kTaperPileInit, {"diameter_tip", "increase"}), "TAPER",
                 {{"diameter_tip", "Diameter [m)", false}, {"increase", "Increase in diameter [m/m)", false}});
    define_hollow(m, "HollowPile", docs::kHollowPileInit, "HOLLOW");
    define_hollow(m, "HollowOpenPile", docs::kHollowOpenPileInit, "HOL_OPEN");
    define_plain(m, "LostTipPile", "_PileShape",
                 constructor(docs::kLostTipPileInit, {"base_diameter", "pile_diameter"}, check_lost_tip), "LOST_TIP",
                 {{"base_diameter", "Base diameter [m)", false}, {"pile_diameter", "Pile diameter [m)", false}});
    define_round_enl(m);
    define_recoded(m, "DrivenBasePile", "RoundEnlPile", docs::kDrivenBasePile, "DRIVEN");
    define_plain(
        m, "HShapedPile", "_PileShape",
        constructor(docs::kHShapedPileInit, {"height", "width", "thickness_web", "thickness_flange"}, check_h_shape),
        "H",
        {{"height", "Height H-shape [m)", false},
         {"width", "Width H-shape [m)", false},
         {"thickness_web", "Thickness web [m)", true},
         {"thickness_flange", "Thickness flange [m)", true}});
}

}  // namespace palora
