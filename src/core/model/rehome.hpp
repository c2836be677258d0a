#pragma once
// A copy of an expression that refers to another environment handle (same offset and term parts,
// absent optional parts kept absent). Used when a model or a constraint moves to a deep copy of
// its environment; nothing is checked.
#include "core/environment/arc_env.hpp"
#include "core/expression/expression.hpp"

namespace qm {

inline Expression rehome(const Expression& e, const ArcEnv& env) {
    Expression out(env, e.offset());
    out.linear_mut() = e.linear();
    if (const Quadratic* q = e.quadratic()) out.quadratic_mut() = *q;
    if (const HigherOrder* h = e.higher_order()) out.higher_order_mut() = *h;
    return out;
}

}  // namespace qm
