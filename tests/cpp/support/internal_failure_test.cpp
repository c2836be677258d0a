/*
 * Checks that `check_invariant` does nothing on true and throws `InternalFailure` carrying its
 * text on false.
 */
#include "support/internal_failure.hpp"

#include <gtest/gtest.h>

TEST(InternalFailure, CheckInvariantThrowsWithText) {
    EXPECT_NO_THROW(qm::check_invariant(true, "fine"));
    try {
        qm::check_invariant(false, "broken");
        FAIL();
    } catch (const qm::InternalFailure& e) {
        EXPECT_STREQ(e.what(), "broken");
    }
}
