// QUBO and BQM translation of the native layer: what Python cannot build directly (squares of
// Binary and Spin variables, as decoded models may hold) and the blocked matrix walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "translate/bqm.hpp"
#include "translate/qubo.hpp"

namespace qm::translate {
namespace {

template <class T>
T ok(Result<T> r) {
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return std::move(*r);
}

template <class T = double, class Vector>
std::vector<T> as_vector(const Vector& v) {
    return {v.begin(), v.end()};
}

// A model over variables a, b (and an unused c) of `vtype` with objective
// 1 + 1 a + 2 a*a + 4 a*b, the square stored as a quadratic entry.
Model squared_model(Vtype vtype) {
    Model m = Model::with_new_environment("sq");
    for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(m.add_variable(name, vtype));
    Expression e(m.environment(), 1.0);
    e.linear_mut().add_term(0, 1.0);
    e.quadratic_mut().add_term(0, 0, 2.0);
    e.quadratic_mut().add_term(0, 1, 4.0);
    EXPECT_TRUE(m.set_objective(std::move(e)));
    return m;
}

TEST(QuadraticForms, SquaresAreFoldedIntoTheQubo) {
    Qubo binary = ok(back_translate_qubo(squared_model(Vtype::Binary)));
    EXPECT_EQ(binary.variable_names, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(as_vector(binary.matrix), (std::vector<double>{3, 2, 0, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(binary.offset, 1.0);
    Qubo spin = ok(back_translate_qubo(squared_model(Vtype::Spin)));
    EXPECT_EQ(as_vector(spin.matrix), (std::vector<double>{1, 2, 0, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(spin.offset, 3.0);
    EXPECT_EQ(spin.vtype, Vtype::Spin);
}

TEST(QuadraticForms, SquaresAreFoldedIntoTheBqm) {
    Bqm binary = ok(back_translate_bqm(squared_model(Vtype::Binary)));
    EXPECT_EQ(binary.names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(binary.linear, (std::vector<double>{3, 0}));
    EXPECT_EQ(as_vector(binary.quadratic), (std::vector<double>{4}));
    EXPECT_EQ(binary.offset, 1.0);
    Bqm spin = ok(back_translate_bqm(squared_model(Vtype::Spin)));
    EXPECT_EQ(spin.linear, (std::vector<double>{1, 0}));
    EXPECT_EQ(spin.offset, 3.0);
    EXPECT_EQ(as_vector<std::uint64_t>(spin.rows), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(as_vector<std::uint64_t>(spin.columns), (std::vector<std::uint64_t>{1}));
}

TEST(QuadraticForms, ObjectiveOutsideTheModelsEnvironment) {
    Model m = Model::with_new_environment("m");
    ASSERT_TRUE(m.add_variable("a", Vtype::Binary));
    Model other = Model::with_new_environment("o");
    ASSERT_TRUE(other.add_variable("p", Vtype::Binary));
    ASSERT_TRUE(other.add_variable("q", Vtype::Binary));
    Expression e(other.environment());
    e.linear_mut().add_term(1, 2.0);
    m.objective_mut() = std::move(e);  // past the model's checks, as a decoded model can be
    auto qubo = back_translate_qubo(m);
    ASSERT_FALSE(qubo);
    EXPECT_EQ(qubo.error().message(), "variable does not exist: 1");
    Bqm bqm = ok(back_translate_bqm(m));  // lists the objective's own variables
    EXPECT_EQ(bqm.names, (std::vector<std::string>{"q"}));
}

TEST(QuadraticForms, MatrixWalkAcrossBlocks) {
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int> pick(-2, 2);
    for (std::size_t n : {1u, 31u, 32u, 33u, 70u}) {
        std::vector<double> q(n * n);
        for (double& x : q) x = pick(rng);
        Model m = ok(translate_qubo(q, n, std::nullopt, 0.5, std::nullopt, std::nullopt));
        const Expression& e = m.objective();
        std::size_t pairs = 0;
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(e.get_linear(static_cast<std::uint32_t>(i)), q[i * n + i]);
            for (std::size_t j = i + 1; j < n; ++j) {
                const double s = q[i * n + j] + q[j * n + i];
                pairs += s != 0.0;
                EXPECT_EQ(
                    e.get_quadratic(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)),
                    s);
            }
        }
        ASSERT_NE(e.quadratic(), nullptr);
        EXPECT_EQ(e.quadratic()->size(), pairs) << n;
        EXPECT_EQ(e.offset(), 0.5);
    }
}

TEST(QuadraticForms, BackTranslatedMatrixAcrossBlocks) {
    // Sparse rows, rows without pairs (also the last ones) and an unused variable at the end:
    // every entry of the matrix is written, the pairs halved into both triangles.
    std::mt19937_64 rng(9);
    std::uniform_int_distribution<int> pick(-2, 2);
    for (std::size_t n : {2u, 63u, 64u, 65u, 150u}) {
        std::vector<double> q(n * n, 0.0);
        for (std::size_t i = 0; i + 3 < n; ++i)
            for (std::size_t j = 0; j + 3 < n; ++j)
                if ((i + 2 * j) % 3 == 0 && i % 7 != 4) q[i * n + j] = pick(rng);
        Model m = ok(translate_qubo(q, n, std::nullopt, 0.5, std::nullopt, std::nullopt));
        EXPECT_TRUE(m.add_variable("unused", Vtype::Binary));
        const Qubo back = ok(back_translate_qubo(m));
        const std::size_t size = n + 1;
        ASSERT_EQ(back.size, size);
        std::vector<double> expected(size * size, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            expected[i * size + i] = q[i * n + i];
            for (std::size_t j = i + 1; j < n; ++j)
                expected[i * size + j] = expected[j * size + i] = (q[i * n + j] + q[j * n + i]) / 2;
        }
        EXPECT_EQ(as_vector(back.matrix), expected) << n;
        EXPECT_EQ(back.offset, 0.5);
    }
}

}  // namespace
}  // namespace qm::translate
