#pragma once
// Owning reference to a Python object, and a string type usable as a template argument.
// Every function of the Python layer runs with the interpreter lock held.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace qm::py {

// A strong reference; releases it on destruction. Copying takes another reference.
class Ref {
public:
    Ref() noexcept = default;
    // Takes over a new reference (may be null).
    static Ref steal(PyObject* object) noexcept {
        Ref r;
        r.object_ = object;
        return r;
    }
    // Takes a new reference to a borrowed object (may be null).
    static Ref borrow(PyObject* object) noexcept {
        Py_XINCREF(object);
        return steal(object);
    }
    static Ref none() noexcept { return borrow(Py_None); }
    static Ref not_implemented() noexcept { return borrow(Py_NotImplemented); }

    Ref(const Ref& other) noexcept : object_(other.object_) { Py_XINCREF(object_); }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { Py_XDECREF(object_); }

    PyObject* get() const noexcept { return object_; }
    // Hands the reference to the caller.
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

// A string literal as a class-type template argument: method<"name($self, x)", &body>.
template <std::size_t N>
struct FixedString {
    char data[N]{};
    constexpr FixedString() = default;
    constexpr FixedString(const char (&text)[N]) { std::copy_n(text, N, data); }
    constexpr std::string_view view() const { return {data, N - 1}; }
    static constexpr std::size_t size = N - 1;
};

// The texts one after the other: concat<"__getitem__($self, ", Key, ")">.
template <FixedString... Parts>
consteval auto concat() {
    FixedString<(Parts.size + ... + 0) + 1> out;
    std::size_t i = 0;
    ((std::copy_n(Parts.data, Parts.size, out.data + i), i += Parts.size), ...);
    return out;
}

// The short name of an object's type ("str", "PyModel"), for messages.
std::string type_name(PyObject* object);
std::string type_name(PyTypeObject* type);

// str(object) as UTF-8; a fallback text when that fails (the failure is cleared).
std::string str_of(PyObject* object);

}  // namespace qm::py
