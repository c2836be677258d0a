#pragma once
// Converted arguments of the solution constructors: sample dictionaries, bit-string counts and
// variable-name lists, read from Python objects before any constructor logic runs.
//
// Sample dictionaries are read into one flat table for all samples (a key number and a value per
// entry), with every distinct key object listed once. Dictionaries built by one loop share their
// key objects, so after the first sample almost every key is found by comparing one pointer with
// the key at the same position of the previous sample.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "python/frame/convert.hpp"

namespace qm::py {

// One sample key: a str (its text) or a variable (its reference).
struct SampleKey {
    Ref object;                 // the key object, kept alive for the call
    std::string_view text;      // a str key's UTF-8 text (owned by `object`)
    std::optional<VarRef> var;  // a PyVariable key

    // The variable name the key stands for: the text, or the variable's current name
    // (VariableNotExisting when the variable no longer exists).
    Result<std::string> name() const;
};

// The samples of a list of dictionaries (or of one dictionary), in order.
struct SampleTable {
    std::vector<SampleKey> keys;        // distinct key objects, in order of first appearance
    std::vector<std::uint32_t> key_of;  // per entry: its key's number
    std::vector<double> values;         // per entry: its value
    std::vector<std::size_t> starts;    // per sample: its first entry; one more at the end

    std::size_t num_samples() const noexcept { return starts.size() - 1; }
    std::size_t size_of(std::size_t sample) const noexcept {
        return starts[sample + 1] - starts[sample];
    }
};

// One dictionary (a dict or subclass), as a table of one sample.
struct SampleDict {
    SampleTable table;
};
// A sequence (not a str) of dictionaries.
struct SampleDicts {
    SampleTable table;
};

// Keys must be a str or a PyVariable (TypeError "keys have to be 'str' or 'Variable'"); values
// anything the float conversion takes (its error as it is); a non-dict: the cast failure naming
// "PyDict".
PyResult<SampleDict> to_sample_dict(PyObject* o);
PyResult<SampleDicts> to_sample_dicts(PyObject* o);

template <>
struct FromPy<SampleDict> {
    static PyResult<SampleDict> convert(PyObject* o) { return to_sample_dict(o); }
};
template <>
struct FromPy<SampleDicts> {
    static PyResult<SampleDicts> convert(PyObject* o) { return to_sample_dicts(o); }
};

// The str-or-variable rule for one object: a str first, then a PyVariable (copy of its
// reference); anything else: TypeError "keys have to be 'str' or 'Variable'".
PyResult<SampleKey> to_sample_key(PyObject* o);

template <>
struct FromPy<SampleKey> {
    static PyResult<SampleKey> convert(PyObject* o) { return to_sample_key(o); }
};

// Bit strings with their counts: a dict or subclass of str keys and integer values from 0 to
// 2^64 - 1, in dictionary order.
struct BitCounts {
    struct Entry {
        Ref object;
        std::string_view bits;  // UTF-8 text, owned by `object`
        std::uint64_t count;
    };
    std::vector<Entry> entries;
};

PyResult<BitCounts> to_bit_counts(PyObject* o);

template <>
struct FromPy<BitCounts> {
    static PyResult<BitCounts> convert(PyObject* o) { return to_bit_counts(o); }
};

// A dict of str keys and bool values (a constraint's flag per name), in dictionary order.
struct NamedFlags {
    std::vector<std::pair<std::string, bool>> entries;
};
// A dict of str keys and sequences of bools (a variable's flag per sample), in dictionary order.
struct NamedFlagLists {
    std::vector<std::pair<std::string, std::vector<bool>>> entries;
};

PyResult<NamedFlags> to_named_flags(PyObject* o);
PyResult<NamedFlagLists> to_named_flag_lists(PyObject* o);

template <>
struct FromPy<NamedFlags> {
    static PyResult<NamedFlags> convert(PyObject* o) { return to_named_flags(o); }
};
template <>
struct FromPy<NamedFlagLists> {
    static PyResult<NamedFlagLists> convert(PyObject* o) { return to_named_flag_lists(o); }
};

}  // namespace qm::py
