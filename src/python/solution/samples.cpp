/*
 * Converts the solution constructors' Python arguments into plain data: one dict or a sequence of
 * dicts into one SampleTable, and bit-count dicts and str-keyed flag dicts into entry lists.
 * TableReader appends each dict as one sample. Keys are interned into `keys`, each entry stores
 * its key id in key_of and its float in values, and starts marks where each sample begins. For
 * example, {a: 1, b: 2} then {a: 3}, with the same key objects, give starts {0, 2, 3}, key_of {0,
 * 1, 0} and values {1, 2, 3}.
 */
#include "python/solution/samples.hpp"

#include <new>
#include <stdexcept>
#include <unordered_map>

#include "python/variable/variable.hpp"

namespace qm::py {

// A variable key's name is read from the variable at call time and can fail; a str key returns its
// stored text.
Result<std::string> SampleKey::name() const {
    if (var) return var->name();
    return std::string(text);
}

namespace {

PyErr key_type_error() { return type_error("keys have to be 'str' or 'Variable'"); }

// The view points into the string's own UTF-8 buffer, so it stays valid only while the string
// object is held.
PyResult<std::string_view> utf8_of(PyObject* s) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(s, &size);
    if (!text) return raise(PyErr::fetch());
    return std::string_view(text, static_cast<std::size_t>(size));
}

// The float conversion of a dictionary value. The value is held while a conversion method of
// its own may run Python code (which could drop it from the dictionary).
PyResult<double> value_of(PyObject* value) {
    // An exact float is read directly without running Python code, so no reference needs to be
    // taken.
    if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value);
    Ref hold = Ref::borrow(value);
    return to_double(value);
}

// Reads dictionaries one after another into one table.
class TableReader {
public:
    PyResult<void> add(PyObject* dict) {
        if (!PyDict_Check(dict)) return raise(cast_error(dict, "PyDict"));
        // The leading 0 is pushed only once, on the first dict, so starts always has one more
        // element than the number of samples read.
        if (table_.starts.empty()) table_.starts.push_back(0);
        // The previous sample's entries, whose keys predict this sample's.
        const std::size_t n = table_.starts.size();
        // For the first dict n is 1, which gives prev_start 0 and prev_len 0, so no key is
        // predicted.
        const std::size_t prev_start = n >= 2 ? table_.starts[n - 2] : 0;
        const std::size_t prev_len = table_.starts[n - 1] - prev_start;
        // A dict that runs Python code while it is read (a value's conversion) may change; the
        // reference keeps the dict itself alive.
        Ref hold = Ref::borrow(dict);
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        std::size_t k = 0;
        while (PyDict_Next(dict, &pos, &key, &value)) {
            std::uint32_t id;
            // If the key at position k is the same object as the previous sample's k-th key, its
            // id is reused without a hash lookup. Each stored key holds a reference, so that
            // address cannot belong to a different live object.
            if (k < prev_len && table_.keys[table_.key_of[prev_start + k]].object.get() == key) {
                id = table_.key_of[prev_start + k];
            } else {
                // Keys are told apart by object identity, so two distinct objects with equal text
                // get separate ids.
                auto found = key_id(key);
                if (!found) return raise(std::move(found).error());
                id = *found;
            }
            auto v = value_of(value);
            if (!v) return raise(std::move(v).error());
            table_.key_of.push_back(id);
            table_.values.push_back(*v);
            ++k;
        }
        table_.starts.push_back(table_.key_of.size());
        return {};
    }

    // A guess from the first dictionary: room that cannot be had is left to the tables' growth,
    // so a large first dictionary among small ones never fails the call.
    void reserve(std::size_t samples, std::size_t first_entries) {
        std::size_t entries = 0;
        // If first_entries * samples overflows, nothing is reserved.
        if (__builtin_mul_overflow(first_entries, samples, &entries)) return;
        try {
            // samples + 1 leaves room for the leading 0 offset.
            table_.starts.reserve(samples + 1);
            table_.key_of.reserve(entries);
            table_.values.reserve(entries);
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
    }
    std::size_t entries() const noexcept { return table_.key_of.size(); }

    SampleTable finish() && {
        // With no dict read, starts is {0}, which reads as a table with zero samples.
        if (table_.starts.empty()) table_.starts.push_back(0);
        return std::move(table_);
    }

private:
    PyResult<std::uint32_t> key_id(PyObject* key) {
        if (auto it = ids_.find(key); it != ids_.end()) return it->second;
        auto converted = to_sample_key(key);
        if (!converted) return raise(std::move(converted).error());
        const auto id = static_cast<std::uint32_t>(table_.keys.size());
        table_.keys.push_back(std::move(*converted));
        ids_.emplace(key, id);
        return id;
    }

    SampleTable table_;
    std::unordered_map<PyObject*, std::uint32_t> ids_;
};

}  // namespace

