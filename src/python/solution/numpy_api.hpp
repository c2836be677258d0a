#pragma once
// The NumPy C API, imported once when the module starts (import_numpy_api, one of the module's
// steps). Every file that touches arrays includes this header instead of NumPy's own, so all of
// them share the one API table.
//
// NumPy is optional at import time: without it the table stays empty, nothing is ever a NumPy
// array, and the members that return arrays fail with an internal failure.
#include <Python.h>

#define PY_ARRAY_UNIQUE_SYMBOL qm_numpy_api
#ifndef QM_NUMPY_API_OWNER
#define NO_IMPORT_ARRAY
#endif
#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "python/frame/convert.hpp"

namespace qm::py {

// Module step: imports NumPy's C API when NumPy can be imported; never fails.
PyResult<void> import_numpy_api(PyObject* module);
// Whether the C API table is filled.
bool numpy_available() noexcept;

// A two-dimensional array of element type T (float64 or int64) of any memory layout, borrowed
// for one call: its element (i, j) lives at data + i * row_stride + j * col_stride (strides in
// bytes, possibly negative). Elements are read with memcpy, so misaligned data is read safely.
template <class T>
struct NumpyMatrix {
    Ref array;  // keeps the array alive for the call
    const char* data = nullptr;
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::ptrdiff_t row_stride = 0;
    std::ptrdiff_t col_stride = 0;

    T at(std::size_t i, std::size_t j) const noexcept {
        T x;
        __builtin_memcpy(&x,
                         data + static_cast<std::ptrdiff_t>(i) * row_stride +
                             static_cast<std::ptrdiff_t>(j) * col_stride,
                         sizeof x);
        return x;
    }
    // Whether the rows lie one after the other without gaps (C order).
    bool row_major() const noexcept {
        return (cols <= 1 || col_stride == static_cast<std::ptrdiff_t>(sizeof(T))) &&
               (rows <= 1 || row_stride == static_cast<std::ptrdiff_t>(cols * sizeof(T)));
    }
};
using F64Matrix = NumpyMatrix<double>;
using I64Matrix = NumpyMatrix<std::int64_t>;

// A NumPy array (or subclass) with exactly two dimensions whose element type is equivalent to
// the native float64 (int64). Anything else is a TypeError: the cast failure naming
// "PyArray<T, D>" for an object that is no array, "dimensionality mismatch:\n from={}, to=2" and
// "type mismatch:\n from={}, to=float64" ("to=int64") for an array of another shape or element
// type (one of the other byte order included).
PyResult<F64Matrix> to_f64_matrix(PyObject* o);
PyResult<I64Matrix> to_i64_matrix(PyObject* o);

// An argument that must be such an array: checked when converted, its layout read only by
// matrix(), when the body uses it. The conversion hooks of later arguments run in between and
// may resize or reshape the array (`a.resize(..., refcheck=False)` frees its memory), so a layout
// taken at conversion could point at freed memory.
struct F64MatrixArg {
    Ref array;
    // The layout now; a failure is to_f64_matrix's TypeError, named as the argument `name`.
    F64Matrix matrix(std::string_view name) const;
};

template <>
struct FromPy<F64MatrixArg> {
    static PyResult<F64MatrixArg> convert(PyObject* o) {
        auto checked = to_f64_matrix(o);
        if (!checked) return raise(std::move(checked).error());
        return F64MatrixArg{std::move(checked->array)};
    }
};
template <>
struct FromPy<I64Matrix> {
    static PyResult<I64Matrix> convert(PyObject* o) { return to_i64_matrix(o); }
};

// A NumPy array (or subclass) with exactly one dimension whose element type is equivalent to
// the native float64 (uint64), borrowed for one call; the same TypeErrors as the matrices (with
// "to=1", "to=uint64").
template <class T>
struct NumpyVector {
    Ref array;
    std::size_t size() const noexcept;
    // Whether NumPy marks it contiguous (row- or column-major).
    bool contiguous() const noexcept;
    // A copy of its elements (a contiguous array only).
    std::vector<T> copy() const;
};
using F64Vector = NumpyVector<double>;
using U64Vector = NumpyVector<std::uint64_t>;

PyResult<F64Vector> to_f64_vector(PyObject* o);
PyResult<U64Vector> to_u64_vector(PyObject* o);

template <>
struct FromPy<F64Vector> {
    static PyResult<F64Vector> convert(PyObject* o) { return to_f64_vector(o); }
};
template <>
struct FromPy<U64Vector> {
    static PyResult<U64Vector> convert(PyObject* o) { return to_u64_vector(o); }
};

// New one-dimensional arrays owning a copy of the values (internal failure when NumPy is missing;
// NumPy's MemoryError when it cannot allocate).
Ref f64_array(const double* values, std::size_t n);
Ref u64_array(const std::uint64_t* values, std::size_t n);
// A new C-ordered float64 array of shape (rows, cols) owning a copy of the row-major values.
Ref f64_matrix(const double* values, std::size_t rows, std::size_t cols);

}  // namespace qm::py
