// Expression construction, queries, term walk and debug text.
#include "core/expression/expression.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/expression/env_access.hpp"
#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"

namespace qm {

// Python code builds one expression per item of a sum and keeps them all alive until the sum is
// taken: keep an expression small.
static_assert(sizeof(Expression) <= 80);

Expression::Expression(ArcEnv env, double value) : env_(std::move(env)), offset_(value) {}

Result<Expression> Expression::from_var(const VarRef& v) {
    Expression e(v.env, 1.0);
    QM_TRY(e.mul_assign_var(v));
    return e;
}

Result<Expression> Expression::from_var_term_negated(const VarRef& v) {
    Expression e(v.env);
    QM_TRY(e.sub_assign_var(v));
    return e;
}

Result<Expression> Expression::from_qubo_matrix(std::span<const double> values, std::size_t n,
                                                std::optional<double> offset, ArcEnv env) {
    if (n > 0 && (values.size() / n != n || values.size() % n != 0))
        return fail(ModelError::Computation(
            "a QUBO matrix of size " + std::to_string(n) + " needs " + std::to_string(n) + " x " +
            std::to_string(n) + " values, got " + std::to_string(values.size())));
    if (n == 0 && !values.empty())
        return fail(ModelError::Computation("a QUBO matrix of size 0 needs no values, got " +
                                            std::to_string(values.size())));
    if (n > std::size_t{1} << 32)
        return fail(ModelError::Computation("a QUBO matrix of size " + std::to_string(n) +
                                            " has too many variables"));
    Expression e(std::move(env), 0.0 + offset.value_or(0.0));
    Quadratic& q = e.quadratic_mut();
    e.linear_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto ii = static_cast<std::uint32_t>(i);
        e.linear_.add_term(ii, values[i * n + i]);
        for (std::size_t j = i + 1; j < n; ++j) {
            double s = values[i * n + j] + values[j * n + i];
            if (s != 0.0) q.push_back_sorted(ii, static_cast<std::uint32_t>(j), s);
        }
    }
    return e;
}

Quadratic& Expression::quadratic_mut() {
    if (!quadratic_) quadratic_.emplace();
    return *quadratic_;
}

HigherOrder& Expression::higher_order_mut() {
    if (!higher_order_) higher_order_.emplace();
    return *higher_order_;
}

void Expression::accumulate_product(TermProduct&& p) {
    if (p.kind != TermProduct::Kind::HigherOrder) {
        accumulate_product(TermProductRef{p.kind, p.coefficient, p.first, p.second, {}});
        return;
    }
    interrupt_point();  // products, powers and substitutions add their terms here
    if (!higher_order_ && p.coefficient == 0.0) return;
    higher_order_mut().add_term(p.indices, p.coefficient);
}

void Expression::accumulate_product(const TermProductRef& p) {
    interrupt_point();
    switch (p.kind) {
        case TermProduct::Kind::Constant:
            offset_ = offset_ + p.coefficient;
            return;
        case TermProduct::Kind::Linear:
            linear_.add_term(p.first, p.coefficient);
            return;
        case TermProduct::Kind::Quadratic:
            if (p.coefficient == 0.0) return;
            quadratic_mut().add_term(p.first, p.second, p.coefficient);
            return;
        case TermProduct::Kind::HigherOrder: {
            if (!higher_order_ && p.coefficient == 0.0) return;
            double& slot = higher_order_mut().entry(p.key);
            slot = slot + p.coefficient;
            return;
        }
    }
    throw InternalFailure("unknown term product kind");
}

void Expression::accumulate_products(std::vector<TermProduct>&& products) {
    for (TermProduct& p : products) accumulate_product(std::move(p));
    products.clear();
}

// ----- Queries --------------------------------------------------------------------------------

bool Expression::has_quadratic() const { return quadratic_ && !quadratic_->empty(); }

bool Expression::has_higher_order() const { return higher_order_ && higher_order_->has_nonzero(); }

std::size_t Expression::degree() const {
    if (has_higher_order()) return higher_order_->degree();
    if (has_quadratic()) return 2;
    if (!linear_.empty()) return 1;
    return 0;
}

double Expression::get_quadratic(std::uint32_t i, std::uint32_t j) const {
    return quadratic_ ? quadratic_->get(i, j) : 0.0;
}

double Expression::get_higher_order(std::span<const std::uint32_t> indices) const {
    if (!higher_order_ || indices.empty()) return 0.0;
    return higher_order_->get(indices);
}

// ----- Variable walk --------------------------------------------------------------------------

namespace {

// The distinct indices of one or more expressions: each index once, where the entry walk first
// reaches it. Indices are usually small (an environment numbers its variables from 0), so a bit
// per index marks the ones seen; indices from kDenseLimit on (a decoded expression may name any
// index) go to a hash set, so a stray huge index never sizes the bits. The bits are the thread's,
// kept from walk to walk and cleared bit by bit afterwards, so that a walk costs its terms and not
// the highest index (models walk every constraint).
class DistinctIndices {
public:
    DistinctIndices() : shared_(!thread_in_use()) {
        if (shared_) thread_in_use() = true;
    }
    ~DistinctIndices() {
        std::vector<std::uint64_t>& bits = this->bits();
        for (std::uint32_t i : marked_) bits[i / 64] &= ~(std::uint64_t{1} << (i % 64));
        if (shared_) thread_in_use() = false;
    }
    DistinctIndices(const DistinctIndices&) = delete;
    DistinctIndices& operator=(const DistinctIndices&) = delete;

