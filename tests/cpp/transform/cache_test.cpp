/*
 * Tests the analysis cache and pass errors. The cache keeps names in insertion order, and
 * inserting or extending with a name it already holds replaces the value in place. Its copy()
 * gives an independent cache, while a plain copy shares the stored values. Host objects and errors
 * count the references the host supplies.
 */
#include <gtest/gtest.h>

#include "fake_passes.hpp"
#include "transform/pass.hpp"

namespace qm::transform {
namespace {

using qm::transform::testing::HostThing;

// Collects the names in the order entries() yields them, so the tests can check ordering as well
// as membership.
std::vector<std::string> keys(const AnalysisCache& cache) {
    std::vector<std::string> out;
    for (const auto& [name, value] : cache.entries()) out.push_back(name);
    return out;
}

TEST(AnalysisCache, InsertKeepsPositionOfPresentNamesAndAppendsNewOnes) {
    AnalysisCache cache;
    cache.insert("a", MaxBias{1});
    cache.insert("b", MaxBias{2});
    // Re-inserting "a" replaces its value, even with a different alternative, but keeps "a" before
    // "b".
    cache.insert("a", IfElseInfo{true});
    EXPECT_EQ(keys(cache), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*cache.get("a"), AnalysisValue(IfElseInfo{true}));
    EXPECT_EQ(cache.get("A"), nullptr);  // names are exact strings
    EXPECT_EQ(cache.get("c"), nullptr);
}

TEST(AnalysisCache, ExtendKeepsOwnOrderAndAppendsInOthersOrder) {
    AnalysisCache first;
    first.insert("a", MaxBias{1});
    first.insert("b", MaxBias{2});
    AnalysisCache second;
    second.insert("d", MaxBias{4});
    second.insert("b", MaxBias{20});
    second.insert("c", MaxBias{3});
    second.insert("a", MaxBias{10});
    // Names both caches hold take the other cache's values in their old places ("a" is 10, "b" is
    // 20). The new names "d" and "c" follow in the other cache's order.
    first.extend(second);
    EXPECT_EQ(keys(first), (std::vector<std::string>{"a", "b", "d", "c"}));
    EXPECT_EQ(*first.get("a"), AnalysisValue(MaxBias{10}));
    EXPECT_EQ(*first.get("b"), AnalysisValue(MaxBias{20}));
}

TEST(AnalysisCache, CopiesShareNoState) {
    AnalysisCache cache;
    cache.insert("a", MaxBias{1});
    // copy() is deep: the inserts below change neither the value stored under "a" nor the size of
    // the original.
    AnalysisCache copy = cache.copy();
    copy.insert("a", MaxBias{2});
    copy.insert("b", MaxBias{3});
    EXPECT_EQ(*cache.get("a"), AnalysisValue(MaxBias{1}));
    EXPECT_EQ(cache.size(), 1u);
}

// Host objects: the reference counts the host supplies.

TEST(HostObject, CopiesTakeAndDropsGiveBackReferences) {
    HostThing object;
    {
        AnalysisCache cache;
        cache.insert("py", object.handle());
        EXPECT_EQ(object.refs, 1);
        // A plain copy, unlike copy(), shares the stored value, so the count stays at 1.
        AnalysisCache copy = cache;  // shares the stored value: no new reference
        EXPECT_EQ(object.refs, 1);
        AnalysisValue value = *copy.get("py");  // a copy of the value takes one
        EXPECT_EQ(object.refs, 2);
        EXPECT_EQ(std::get<HostObject>(value).get(), &object);
    }
    // After the scope ends, every reference taken above has been given back.
    EXPECT_EQ(object.refs, 0);
}

TEST(PassError, HostExceptionsAndModelErrorsStayApart) {
    HostThing exception;
    // A host exception carries no model error, so model_error() gives null rather than a converted
    // message.
    PassError host = PassError::host_exception(exception.handle());
    EXPECT_FALSE(host.is_model_error());
    EXPECT_EQ(host.model_error(), nullptr);
    EXPECT_EQ(host.host_exception()->get(), &exception);
    PassError model = ModelError::Compilation("x");
    EXPECT_TRUE(model.is_model_error());
    EXPECT_EQ(model.model_error()->message(), "compilation error: x");
}

}  // namespace
}  // namespace qm::transform
