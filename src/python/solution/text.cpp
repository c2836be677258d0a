// PySolution: text forms, the printed table, equality, the container slots (len, iteration,
// indexing by sample number) and the capsule export and import.
#include <cstdint>
#include <format>
#include <string>
#include <utility>

#include "io/solution_repr.hpp"
#include "io/solution_table.hpp"
#include "python/arguments/counts.hpp"
#include "python/display/display.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/solution/py_values.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/views.hpp"

namespace qm::py {

namespace {

// The print arguments, converted in signature order by the frame.
struct LayoutArg {
    TableLayout layout;
};
struct MetadataArg {
    MetadataPosition position;
};
// A limit: a signed 64-bit integer (the interpreter's errors), then non-negative (ValueError).
struct Limit {
    // Already checked to be non-negative when it is converted.
    std::uint64_t value;
};

// Shared by the layout and show_metadata arguments. The object must convert to a str, or
// to_string's own error is raised as it is. The text then goes to the given parser, and a parser
// failure becomes a ValueError carrying the parser's message.
template <class Parsed>
PyResult<Parsed> parse_word(PyObject* o, auto parse) {
    auto text = to_string(o);
    if (!text) return raise(std::move(text).error());
    auto parsed = parse(*text);
    if (!parsed) return raise(value_error(std::move(parsed).error()));
    return Parsed{*parsed};
}

}  // namespace

template <>
struct FromPy<LayoutArg> {
    static PyResult<LayoutArg> convert(PyObject* o) {
        return parse_word<LayoutArg>(o, parse_layout);
    }
};
template <>
struct FromPy<MetadataArg> {
    static PyResult<MetadataArg> convert(PyObject* o) {
        return parse_word<MetadataArg>(o, parse_show_metadata);
    }
};
template <>
struct FromPy<Limit> {
    static PyResult<Limit> convert(PyObject* o) {
        // extract_non_negative applies both stages of the Limit rule. Its error, from the
        // interpreter or a ValueError, is raised unchanged.
        auto v = extract_non_negative(o);
        if (!v) return raise(std::move(v).error());
        return Limit{*v};
    }
};

namespace {

// `message` is a format string with one {} for the value. For example, max_lines = 0 gives "... at
// least 1; actual value: 0".
void check_at_least(std::uint64_t value, std::uint64_t least, std::string_view message) {
    if (value < least) throw value_error(std::vformat(message, std::make_format_args(value)));
}

std::string print(const PySolution& self, LayoutArg layout, Limit max_line_len, Limit max_col_len,
                  Limit max_lines, Limit max_var_name_len, MetadataArg show_metadata) {
    // The limits are checked in signature order, so only the first one that is too small is
    // reported. The line length needs at least 5, and each of the others needs at least 1.
    check_at_least(max_line_len.value, 5,
                   "`max_line_len needs` to be at least 5; actual value: {}");
    check_at_least(max_col_len.value, 1, "`max_col_len` needs to be at least 1; actual value: {}");
    check_at_least(max_lines.value, 1, "`max_lines` needs to be at least 1; actual value: {}");
    check_at_least(max_var_name_len.value, 1,
                   "`max_var_name_len` needs to be at least 1; actual value: {}");
    const SolutionPrintOptions options{max_line_len.value,     max_col_len.value,
                                       max_lines.value,        max_var_name_len.value,
                                       show_metadata.position, layout.layout};
    // The whole table is rendered while the read lock is held.
    return display(fmt_solution, *self.solution.read(), FormatOptions::table(options));
}

std::string str(const PySolution& self) { return display(fmt_solution, *self.solution.read()); }
std::string repr(const PySolution& self) {
    return display(fmt_solution_repr, *self.solution.read());
}

// Both solutions read together (the same block twice when they share it).
bool eq(const PySolution& a, const PySolution& b) {
    const auto x = a.solution.read();
    const auto y = b.solution.read();
    return Solution::eq(*x, *y);
}

// The length is the number of samples, not the number of variables.
std::size_t len(const PySolution& self) { return self.solution.read()->num_samples(); }

// Iterating yields the same result views as the results property.
PyResultIterator iter(const PySolution& self) { return PyResultIterator{self.solution, 0}; }

// Any object with __index__ is accepted; for example, True indexes sample 1. A non-integer, or an
// integer outside the long long range such as 2**70, clears the pending error and raises TypeError
// "unsupported type for indexing".
PyResultView getitem(const PySolution& self, PyObject* key) {
    Ref number = Ref::steal(PyNumber_Index(key));
    long long index = -1;
    if (number) index = PyLong_AsLongLong(number.get());
    if (!number || (index == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        throw type_error("unsupported type for indexing");
    }
    // Negative indices are not counted from the end. For example, -1 raises ValueError "Expected a
    // non-negative number, received: -1".
    if (index < 0)
        throw value_error(std::format("Expected a non-negative number, received: {}", index));
    const auto i = static_cast<std::uint64_t>(index);
    // The bound is checked under a read lock that is released before the view is made. The view
    // only holds the block and the index.
    if (!self.solution.read()->result_at(i))
        throw index_error(std::format("Index {} out of bounds", i));
    return PyResultView{self.solution, i};
}

// --- capsules ---

// Capsules "builtins.capsule.PySolution" share the solution.
const Shared<Solution>& solution_handle(const PySolution& self) { return self.solution; }
// An imported capsule's block is wrapped as it is, so the new PySolution and the exporter share
// one solution.
PySolution solution_of(Shared<Solution> block) { return PySolution{std::move(block)}; }
// capsule_items yields the two capsule items, and both are appended to text_items.
constexpr auto capsule = capsule_items<PySolution, "PySolution", &solution_handle, &solution_of>();

constexpr Item text_items[] = {
    method<"print($self, layout, max_line_len, max_col_len, max_lines, max_var_name_len, "
           "show_metadata)",
           &print>(),
    str_slot<&str>(),
    repr_slot<&repr>(),
    equality_slot<&eq>(),
    len_slot<&len>(),
    iter_slot<&iter>(),
    getitem_slot<&getitem>(),
    capsule[0],
    capsule[1],
};

}  // namespace

constinit const Block solution_text_block{text_items};

}  // namespace qm::py