    // The indices of `e` not seen in an earlier call, in walk order.
    std::vector<std::uint32_t> add(const Expression& e) {
        std::vector<std::uint32_t> out;
        out.reserve(e.linear().size());
        e.for_each_entry([&](std::span<const std::uint32_t> idx, double) {
            for (std::uint32_t i : idx)
                if (first_sight(i)) out.push_back(i);
        });
        return out;
    }

private:
    static constexpr std::uint32_t kDenseLimit = 1u << 24;

    static std::vector<std::uint64_t>& thread_bits() {
        thread_local std::vector<std::uint64_t> bits;
        return bits;
    }
    // A walk inside another (on the same thread) keeps bits of its own.
    static bool& thread_in_use() {
        thread_local bool in_use = false;
        return in_use;
    }
    std::vector<std::uint64_t>& bits() { return shared_ ? thread_bits() : own_; }

    bool first_sight(std::uint32_t i) {
        if (i >= kDenseLimit) return far_.insert(i).second;
        std::vector<std::uint64_t>& bits = this->bits();
        const std::size_t word = i / 64;
        if (word >= bits.size()) bits.resize(std::max<std::size_t>(word + 1, 2 * bits.size()), 0);
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if ((bits[word] & bit) != 0) return false;
        marked_.push_back(i);  // before the bit, so that a failed push leaves nothing to clear
        bits[word] |= bit;
        return true;
    }

    bool shared_;
    std::vector<std::uint64_t> own_;
    std::vector<std::uint32_t> marked_;
    std::unordered_set<std::uint32_t> far_;
};

// Calls fn(index, vtype) for each distinct variable of `exprs` that is not InvertedBinary, in
// walk order; the types of each expression's new indices are read under one read lock.
template <class Fn>
Status for_each_distinct_variable(std::span<const Expression* const> exprs, Fn&& fn) {
    DistinctIndices walk;
    for (const Expression* e : exprs) {
        std::vector<std::uint32_t> fresh = walk.add(*e);
        if (fresh.empty()) continue;
        const std::vector<std::optional<Vtype>> types =
            env_access::read_vtypes_lenient(e->env(), fresh);
        for (std::size_t k = 0; k < fresh.size(); ++k) {
            if (!types[k]) return fail(ModelError::VariableNotExisting(std::to_string(fresh[k])));
            if (*types[k] != Vtype::InvertedBinary) fn(*e, fresh[k], *types[k]);
        }
    }
    return {};
}

}  // namespace

std::vector<std::uint32_t> Expression::walk_indices() const { return DistinctIndices().add(*this); }

Result<std::vector<std::uint32_t>> Expression::variable_indices() const {
    std::vector<std::uint32_t> out;
    const Expression* self = this;
    QM_TRY(for_each_distinct_variable(
        {&self, 1}, [&](const Expression&, std::uint32_t i, Vtype) { out.push_back(i); }));
    return out;
}

Result<std::vector<VarRef>> Expression::variables() const {
    const Expression* self = this;
    return distinct_variables_of({&self, 1});
}

Result<std::size_t> Expression::num_variables() const {
    QM_TRY_ASSIGN(std::vector<std::uint32_t> idx, variable_indices());
    return idx.size();
}

Result<bool> Expression::contains_variable(const VarRef& v) const {
    QM_TRY_ASSIGN(std::vector<std::uint32_t> idx, variable_indices());
    return std::find(idx.begin(), idx.end(), v.index) != idx.end();
}

Result<std::vector<Vtype>> Expression::vtypes() const {
    const Expression* self = this;
    return distinct_vtypes_of({&self, 1});
}

Result<std::vector<VarRef>> distinct_variables_of(std::span<const Expression* const> exprs) {
    std::vector<VarRef> out;
    QM_TRY(for_each_distinct_variable(exprs, [&](const Expression& e, std::uint32_t i, Vtype) {
        out.push_back(VarRef(e.env(), i));
    }));
    return out;
}

Result<std::vector<Vtype>> distinct_vtypes_of(std::span<const Expression* const> exprs) {
    std::vector<Vtype> out;
    QM_TRY(for_each_distinct_variable(exprs, [&](const Expression&, std::uint32_t, Vtype t) {
        if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    }));
    return out;
}

// ----- Term walk ------------------------------------------------------------------------------

std::vector<IndexTerm> Expression::index_terms() const {
    std::vector<IndexTerm> out;
    for_each_term([&](std::span<const std::uint32_t> idx, double c) {
        out.push_back(IndexTerm{std::vector<std::uint32_t>(idx.begin(), idx.end()), c});
    });
    return out;
}

// ----- Debug text -----------------------------------------------------------------------------

Result<std::string> Expression::debug_text() const {
    QM_TRY_ASSIGN(std::size_t num_vars, num_variables());
    std::string out;
    DebugRecord record(out, "Expression");
    record.field("envidx").append(std::to_string(env_.id()));
    append_debug_float(record.field("offset"), offset_);
    record.field("linear", linear_.debug_text());
    record.field("quadratic",
                 debug_option(quadratic_ ? std::optional(quadratic_->debug_text()) : std::nullopt));
    record.field(
        "higher_order",
        debug_option(higher_order_ ? std::optional(higher_order_->debug_text()) : std::nullopt));
    record.field("num_vars", std::to_string(num_vars));
    record.finish();
    return out;
}

std::size_t Expression::allocated_bytes() const noexcept {
    return linear_.allocated_bytes() + (quadratic_ ? quadratic_->allocated_bytes() : 0) +
           (higher_order_ ? higher_order_->allocated_bytes() : 0);
}

}  // namespace qm
