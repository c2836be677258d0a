#pragma once
// What the matrix forms (QUBO, BQM) need of a model: an unconstrained minimisation whose
// objective has degree at most two over variables of one type, Binary or Spin; and a walk over
// such an objective that folds what the forms have no place for.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/environment/types.hpp"
#include "core/model/model.hpp"
#include "error/model_error.hpp"
#include "support/interrupt.hpp"

namespace qm::translate {

// The Vtype error payloads of one form: variables of several types; one type that is neither
// Binary nor Spin (also used for an objective over InvertedBinary variables, whose link to their
// source the forms cannot express).
struct VtypeTexts {
    std::string_view mixed;
    std::string_view unsupported;
};
inline constexpr VtypeTexts kQuboVtypeTexts{"model's variables must be a single vtype",
                                            "model's vtype must be binary or spin"};
inline constexpr VtypeTexts kBqmVtypeTexts{"variables have different vtypes",
                                           "vtype is not Vtype.BINARY or Vtype.SPIN"};

// The type of the model's variables, Binary when it has none. Refused, in this order: a
// higher-order objective (ModelNotQuadratic), any constraint (ModelNotUnconstrained), sense
// Maximize (ModelSenseNotMinimize), a variable of the objective that no longer exists
// (VariableNotExisting), several types (Vtype `texts.mixed`), one type other than Binary and Spin
// or an InvertedBinary variable in the objective (Vtype `texts.unsupported`). When `variables` is
// given and the check passes, it receives the objective's variables in the order of
// Model::variables (which, for a model the check accepts, is the objective's walk order).
Result<Vtype> check_quadratic_form(const Model& model, const VtypeTexts& texts,
                                   std::vector<std::uint32_t>* variables = nullptr);

// The Vtype error for variables that a form would create of type InvertedBinary (they would have
// no Binary source), nothing for every other type.
Status check_creatable_vtype(Vtype vtype);

// The terms of an objective that check_quadratic_form accepted with type `vtype`, in term-walk
// order (zero terms skipped): linear(index, c) for a linear term and for a Binary square (x*x is
// x); pair(u, v, c) for a quadratic term of two variables (u < v); a Spin square (s*s is 1) adds
// its coefficient to the offset; an Integer or Real square (only in objectives the check refuses)
// is a pair (u, u). Returns `offset` plus the folded coefficients in walk order (the offset term
// itself is not passed on: each form reads it its own way). A higher-order term fails with
// ModelNotQuadratic.
template <class Linear, class Pair>
Result<double> walk_quadratic_form(const Expression& objective, Vtype vtype, double offset,
                                   Linear&& linear, Pair&& pair) {
    bool higher = false;
    objective.for_each_term([&](std::span<const std::uint32_t> idx, double c) {
        interrupt_point();
        switch (idx.size()) {
            case 0:
                return;  // the offset
            case 1:
                linear(idx[0], c);
                return;
            case 2:
                if (idx[0] != idx[1])
                    pair(idx[0], idx[1], c);
                else if (vtype == Vtype::Binary)
                    linear(idx[0], c);
                else if (vtype == Vtype::Spin)
                    offset = offset + c;
                else
                    pair(idx[0], idx[1], c);
                return;
            default:
                higher = true;
        }
    });
    if (higher) return fail(ModelError::ModelNotQuadratic());
    return offset;
}

}  // namespace qm::translate
