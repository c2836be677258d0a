// The live views of a solution and their iterators (views.hpp).
#include "python/solution/views.hpp"

#include <format>
#include <string>
#include <utility>
#include <vector>

#include "python/arguments/args.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/solution/py_values.hpp"
#include "python/variable/variable.hpp"
#include "support/interrupt.hpp"

namespace qm::py {

// Shared by the str slots of result views and sample views. The read lock is held while the text
// is built.
std::string sample_text(const Shared<Solution>& solution, std::uint64_t index) {
    const auto s = solution.read();
    return SampleView(*s, index).to_text();
}

namespace {

// Entry `index` of a per-sample list; a missing entry is an internal failure.
template <class List>
auto entry_at(const List& list, std::uint64_t index) {
    // The entry is returned by value, so nothing refers into the locked list after the lock is
    // released. For example, a list of length 3 with index 3 raises InternalFailure "the len is 3
    // but the index is 3".
    if (index >= list.size())
        throw InternalFailure(std::format("index out of bounds: the len is {} but the index is {}",
                                          list.size(), index));
    return list[index];
}

Ref new_dict() {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) throw PyErr::fetch();
    return dict;
}

// Each key is converted to a new str. A failed conversion or a failed insertion raises the pending
// Python error.
void dict_set(const Ref& dict, const std::string& key, PyObject* value) {
    Ref k = take(to_str(key));
    if (PyDict_SetItem(dict.get(), k.get(), value) < 0) throw PyErr::fetch();
}

// The flags of one sample, copied out under the read lock; None without flags.
Ref flags_dict(const Shared<Solution>& solution, const FlagMap& (Solution::*map_of)() const,
               std::uint64_t index) {
    // The pairs are copied while the lock is held, and the Python dict is built only after the
    // lock is released.
    std::vector<std::pair<std::string, bool>> pairs;
    {
        const auto s = solution.read();
        const FlagMap& map = ((*s).*map_of)();
        // A solution with no flags of this kind gives None, not an empty dict.
        if (map.empty()) return Ref::none();
        pairs.reserve(map.size());
        // Each entry is one name with its flag at `index`. A flag list shorter than `index` + 1
        // raises InternalFailure.
        for (const auto& [name, flags] : map) pairs.emplace_back(name, entry_at(flags, index));
    }
    Ref dict = new_dict();
    for (const auto& [name, flag] : pairs) dict_set(dict, name, flag ? Py_True : Py_False);
    return dict;
}

// --- PyResultView ---

PySampleView result_sample(const PyResultView& self) {
    // The sample view shares the block and the sample number, and reads nothing yet.
    return PySampleView{self.solution, self.index};
}

std::uint64_t result_counts(const PyResultView& self) {
    return entry_at(self.solution.read()->counts(), self.index);
}

// None when the solution has no objective values. Otherwise the entry at this view's index is
// returned.
std::optional<double> result_obj_value(const PyResultView& self) {
    const auto s = self.solution.read();
    if (!s->obj_values()) return std::nullopt;
    return entry_at(*s->obj_values(), self.index);
}

std::optional<double> result_raw_energy(const PyResultView& self) {
    const auto s = self.solution.read();
    if (!s->raw_energies()) return std::nullopt;
    return entry_at(*s->raw_energies(), self.index);
}

// None when feasibility is unknown. The entry is converted to a Python bool.
std::optional<bool> result_feasible(const PyResultView& self) {
    const auto s = self.solution.read();
    if (!s->feasible()) return std::nullopt;
    return static_cast<bool>(entry_at(*s->feasible(), self.index));
}

Ref result_constraints(const PyResultView& self) {
    return flags_dict(self.solution, &Solution::constraints, self.index);
}
Ref result_variable_bounds(const PyResultView& self) {
    return flags_dict(self.solution, &Solution::variable_bounds, self.index);
}

std::string result_str(const PyResultView& self) { return sample_text(self.solution, self.index); }

// --- PyResultIterator ---

Ref results_iter(const PyResultIterator& self) { return self_ref(self); }

// `next` is advanced before the check, so each call past the end moves it further on. result_at
// decides the end against the solution's current state.
std::optional<PyResultView> results_next(PyResultIterator& self) {
    const std::uint64_t i = self.next++;
    if (!self.solution.read()->result_at(i)) return std::nullopt;
    return PyResultView{self.solution, i};
}

// --- PySampleView ---

// The variable an object's "_v" attribute holds (the attribute error or the cast failure as
// they are).
VarRef attribute_variable(const Ref& object) {
    // A missing attribute raises the attribute error. A value that is not a PyVariable raises the
    // cast failure.
    Ref v = Ref::steal(PyObject_GetAttrString(object.get(), "_v"));
    if (!v) throw PyErr::fetch();
    return take(FromPy<PyVariable>::convert(v.get())).var;
}

// The key's alternatives map as follows: Num to alternative 0 (a position), Var to 1, Str to 2 (a
// name), and any other object to 1 through its "_v" variable. The lookup runs under the read lock,
// and the value is converted to Python after the lock is released.
Ref sample_getitem(const PySampleView& self, PySampleIndex key) {
    SampleIndex index = [&]() -> SampleIndex {
        if (const auto* n = key.get_if<"Num">()) return SampleIndex(std::in_place_index<0>, *n);
        if (auto* name = key.get_if<"Str">())
            return SampleIndex(std::in_place_index<2>, std::move(*name));
        if (auto* var = key.get_if<"Var">())
            return SampleIndex(std::in_place_index<1>, std::move(var->var));
        return SampleIndex(std::in_place_index<1>, attribute_variable(key.get<"Other">()));
    }();
    const SampleValue value = [&] {
        const auto s = self.solution.read();
        return unwrap(SampleView(*s, self.index).get(index));
    }();
    return value_to_py(value);
}

// Values are copied in the order of the solution's columns under the lock. The dict, keyed by
// column name, is built afterwards.
Ref sample_to_dict(const PySampleView& self) {
    std::vector<std::pair<std::string, SampleValue>> pairs;
    {
        const auto s = self.solution.read();
        pairs.reserve(s->num_variables());
        for (const auto& [name, col] : s->samples())
            pairs.emplace_back(name, col.value_at(self.index));
    }
    Ref dict = new_dict();
    for (const auto& [name, value] : pairs) dict_set(dict, name, value_to_py(value).get());
    return dict;
}

// The length is the number of variables, i.e. columns, not the number of samples.
std::size_t sample_len(const PySampleView& self) { return self.solution.read()->num_variables(); }

PySampleIterator sample_iter(const PySampleView& self) {
    // The values iterator starts at column 0 of this view's sample.
    return PySampleIterator{self.solution, self.index, 0};
}

std::string sample_str(const PySampleView& self) { return sample_text(self.solution, self.index); }

// --- PySampleIterator ---

Ref sample_values_iter(const PySampleIterator& self) { return self_ref(self); }

// Ends once the position has passed the last column; every other failure is raised.
std::optional<Ref> sample_values_next(PySampleIterator& self) {
    // The position is advanced first. A column is read only while the position is below the number
    // of variables, and any failure of sample_value_at is raised by unwrap.
    const std::uint64_t position = self.position++;
    std::optional<SampleValue> value;
    {
        const auto s = self.solution.read();
        if (position < s->num_variables()) value = unwrap(s->sample_value_at(self.index, position));
    }
    if (!value) return std::nullopt;
    return value_to_py(*value);
}

// Reports the total number of columns, not the number that remain.
std::size_t sample_values_len(const PySampleIterator& self) {
    return self.solution.read()->num_variables();
}

// --- PySamplesIterator ---

Ref samples_iter(const PySamplesIterator& self) { return self_ref(self); }

// Same ending rule as results_next, yielding sample views instead of result views.
std::optional<PySampleView> samples_next(PySamplesIterator& self) {
    const std::uint64_t i = self.next++;
    if (!self.solution.read()->result_at(i)) return std::nullopt;
    return PySampleView{self.solution, i};
}

std::size_t samples_len(const PySamplesIterator& self) {
    return self.solution.read()->num_samples();
}

// An index of __getitem__: an integer that fits a signed 128-bit value. Nothing when the object
// is no integer or does not fit (the caller then tries a pair); a negative value fails.
std::optional<unsigned __int128> index_of(PyObject* object) {
    // A non-integer gives nothing, so the caller tries a pair next.
    if (!PyIndex_Check(object)) return std::nullopt;
    Ref number = Ref::steal(PyNumber_Index(object));
    if (!number) throw PyErr::fetch();
    __int128 value = 0;
    // PyLong_AsNativeBytes returns the number of bytes the value needs. More than 16 bytes means
    // the value does not fit in a signed 128-bit integer, and nothing is returned.
    const Py_ssize_t needed =
        PyLong_AsNativeBytes(number.get(), &value, sizeof value, Py_ASNATIVEBYTES_NATIVE_ENDIAN);
    if (needed < 0) throw PyErr::fetch();
    if (static_cast<std::size_t>(needed) > sizeof value) return std::nullopt;
    if (value < 0) {
        // The message uses Python's decimal text of the number, so it works for any negative
        // value.
        Ref text = Ref::steal(PyObject_Str(number.get()));
        if (!text) throw PyErr::fetch();
        throw value_error("Expected a non-negative number, received: " +
                          take(to_string(text.get())));
    }
    return static_cast<unsigned __int128>(value);
}

// Digits are produced least significant first, each inserted at the front. For example, 305 builds
// "5", then "05", then "305".
std::string decimal(unsigned __int128 v) {
    if (v == 0) return "0";
    std::string out;
    for (; v != 0; v /= 10)
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    return out;
}

// The element of a pair index: an integer (the conversion's failure names the argument).
unsigned __int128 pair_element(PyObject* object) {
    // A fitting integer is returned as it is. A non-integer raises TypeError, and an integer over
    // 128 bits raises OverflowError, both wrapped as a failure of the argument "index".
    if (auto i = index_of(object)) return *i;
    if (!PyIndex_Check(object))
        throw argument_error(
            "index", type_error(std::format("'{}' object cannot be interpreted as an integer",
                                            Py_TYPE(object)->tp_name)));
    throw argument_error("index", overflow_error("int too big to convert"));
}

Ref samples_getitem(const PySamplesIterator& self, PyObject* key) {
    // An integer key gives a sample view. For example, with 5 samples, key 5 raises "index '5' out
    // of bounds for '5' num samples".
    if (auto i = index_of(key)) {
        const std::size_t n = self.solution.read()->num_samples();
        if (*i >= n)
            throw index_error(
                std::format("index '{}' out of bounds for '{}' num samples", decimal(*i), n));
        return take(into_py(PySampleView{self.solution, static_cast<std::uint64_t>(*i)}));
    }
    // An object that is neither an integer that fits nor a tuple fails with a cast error naming
    // PyTuple. An integer too big to fit also ends up here.
    if (!PyTuple_Check(key)) throw argument_error("index", cast_error(key, "PyTuple"));
    auto pair = extract_pair(key);
    if (!pair) throw argument_error("index", std::move(pair).error());
    const unsigned __int128 i = pair_element(pair->first);
    const unsigned __int128 j = pair_element(pair->second);
    // The bounds check and the cell read happen under one read lock, so n, m and the cell come
    // from the same state. A pair (i, j) returns the float at sample i, column j.
    const double cell = [&] {
        const auto s = self.solution.read();
        const std::size_t n = s->num_samples();
        const std::size_t m = s->num_variables();
        if (i >= n || j >= m)
            throw index_error(std::format(
                "index '({}, {})' out of bounds for '({}, {})' (num samples, sample len)",
                decimal(i), decimal(j), n, m));
        return s->cell(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
    }();
    return take(into_py(cell));
}

// The method runs in two phases. First, the values are copied row by row under the read lock.
// Second, the nested lists are built after the lock is released. interrupt_point is offered once
// per row in both phases.
Ref samples_tolist(const PySamplesIterator& self) {
    std::vector<SampleValue> values;
    std::size_t n = 0, m = 0;
    {
        const auto s = self.solution.read();
        n = s->num_samples();
        m = s->num_variables();
        values.reserve(n * m);
        for (std::size_t i = 0; i < n; ++i) {
            for (const auto& [name, col] : s->samples()) values.push_back(col.value_at(i));
            interrupt_point(m);
        }
    }
    Ref out = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!out) throw PyErr::fetch();
    for (std::size_t i = 0; i < n; ++i) {
        Ref row = Ref::steal(PyList_New(static_cast<Py_ssize_t>(m)));
        if (!row) throw PyErr::fetch();
        // Values are stored row-major, so for m = 3, sample 1 column 2 is values[5].
        // PyList_SET_ITEM takes over the reference that release() hands it, and every slot of a
        // new list is set before the list is returned.
        for (std::size_t j = 0; j < m; ++j)
            PyList_SET_ITEM(row.get(), static_cast<Py_ssize_t>(j),
                            value_to_py(values[i * m + j]).release());
        PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), row.release());
        interrupt_point(m);
    }
    return out;
}

