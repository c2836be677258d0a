// Long encodings, decodings and model hashes poll the interrupt hook; an exception it throws leaves
// the call.
#include "support/interrupt.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../interrupt_helpers.hpp"
#include "core/model/model.hpp"
#include "serialize/codec.hpp"
#include "serialize/model_hash.hpp"

namespace qm {
namespace {

using testing::long_model;
using testing::Stop;
using testing::stop_hook;

TEST(SerializeInterrupt, LongEncodingsDecodingsAndHashesPoll) {
    const Model model = long_model();
    const EncodeOptions plain{.compress = false};
    const ByteBuffer bytes = codec::encode(model, plain).value();

    set_interrupt_hook(&stop_hook);
    EXPECT_THROW((void)codec::encode(model, plain), Stop);
    EXPECT_THROW((void)codec::encode(model.objective(), plain), Stop);
    EXPECT_THROW((void)codec::decode_model(bytes), Stop);
    EXPECT_THROW((void)model_hash(model), Stop);
    set_interrupt_hook(nullptr);
    EXPECT_TRUE(codec::decode_model(bytes).has_value());
}

}  // namespace
}  // namespace qm
