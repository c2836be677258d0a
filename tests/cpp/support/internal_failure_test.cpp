#include <gtest/gtest.h>

#include "support/internal_failure.hpp"

TEST(InternalFailure, CheckInvariantThrowsWithText) {
    EXPECT_NO_THROW(qm::check_invariant(true, "fine"));
    try {
        qm::check_invariant(false, "broken");
        FAIL();
    } catch (const qm::InternalFailure& e) {
        EXPECT_STREQ(e.what(), "broken");
    }
}