// One row of the samples listing: "  {sample text}: {count}".
void append_listing_row(std::string& out, const SampleView& sample, std::uint64_t count) {
    out += "  ";
    out += sample.to_text();
    out += ": ";
    out += std::to_string(count);
}

std::string samples_str(const PySamplesIterator& self) {
    const auto s = self.solution.read();
    // The rows are limited to the smaller of the number of samples and the number of counts.
    const std::size_t rows = std::min(s->num_samples(), s->counts().size());
    // For example, two samples give "{\n  a: 3,\n  b: 1\n}", while no rows give "{\n\n}".
    std::string out = "{\n";
    for (std::size_t i = 0; i < rows; ++i) {
        if (i > 0) out += ",\n";
        append_listing_row(out, SampleView(*s, i), s->counts()[i]);
    }
    out += "\n}";
    return out;
}

// --- class descriptions ---

constexpr Item result_view_items[] = {
    getter<"sample", &result_sample>(),
    getter<"counts", &result_counts>(),
    getter<"obj_value", &result_obj_value>(),
    getter<"raw_energy", &result_raw_energy>(),
    getter<"feasible", &result_feasible>(),
    getter<"constraints", &result_constraints>(),
    getter<"variable_bounds", &result_variable_bounds>(),
    str_slot<&result_str>(),
};
constexpr Item result_iterator_items[] = {
    iter_slot<&results_iter>(),
    next_slot<&results_next>(),
};
constexpr Item sample_view_items[] = {
    getitem_slot<&sample_getitem>(), method<"to_dict($self)", &sample_to_dict>(),
    len_slot<&sample_len>(),         iter_slot<&sample_iter>(),
    str_slot<&sample_str>(),
};
constexpr Item sample_iterator_items[] = {
    iter_slot<&sample_values_iter>(),
    next_slot<&sample_values_next>(),
    len_slot<&sample_values_len>(),
};
constexpr Item samples_iterator_items[] = {
    iter_slot<&samples_iter>(),
    next_slot<&samples_next>(),
    len_slot<&samples_len>(),
    getitem_slot<&samples_getitem>(),
    method<"tolist($self)", &samples_tolist>(),
    str_slot<&samples_str>(),
};

}  // namespace

// Each view and iterator class is built from a single block of items.
const ClassSpec PyResultView::spec{class_of<PyResultView>, "PyResultView", {result_view_items}};
const ClassSpec PyResultIterator::spec{
    class_of<PyResultIterator>, "PyResultIterator", {result_iterator_items}};
const ClassSpec PySampleView::spec{class_of<PySampleView>, "PySampleView", {sample_view_items}};
const ClassSpec PySampleIterator::spec{
    class_of<PySampleIterator>, "PySampleIterator", {sample_iterator_items}};
const ClassSpec PySamplesIterator::spec{
    class_of<PySamplesIterator>, "PySamplesIterator", {samples_iterator_items}};

}  // namespace qm::py
