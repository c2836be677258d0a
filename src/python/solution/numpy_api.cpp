#define QM_NUMPY_API_OWNER
#include "python/solution/numpy_api.hpp"

#include <cstring>
#include <format>

#include "support/internal_failure.hpp"

namespace qm::py {

PyResult<void> import_numpy_api(PyObject*) {
    if (PyArray_ImportNumPyAPI() < 0) PyErr_Clear();
    return {};
}

bool numpy_available() noexcept { return PyArray_API != nullptr; }

namespace {

std::string descr_text(PyArray_Descr* descr) {
    Ref text = Ref::steal(PyObject_Str(reinterpret_cast<PyObject*>(descr)));
    if (!text) {
        PyErr_Clear();
        return "?";
    }
    auto s = to_string(text.get());
    return s ? *s : std::string("?");
}

Ref new_array(int type, const void* values, std::size_t n, std::size_t item) {
    check_invariant(numpy_available(), "NumPy is not available");
    npy_intp dims[1] = {static_cast<npy_intp>(n)};
    Ref array = Ref::steal(PyArray_SimpleNew(1, dims, type));
    if (!array)
        throw InternalFailure(
            std::format("NumPy could not create an array: {}", PyErr::fetch().message()));
    if (n > 0)
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), values, n * item);
    return array;
}

}  // namespace

// A float64 array of exactly `dims` dimensions.
static PyResult<PyArrayObject*> checked_f64_array(PyObject* o, int dims) {
    if (!numpy_available() || !PyArray_Check(o)) return raise(cast_error(o, "PyArray<T, D>"));
    auto* a = reinterpret_cast<PyArrayObject*>(o);
    const int ndim = PyArray_NDIM(a);
    if (ndim != dims)
        return raise(
            type_error(std::format("dimensionality mismatch:\n from={}, to={}", ndim, dims)));
    PyArray_Descr* want = PyArray_DescrFromType(NPY_DOUBLE);
    const bool same = PyArray_EquivTypes(PyArray_DESCR(a), want);
    Py_DECREF(want);
    if (!same)
        return raise(type_error(
            std::format("type mismatch:\n from={}, to=float64", descr_text(PyArray_DESCR(a)))));
    return a;
}

PyResult<F64Vector> to_f64_vector(PyObject* o) {
    auto a = checked_f64_array(o, 1);
    if (!a) return raise(std::move(a).error());
    return F64Vector{Ref::borrow(o)};
}

bool F64Vector::contiguous() const noexcept {
    auto* a = reinterpret_cast<PyArrayObject*>(array.get());
    return PyArray_IS_C_CONTIGUOUS(a) || PyArray_IS_F_CONTIGUOUS(a);
}

std::vector<double> F64Vector::copy() const {
    auto* a = reinterpret_cast<PyArrayObject*>(array.get());
    const auto n = static_cast<std::size_t>(PyArray_SIZE(a));
    std::vector<double> out(n);
    if (n > 0) std::memcpy(out.data(), PyArray_DATA(a), n * sizeof(double));
    return out;
}

PyResult<F64Matrix> to_f64_matrix(PyObject* o) {
    auto checked = checked_f64_array(o, 2);
    if (!checked) return raise(std::move(checked).error());
    PyArrayObject* a = *checked;
    F64Matrix m;
    m.array = Ref::borrow(o);
    m.data = static_cast<const char*>(PyArray_DATA(a));
    m.rows = static_cast<std::size_t>(PyArray_DIM(a, 0));
    m.cols = static_cast<std::size_t>(PyArray_DIM(a, 1));
    m.row_stride = PyArray_STRIDE(a, 0);
    m.col_stride = PyArray_STRIDE(a, 1);
    return m;
}

F64Matrix F64MatrixArg::matrix(std::string_view name) const {
    auto now = to_f64_matrix(array.get());
    if (!now) throw argument_error(name, std::move(now).error());
    return std::move(*now);
}

Ref f64_array(const double* values, std::size_t n) {
    return new_array(NPY_DOUBLE, values, n, sizeof(double));
}
Ref u64_array(const std::uint64_t* values, std::size_t n) {
    return new_array(NPY_UINT64, values, n, sizeof(std::uint64_t));
}

}  // namespace qm::py