PyResult<SampleKey> to_sample_key(PyObject* o) {
    SampleKey key;
    // The held reference also keeps the text view taken below valid.
    key.object = Ref::borrow(o);
    if (PyUnicode_Check(o)) {
        auto text = utf8_of(o);
        if (!text) return raise(std::move(text).error());
        key.text = *text;
        return key;
    }
    // An object that is not a variable, or whose borrow fails, gets the same type error as any
    // other wrong key.
    if (!is_instance<PyVariable>(o)) return raise(key_type_error());
    auto borrow = SharedBorrow<PyVariable>::take(o);
    if (!borrow) return raise(key_type_error());
    key.var.emplace(borrow->get().var);
    return key;
}

PyResult<SampleDict> to_sample_dict(PyObject* o) {
    TableReader reader;
    if (auto r = reader.add(o); !r) return raise(std::move(r).error());
    return SampleDict{std::move(reader).finish()};
}

PyResult<SampleDicts> to_sample_dicts(PyObject* o) {
    auto seq = sequence_iterator(o);
    if (!seq) return raise(std::move(seq).error());
    TableReader reader;
    bool reserved = false;
    // A null from PyIter_Next ends the loop both on exhaustion and on error; the check after the
    // loop tells the two apart.
    while (Ref item = Ref::steal(PyIter_Next(seq->first.get()))) {
        if (auto r = reader.add(item.get()); !r) return raise(std::move(r).error());
        // The first dictionary's size, times the number of dictionaries, is the usual total.
        if (!reserved && seq->second > 0) {
            // The reserve happens once, after the first dict, so entries() equals that dict's
            // size; for example, 1000 dicts with a first dict of 20 entries reserve 20000.
            reader.reserve(static_cast<std::size_t>(seq->second), reader.entries());
            reserved = true;
        }
    }
    if (PyErr_Occurred()) return raise(PyErr::fetch());
    return SampleDicts{std::move(reader).finish()};
}

PyResult<BitCounts> to_bit_counts(PyObject* o) {
    if (!PyDict_Check(o)) return raise(cast_error(o, "PyDict"));
    Ref hold = Ref::borrow(o);
    BitCounts out;
    out.entries.reserve(static_cast<std::size_t>(PyDict_Size(o)));
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(o, &pos, &key, &value)) {
        // Only str keys are accepted; key_ref keeps the key alive so the bits view taken from it
        // stays valid.
        if (!PyUnicode_Check(key)) return raise(cast_error(key, "PyString"));
        Ref key_ref = Ref::borrow(key);
        auto bits = utf8_of(key);
        if (!bits) return raise(std::move(bits).error());
        Ref value_ref = Ref::borrow(value);
        // Each count must convert to an unsigned 64-bit integer, and the first failure ends the
        // call.
        auto count = FromPy<std::uint64_t>::convert(value);
        if (!count) return raise(std::move(count).error());
        out.entries.push_back({std::move(key_ref), *bits, *count});
    }
    return out;
}

namespace {

// The entries of a dict with str keys, each value converted to V, in dictionary order.
template <class V>
PyResult<std::vector<std::pair<std::string, V>>> named_entries(PyObject* o) {
    if (!PyDict_Check(o)) return raise(cast_error(o, "PyDict"));
    Ref hold = Ref::borrow(o);
    std::vector<std::pair<std::string, V>> out;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(o, &pos, &key, &value)) {
        Ref key_ref = Ref::borrow(key);
        Ref value_ref = Ref::borrow(value);
        // Entries are kept in dictionary order, and each key and value is held by a reference
        // while it is converted.
        auto name = to_string(key);
        if (!name) return raise(std::move(name).error());
        auto v = FromPy<V>::convert(value);
        if (!v) return raise(std::move(v).error());
        out.emplace_back(std::move(*name), std::move(*v));
    }
    return out;
}

}  // namespace

PyResult<NamedFlags> to_named_flags(PyObject* o) {
    auto entries = named_entries<bool>(o);
    if (!entries) return raise(std::move(entries).error());
    return NamedFlags{std::move(*entries)};
}

PyResult<NamedFlagLists> to_named_flag_lists(PyObject* o) {
    auto entries = named_entries<std::vector<bool>>(o);
    if (!entries) return raise(std::move(entries).error());
    return NamedFlagLists{std::move(*entries)};
}

}  // namespace qm::py
