/*
 * Checks that Python objects are NumPy arrays of a required shape and native element type, wraps
 * them as borrowed views, and builds new arrays by copying C buffers. Defining QM_NUMPY_API_OWNER
 * before the header makes this file the one that defines the shared API table. import_numpy_api
 * fills that table at module start, and every other function here depends on it.
 */
#define QM_NUMPY_API_OWNER
#include "python/solution/numpy_api.hpp"

#include <cstring>
#include <format>

#include "support/internal_failure.hpp"

namespace qm::py {

PyResult<void> import_numpy_api(PyObject*) {
    // A failed import is cleared so module start can continue; the table then stays null and
    // numpy_available reports false.
    if (PyArray_ImportNumPyAPI() < 0) PyErr_Clear();
    return {};
}

bool numpy_available() noexcept { return PyArray_API != nullptr; }

namespace {

std::string descr_text(PyArray_Descr* descr) {
    Ref text = Ref::steal(PyObject_Str(reinterpret_cast<PyObject*>(descr)));
    // When the type's text cannot be obtained, the mismatch message shows "?" instead.
    if (!text) {
        PyErr_Clear();
        return "?";
    }
    auto s = to_string(text.get());
    return s ? *s : std::string("?");
}

Ref new_array(int type, const void* values, int ndim, const npy_intp* dims, std::size_t bytes) {
    check_invariant(numpy_available(), "NumPy is not available");
    Ref array = Ref::steal(PyArray_SimpleNew(ndim, const_cast<npy_intp*>(dims), type));
    if (!array) {
        PyErr error = PyErr::fetch();
        // Only a MemoryError reaches the caller unchanged; any other creation error becomes an
        // InternalFailure that carries NumPy's message.
        if (error.is(PyExc_MemoryError)) throw error;  // a large array: the caller sees it
        throw InternalFailure(std::format("NumPy could not create an array: {}", error.message()));
    }
    // An empty array (for example n = 0, so bytes = 0) skips the copy, so `values` is not read in
    // that case.
    if (bytes > 0)
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), values, bytes);
    return array;
}

// An array of exactly `dims` dimensions whose element type is `type` in native byte order.
PyResult<PyArrayObject*> checked_array(PyObject* o, int dims, int type, const char* type_name) {
    if (!numpy_available() || !PyArray_Check(o)) return raise(cast_error(o, "PyArray<T, D>"));
    auto* a = reinterpret_cast<PyArrayObject*>(o);
    const int ndim = PyArray_NDIM(a);
    if (ndim != dims)
        return raise(
            type_error(std::format("dimensionality mismatch:\n from={}, to={}", ndim, dims)));
    // The requested descriptor is a new reference and is released right after the comparison;
    // equivalence fails for a non-native byte order, so a big-endian float64 array is rejected on
    // a little-endian machine.
    PyArray_Descr* want = PyArray_DescrFromType(type);
    const bool same = PyArray_EquivTypes(PyArray_DESCR(a), want);
    Py_DECREF(want);
    if (!same)
        return raise(type_error(std::format("type mismatch:\n from={}, to={}",
                                            descr_text(PyArray_DESCR(a)), type_name)));
    return a;
}

template <class T>
PyResult<NumpyMatrix<T>> matrix_of(PyObject* o, int type, const char* type_name) {
    auto checked = checked_array(o, 2, type, type_name);
    if (!checked) return raise(std::move(checked).error());
    PyArrayObject* a = *checked;
    NumpyMatrix<T> m;
    // The borrowed reference keeps the array alive while the copied data pointer and strides are
    // in use.
    m.array = Ref::borrow(o);
    m.data = static_cast<const char*>(PyArray_DATA(a));
    m.rows = static_cast<std::size_t>(PyArray_DIM(a, 0));
    m.cols = static_cast<std::size_t>(PyArray_DIM(a, 1));
    // Strides are in bytes and may be negative for reversed views; at() applies them to each
    // element.
    m.row_stride = PyArray_STRIDE(a, 0);
    m.col_stride = PyArray_STRIDE(a, 1);
    return m;
}

template <class T>
PyResult<NumpyVector<T>> vector_of(PyObject* o, int type, const char* type_name) {
    auto checked = checked_array(o, 1, type, type_name);
    if (!checked) return raise(std::move(checked).error());
    return NumpyVector<T>{Ref::borrow(o)};
}

}  // namespace

PyResult<F64Vector> to_f64_vector(PyObject* o) {
    return vector_of<double>(o, NPY_DOUBLE, "float64");
}
PyResult<U64Vector> to_u64_vector(PyObject* o) {
    return vector_of<std::uint64_t>(o, NPY_UINT64, "uint64");
}

template <class T>
std::size_t NumpyVector<T>::size() const noexcept {
    return static_cast<std::size_t>(PyArray_SIZE(reinterpret_cast<PyArrayObject*>(array.get())));
}

template <class T>
bool NumpyVector<T>::contiguous() const noexcept {
    auto* a = reinterpret_cast<PyArrayObject*>(array.get());
    return PyArray_IS_C_CONTIGUOUS(a) || PyArray_IS_F_CONTIGUOUS(a);
}

template <class T>
std::vector<T> NumpyVector<T>::copy() const {
    // The memcpy reads n elements from the start of the data, so callers must check contiguous()
    // first.
    auto* a = reinterpret_cast<PyArrayObject*>(array.get());
    const std::size_t n = size();
    std::vector<T> out(n);
    if (n > 0) std::memcpy(out.data(), PyArray_DATA(a), n * sizeof(T));
    return out;
}

// The member functions are defined only in this file, so these two instantiations are the only
// element types that link.
template struct NumpyVector<double>;
template struct NumpyVector<std::uint64_t>;

PyResult<F64Matrix> to_f64_matrix(PyObject* o) {
    return matrix_of<double>(o, NPY_DOUBLE, "float64");
}
PyResult<I64Matrix> to_i64_matrix(PyObject* o) {
    return matrix_of<std::int64_t>(o, NPY_INT64, "int64");
}

F64Matrix F64MatrixArg::matrix(std::string_view name) const {
    // The array is checked again at use time because later argument conversions may have reshaped
    // it; a failure is reported under the argument's name.
    auto now = to_f64_matrix(array.get());
    if (!now) throw argument_error(name, std::move(now).error());
    return std::move(*now);
}

Ref f64_array(const double* values, std::size_t n) {
    const npy_intp dims[1] = {static_cast<npy_intp>(n)};
    return new_array(NPY_DOUBLE, values, 1, dims, n * sizeof(double));
}
Ref u64_array(const std::uint64_t* values, std::size_t n) {
    const npy_intp dims[1] = {static_cast<npy_intp>(n)};
    return new_array(NPY_UINT64, values, 1, dims, n * sizeof(std::uint64_t));
}
Ref f64_matrix(const double* values, std::size_t rows, std::size_t cols) {
    const npy_intp dims[2] = {static_cast<npy_intp>(rows), static_cast<npy_intp>(cols)};
    // For example, rows = 3 and cols = 4 copy 3 * 4 * 8 = 96 bytes from `values` in row-major
    // order.
    return new_array(NPY_DOUBLE, values, 2, dims, rows * cols * sizeof(double));
}

}  // namespace qm::py
