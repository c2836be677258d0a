/*
 * Each walk is a small state machine: a stage, a position and, for the variable walks, a
 * sub-position and a set of seen indices. One call of next() moves it forward and returns one
 * item. When a part runs out, the walk falls through to the next stage within the same call.
 * ModelVariables reuses one ExpressionVariables and restarts it on each constraint's left side, so
 * its seen set covers the whole model. The collectors and name helpers drain a walk or a list into
 * a vector or map and stop at the first error.
 */
#include "core/walk/walk.hpp"

#include <format>

#include "core/model/model.hpp"

namespace qm {

// --- ExprTermIter ---

std::optional<Term> ExprTermIter::next() {
    // stage_ and pos_ persist between calls, so each call resumes right after the item the
    // previous call returned.
    const Expression& e = *expr_;
    while (true) {
        switch (stage_) {
            case Stage::Linear: {
                auto idx = e.linear().indices();
                auto bias = e.linear().biases();
                while (pos_ < idx.size()) {
                    // pos_ moves on before the zero test, so a skipped entry is never looked at
                    // again, and k still names the entry being returned.
                    std::size_t k = pos_++;
                    if (bias[k] == 0.0) continue;
                    return Term{{VarRef(e.env(), idx[k])}, bias[k]};
                }
                // break leaves only the switch; the enclosing loop re-enters with the new stage in
                // the same call. pos_ is reset so the next part starts at its first entry.
                stage_ = Stage::Quadratic;
                pos_ = 0;
                break;
            }
            case Stage::Quadratic: {
                // With no quadratic part the pointer is null and the stage passes straight on to
                // the higher-order part.
                if (const Quadratic* q = e.quadratic()) {
                    auto keys = q->keys();
                    auto biases = q->biases();
                    while (pos_ < keys.size()) {
                        std::size_t k = pos_++;
                        if (biases[k] == 0.0) continue;
                        // Each key packs both indices; row_of and partner_of split it into the two
                        // variable references.
                        return Term{{VarRef(e.env(), Quadratic::row_of(keys[k])),
                                     VarRef(e.env(), Quadratic::partner_of(keys[k]))},
                                    biases[k]};
                    }
                }
                stage_ = Stage::HigherOrder;
                pos_ = 0;
                break;
            }
            case Stage::HigherOrder: {
                if (const HigherOrder* h = e.higher_order()) {
                    while (pos_ < h->size()) {
                        std::size_t k = pos_++;
                        double c = h->coefficient(k);
                        if (c == 0.0) continue;
                        Term term{{}, c};
                        auto indices = h->indices(k);
                        term.variables.reserve(indices.size());
                        for (std::uint32_t i : indices) term.variables.emplace_back(e.env(), i);
                        return term;
                    }
                }
                // pos_ is not reset here, because the Offset stage does not read it.
                stage_ = Stage::Offset;
                break;
            }
            case Stage::Offset:
                // Done is set before the possible return, so the offset is yielded at most once; a
                // zero offset reaches Done on the next loop pass.
                stage_ = Stage::Done;
                if (e.offset() != 0.0) return Term{{}, e.offset()};
                break;
            case Stage::Done: return std::nullopt;
        }
    }
}

// Counts stored entries from pos_ on, zeros included, which is why only the upper bound is exact.
// Example: 3 linear entries with pos_ at 1, 2 quadratic, no higher order and offset 5.0 give 3 - 1
// + 2 + 0 + 1 = 5.
std::pair<std::size_t, std::optional<std::size_t>> ExprTermIter::size_hint() const {
    const Expression& e = *expr_;
    std::size_t linear = e.linear().size();
    std::size_t quadratic = e.quadratic() ? e.quadratic()->size() : 0;
    std::size_t higher = e.higher_order() ? e.higher_order()->size() : 0;
    std::size_t offset = e.offset() != 0.0 ? 1 : 0;
    std::size_t left = 0;
    switch (stage_) {
        case Stage::Linear: left = linear - pos_ + quadratic + higher + offset; break;
        case Stage::Quadratic: left = quadratic - pos_ + higher + offset; break;
        case Stage::HigherOrder: left = higher - pos_ + offset; break;
        case Stage::Offset: left = offset; break;
        case Stage::Done: left = 0; break;
    }
    return {0, left};
}

// --- QuadraticItems, HigherOrderItems ---

std::optional<QuadraticItem> QuadraticItems::next() {
    // The quadratic part is looked up on each call, so an expression without one yields nothing;
    // unlike the term walk, zero biases are returned.
    const Quadratic* q = expr_->quadratic();
    if (!q || pos_ >= q->size()) return std::nullopt;
    QuadraticTerm t = q->term(pos_++);
    return QuadraticItem{VarRef(expr_->env(), t.row), VarRef(expr_->env(), t.partner), t.bias};
}

std::optional<HigherOrderItem> HigherOrderItems::next() {
    const HigherOrder* h = expr_->higher_order();
    if (!h || pos_ >= h->size()) return std::nullopt;
    std::size_t k = pos_++;
    HigherOrderItem item{{}, h->coefficient(k)};
    auto indices = h->indices(k);
    item.variables.reserve(indices.size());
    for (std::uint32_t i : indices) item.variables.emplace_back(expr_->env(), i);
    return item;
}

// --- ExpressionVariables ---

void ExpressionVariables::restart(const Expression& expression) {
    // Resetting stage_, pos_ and sub_ starts the walk at the linear part of the new expression.
    expr_ = &expression;
    stage_ = Stage::Linear;
    pos_ = 0;
    sub_ = 0;
}

// Each loop pass produces at most one candidate or a stage change. Example: linear {2} and a
// quadratic key (2, 5) yield 2; the row 2 is then rejected as seen, and the partner 5 is yielded.
std::optional<std::uint32_t> ExpressionVariables::next_new_index() {
    const Expression& e = *expr_;
    while (true) {
        std::optional<std::uint32_t> candidate;
        switch (stage_) {
            case Stage::Linear: {
                auto idx = e.linear().indices();
                if (pos_ < idx.size()) {
                    candidate = idx[pos_++];
                } else {
                    stage_ = Stage::QuadraticRow;
                    pos_ = 0;
                }
                break;
            }
            case Stage::QuadraticRow:
            case Stage::QuadraticPartner: {
                const Quadratic* q = e.quadratic();
                if (q && pos_ < q->size()) {
                    std::uint64_t key = q->keys()[pos_];
                    // Each quadratic key is visited twice. The row step only flips the stage; pos_
                    // advances after the partner step.
                    if (stage_ == Stage::QuadraticRow) {
                        candidate = Quadratic::row_of(key);
                        stage_ = Stage::QuadraticPartner;
                    } else {
                        candidate = Quadratic::partner_of(key);
                        stage_ = Stage::QuadraticRow;
                        ++pos_;
                    }
                } else {
                    stage_ = Stage::HigherOrder;
                    pos_ = 0;
                    sub_ = 0;
                }
                break;
            }
            case Stage::HigherOrder: {
                const HigherOrder* h = e.higher_order();
                if (h && pos_ < h->size()) {
                    auto indices = h->indices(pos_);
                    // When a key's indices run out, that pass yields no candidate; it moves to the
                    // next entry and resets sub_.
                    if (sub_ < indices.size()) {
                        candidate = indices[sub_++];
                    } else {
                        ++pos_;
                        sub_ = 0;
                    }
                } else {
                    stage_ = Stage::Done;
                }
                break;
            }
            case Stage::Done: return std::nullopt;
        }
        // insert(...).second is true only on the first sighting, so an index is yielded at most
        // once, across restarts too.
        if (candidate && seen_.insert(*candidate).second) return candidate;
    }
}

// Indices come already recorded in seen_. So after a look-up error a later call continues past
// that index, and an InvertedBinary variable stays skipped wherever it appears again.
Result<std::optional<VarRef>> ExpressionVariables::next() {
    while (auto index = next_new_index()) {
        VarRef var(expr_->env(), *index);
        auto vtype = var.vtype();
        if (!vtype) return fail(std::move(vtype).error());
        if (*vtype == Vtype::InvertedBinary) continue;
        return std::optional<VarRef>(std::move(var));
    }
    // An empty optional inside a successful Result marks the end of the walk.
    return std::optional<VarRef>();
}

// --- ModelVariables ---

ModelVariables::ModelVariables(const Model& model) : model_(&model), walk_(model.objective()) {}

Result<std::optional<VarRef>> ModelVariables::next() {
    while (true) {
        auto item = walk_.next();
        // An error or a found variable is passed through unchanged; only the end of one expression
        // moves the walk on.
        if (!item || *item) return item;
        // expr_ is the index of the next constraint to start. After the objective ends,
        // entry_at(0) is started and expr_ becomes 1. Once every constraint is done, the empty end
        // item is returned.
        if (expr_ >= model_->constraints().size()) return item;
        walk_.restart(model_->constraints().entry_at(expr_++).second.lhs());
    }
}

// --- Collectors ---

namespace {

// The walk is taken by value, so it and its seen set live only for this call; a failed item
// discards everything collected so far.
template <class Walk>
Result<std::vector<VarRef>> collect(Walk walk) {
    std::vector<VarRef> out;
    while (true) {
        auto item = walk.next();
        if (!item) return fail(std::move(item).error());
        if (!*item) return out;
        out.push_back(std::move(**item));
    }
}

}  // namespace

Result<std::vector<VarRef>> collect_expression_variables(const Expression& expression) {
    return collect(ExpressionVariables(expression));
}

Result<std::vector<VarRef>> collect_model_variables(const Model& model) {
    return collect(ModelVariables(model));
}

// A fresh ExpressionVariables is used per expression, so a variable shared by the objective and a
// constraint is looked up again. The seen flags, indexed by the Vtype's numeric value, keep each
// type once in first-appearance order. InvertedBinary never shows up, because the walk skips it.
Result<std::vector<Vtype>> collect_model_vtypes(const Model& model) {
    std::vector<Vtype> out;
    bool seen[5] = {};
    auto add_expression = [&](const Expression& e) -> Status {
        ExpressionVariables walk(e);
        while (true) {
            auto item = walk.next();
            if (!item) return fail(std::move(item).error());
            if (!*item) return {};
            auto vtype = (*item)->vtype();
            if (!vtype) return fail(std::move(vtype).error());
            auto slot = static_cast<std::size_t>(*vtype);
            if (!seen[slot]) {
                seen[slot] = true;
                out.push_back(*vtype);
            }
        }
    };
    // The objective comes first, then the constraints in the collection's order, matching
    // ModelVariables.
    if (auto s = add_expression(model.objective()); !s) return fail(std::move(s).error());
    for (const auto& entry : model.constraints())
        if (auto s = add_expression(entry.second.lhs()); !s) return fail(std::move(s).error());
    return out;
}

Result<std::vector<std::string>> collect_variable_names(std::span<const VarRef> vars) {
    std::vector<std::string> out;
    out.reserve(vars.size());
    for (const VarRef& v : vars) {
        auto name = v.name();
        if (!name) return fail(std::move(name).error());
        out.push_back(std::move(*name));
    }
    return out;
}

// Names are looked up as variables are found rather than after collecting them; the first error,
// from the walk or from a name, is returned.
Result<std::vector<std::string>> collect_model_variable_names(const Model& model) {
    ModelVariables walk(model);
    std::vector<std::string> out;
    while (true) {
        auto item = walk.next();
        if (!item) return fail(std::move(item).error());
        if (!*item) return out;
        auto name = (*item)->name();
        if (!name) return fail(std::move(name).error());
        out.push_back(std::move(*name));
    }
}

// A string item is its own name unchanged; otherwise the variant holds a VarRef and its name is
// looked up.
Result<std::string> name_of(const NameOrVar& item) {
    if (const auto* text = std::get_if<std::string>(&item)) return *text;
    return std::get<VarRef>(item).name();
}

Result<std::vector<std::string>> collect_names_from_vars_or_strings(std::span<const NameOrVar> items) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const NameOrVar& item : items) {
        auto name = name_of(item);
        if (!name) return fail(std::move(name).error());
        out.push_back(std::move(*name));
    }
    return out;
}

Result<std::unordered_map<std::string, Vtype>> build_solution_columns(
    std::span<const NameOrVar> keys, std::span<const Vtype> vtypes) {
    std::unordered_map<std::string, Vtype> out;
    // Only the first n pairs are used. Example: three keys and two vtypes leave the third key
    // unread, so its name look-up can never fail.
    std::size_t n = std::min(keys.size(), vtypes.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto name = name_of(keys[i]);
        if (!name) return fail(std::move(name).error());
        out.insert_or_assign(std::move(*name), vtypes[i]);
    }
    return out;
}

Result<std::vector<VarRef>> add_named_variables(std::span<const std::string> names, Vtype vtype,
                                                const Model& model) {
    std::vector<VarRef> out;
    out.reserve(names.size());
    for (const std::string& name : names) {
        // Variables added before a failing name are not removed by this function; only the
        // returned list is dropped.
        auto var = model.add_variable(name, vtype, std::nullopt);
        if (!var) return fail(std::move(var).error());
        out.push_back(std::move(*var));
    }
    return out;
}

// Example: sample_text "x" and count 3 give "  x: 3".
std::string sample_row(std::string_view sample_text, std::uint64_t count) {
    return std::format("  {}: {}", sample_text, count);
}

}  // namespace qm
