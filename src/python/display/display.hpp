#pragma once
// Display adapters: the __str__ and __repr__ of the Python classes reach their renderers of the
// text subsystem (src/io) through `display`, which runs one renderer on one object with the given
// options and returns the text. __str__ and __repr__ pass the default text mode; the solution's
// print passes the caller's options. A renderer that fails throws an internal failure, which the
// calling method body's guard raises as PyInternalPanicError.
//
//   object                      renderer                                 Python methods
//   ModelSpecs                  fmt_model_specs                          PyModelSpecs str, repr
//   Solution                    fmt_solution_repr / fmt_solution         PySolution repr / str,
//   print VarRef                      fmt_variable_repr / fmt_variable         PyVariable repr /
//   str Timing                      fmt_timing                               PyTiming str, repr
//   LazyBounds (bounds record)  fmt_lazy_bounds_repr / fmt_lazy_bounds   PyBounds repr / str
//   Bounds (bounds record)      fmt_bounds                               PyBounds repr, str
//
// Texts that name the variables of expressions (PyExpression, PyConstraint, PyConstraintCollection
// and PyModel str and repr) use the render_* forms instead, which return the error of a variable
// that no longer exists (raised as PyVariableNotExistingError).
#include <string>
#include <type_traits>

#include "io/text_frame.hpp"

namespace qm::py {

template <class T>
using Renderer = void (*)(const T&, std::string&, const FormatOptions&);

template <class T>
std::string display(Renderer<std::type_identity_t<T>> render, const T& object,
                    const FormatOptions& options = FormatOptions::text()) {
    std::string out;
    render(object, out, options);
    return out;
}

}  // namespace qm::py
