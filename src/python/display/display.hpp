#pragma once
// Display adapters: every __str__ and __repr__ of the Python classes reaches its renderer of the
// text subsystem (src/io) through `display`, which runs one renderer on one object with the given
// options and returns the text. __str__ and __repr__ pass the default text mode; the solution's
// print passes the caller's options. A renderer that fails throws an internal failure, which the
// calling method body's guard raises as PyInternalPanicError.
//
// | object                     | renderer                                      | Python methods |
// |----------------------------|-----------------------------------------------|---------------------------|
// | ModelSpecs                 | fmt_model_specs                               | PyModelSpecs str,
// repr    | | Solution                   | fmt_solution_repr / fmt_solution              |
// PySolution repr / str,    | |                            | | print                     | | VarRef
// | fmt_variable_repr / fmt_variable              | PyVariable repr / str     | | Constraint |
// fmt_constraint_repr / fmt_constraint          | PyConstraint repr / str   | | Timing | fmt_timing
// | PyTiming str, repr        | | Model                      | fmt_model_repr / fmt_model | PyModel
// repr / str        | | LazyBounds (bounds record) | fmt_lazy_bounds_repr / fmt_lazy_bounds |
// PyBounds repr / str       | | Bounds (bounds record)     | fmt_bounds | PyBounds repr, str | |
// ConstraintCollection       | fmt_constraint_collection                     |
// PyConstraintCollection str| | Expression                 | fmt_expression (under the content's
// read lock)| PyExpression str          | | ArcEnv                     | fmt_environment |
// PyEnvironment str         |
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
