#pragma once
// Texts of models and model specifications.
//
// The repr is one line: "Model(name=knapsack, sense=Maximize, objective=3 x + 2 y,
// constraints={c0: x + y <= 1})". The str is an LP-like listing, wrapped at 80 bytes:
//
//   Model: demo
//   Minimize
//     4 * x * y + 2 * x + 3 * y - n + 5
//   Subject To
//     c0: x + y <= 1
//   Bounds
//     0 <= n <= 10
//   Binary
//     x y
//
// A model whose objective or constraints name a variable that its environment no longer holds
// has no text: the render_* forms return VariableNotExisting, the fmt_* forms throw
// InternalFailure with that message.
#include <string>

#include "error/model_error.hpp"
#include "io/listing_writer.hpp"
#include "io/text_frame.hpp"

namespace qm {

class Expression;
class Model;
struct ModelSpecs;

// The default mode only; every other mode is an InternalFailure.
Result<std::string> render_model_repr(const Model& model);
void fmt_model_repr(const Model& model, std::string& out, const FormatOptions& options);

Result<std::string> render_model_text(const Model& model);
void fmt_model(const Model& model, std::string& out, const FormatOptions& options);

// The listing's pieces.
Status render_model_listing(ListingWriter& writer, const Model& model);
Status model_listing_terms(ListingWriter& writer, const Expression& expression);
// The prefix of a term with this coefficient: "" / "+ " for 1, "-" / "- " for -1, "-2.5 * " /
// "- 2.5 * " below zero, "3 * " / "+ 3 * " otherwise (first term / later term).
std::string model_listing_coefficient(double coefficient, bool first);

// "ModelSpecs(sense=..., vtype=..., constraints=..., max_degree=..., max_constraint_degree=...,
// max_num_variables=...)"; every mode gives it.
void fmt_model_specs(const ModelSpecs& specs, std::string& out, const FormatOptions& options);

}  // namespace qm
