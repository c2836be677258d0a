/*
 * Matches a call's arguments to a compile-time Signature. Both public entry points put the
 * keywords into a Keywords value and share sort: vectorcall passes its kwnames tuple with the
 * values that follow the positional arguments, while tp_new's dict is copied into pairs. sort
 * fills `slots` with borrowed pointers, collects surplus arguments into *varargs and *varkw when
 * those pointers are given, and fails with a TypeError worded like Python's own. The slots borrow
 * from the caller's arguments and stay valid only while those arguments live.
 */
#include "python/frame/signature.hpp"

#include <format>
#include <string>
#include <vector>

namespace qm::py {

namespace {

// Examples: a alone gives 'a'; a and b give 'a' and 'b'; a, b and c give 'a', 'b', and 'c'.
std::string quoted_list(const std::vector<std::string_view>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        out += std::format("'{}'", names[i]);
    }
    return out;
}

PyErr too_many_positional(const Signature& sig, Py_ssize_t given) {
    // Counting the parameters without defaults chooses the wording. Example: 3 positional with one
    // optional and 4 given gives "f() takes from 2 to 3 positional arguments but 4 were given".
    std::size_t required = 0;
    for (std::size_t i = 0; i < sig.positional; ++i)
        if (!sig.params[i].optional) ++required;
    std::string takes =
        required == sig.positional
            ? std::format("{} positional argument{}", sig.positional,
                          sig.positional == 1 ? "" : "s")
            : std::format("from {} to {} positional arguments", required, sig.positional);
    return type_error(std::format("{}() takes {} but {} {} given", sig.name, takes, given,
                                  given == 1 ? "was" : "were"));
}

// Keyword arguments, borrowed: the names of a vectorcall's kwnames tuple with their values, or
// (name, value) pairs collected from a dict.
struct Keywords {
    // A non-null tuple selects the tuple form; otherwise `pairs` holds the keywords.
    PyObject* names = nullptr;          // tuple, or null
    PyObject* const* values = nullptr;  // the values of `names`
    std::vector<std::pair<PyObject*, PyObject*>> pairs;

    Py_ssize_t size() const {
        return names ? PyTuple_GET_SIZE(names) : static_cast<Py_ssize_t>(pairs.size());
    }
    std::pair<PyObject*, PyObject*> at(Py_ssize_t i) const {
        if (names) return {PyTuple_GET_ITEM(names, i), values[i]};
        return pairs[static_cast<std::size_t>(i)];
    }
};

PyResult<void> sort(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                    const Keywords& keywords, PyObject** slots, Ref* varargs, Ref* varkw) {
    // Every slot starts null; the missing-argument check below relies on that.
    for (std::size_t i = 0; i < sig.count; ++i) slots[i] = nullptr;

    auto npos = static_cast<std::size_t>(nargs);
    // Positional arguments beyond sig.positional never reach a slot, even when keyword-only
    // parameters follow.
    std::size_t taken = std::min(npos, sig.positional);
    for (std::size_t i = 0; i < taken; ++i) slots[i] = args[i];
    if (npos > sig.positional && !sig.varargs) return raise(too_many_positional(sig, nargs));
    // When a pointer is given, a tuple is always made, and it is empty when there are no surplus
    // positionals. Without *args in the signature, any surplus was already rejected above.
    if (varargs) {
        Py_ssize_t extra = nargs - static_cast<Py_ssize_t>(taken);
        *varargs = Ref::steal(PyTuple_New(extra));
        if (!*varargs) return raise(PyErr::fetch());
        // PyTuple_SET_ITEM takes over a reference, hence the new reference per item.
        for (Py_ssize_t i = 0; i < extra; ++i)
            PyTuple_SET_ITEM(varargs->get(), i,
                             Py_NewRef(args[static_cast<Py_ssize_t>(taken) + i]));
    }

    for (Py_ssize_t k = 0, n = keywords.size(); k < n; ++k) {
        auto [name, value] = keywords.at(k);
        Py_ssize_t size = 0;
        // A name that is not a str and a str that cannot be encoded as UTF-8 both give "keywords
        // must be strings".
        const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &size) : nullptr;
        if (!text) {
            PyErr_Clear();
            return raise(type_error(std::format("{}() keywords must be strings", sig.name)));
        }
        std::string_view key(text, static_cast<std::size_t>(size));
        std::size_t i = 0;
        while (i < sig.count && sig.params[i].name != key) ++i;
        if (i < sig.count) {
            // Filled already by position or by an earlier keyword: "got multiple values".
            if (slots[i])
                return raise(type_error(
                    std::format("{}() got multiple values for argument '{}'", sig.name, key)));
            slots[i] = value;
        } else if (varkw) {
            // The dict is made at the first surplus keyword, so *varkw stays null when there is
            // none.
            if (!*varkw) {
                *varkw = Ref::steal(PyDict_New());
                if (!*varkw) return raise(PyErr::fetch());
            }
            if (PyDict_SetItem(varkw->get(), name, value) < 0) return raise(PyErr::fetch());
        } else {
            return raise(type_error(
                std::format("{}() got an unexpected keyword argument '{}'", sig.name, key)));
        }
    }

    std::vector<std::string_view> missing_positional, missing_keyword;
    for (std::size_t i = 0; i < sig.count; ++i) {
        // Optional parameters may stay null; the caller supplies their defaults.
        if (slots[i] || sig.params[i].optional) continue;
        (i < sig.positional ? missing_positional : missing_keyword).push_back(sig.params[i].name);
    }
    if (!missing_positional.empty() || !missing_keyword.empty()) {
        // Only one group is reported, and missing positionals come first. Example: a and b missing
        // gives "f() missing 2 required positional arguments: 'a' and 'b'".
        auto& names = missing_positional.empty() ? missing_keyword : missing_positional;
        return raise(type_error(
            std::format("{}() missing {} required {} argument{}: {}", sig.name, names.size(),
                        missing_positional.empty() ? "keyword-only" : "positional",
                        names.size() == 1 ? "" : "s", quoted_list(names))));
    }
    return {};
}

}  // namespace

PyResult<void> sort_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames, PyObject** slots, Ref* varargs, Ref* varkw) {
    // Clears the PY_VECTORCALL_ARGUMENTS_OFFSET flag bit, which leaves the count of positional
    // arguments.
    nargs = PyVectorcall_NARGS(nargs);
    Keywords keywords;
    if (kwnames) {
        keywords.names = kwnames;
        // In a vectorcall the keyword values follow the positional arguments in the same array.
        keywords.values = args + nargs;
    }
    return sort(sig, args, nargs, keywords, slots, varargs, varkw);
}

PyResult<void> sort_arguments(const Signature& sig, PyObject* args, PyObject* kwargs,
                              PyObject** slots, Ref* varargs, Ref* varkw) {
    Keywords keywords;
    if (kwargs) {
        // The pairs are borrowed from the dict and stay valid only while kwargs lives.
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) keywords.pairs.emplace_back(key, value);
    }
    // `args` must be a tuple: PyTuple_GET_SIZE and PySequence_Fast_ITEMS read it without checking
    // its type.
    return sort(sig, PySequence_Fast_ITEMS(args), PyTuple_GET_SIZE(args), keywords, slots, varargs,
                varkw);
}

}  // namespace qm::py
