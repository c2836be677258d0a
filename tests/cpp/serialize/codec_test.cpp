// Encoding and decoding of the five object kinds through the envelope, and the choice of reader
// by version.
#include "serialize/codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/model/model.hpp"
#include "serialize/environment_message.hpp"
#include "serialize/expression_message.hpp"
#include "serialize/model_message.hpp"
#include "serialize/solution_message.hpp"
#include "serialize_helpers.hpp"

namespace qm::testing {
namespace {

// The sample model and a small solution.
struct Fixture : SampleModel {
    static Solution solution() {
        SolutionParts p;
        p.samples.insert_or_assign("b", ColElement::from_stored(ColKind::Binary, {1, 0, 1}));
        p.samples.insert_or_assign("i", ColElement::from_stored(ColKind::Integer, {-7, 0, 12}));
        p.counts = {1, 2, 3};
        p.obj_values = std::vector<double>{1.0, 2.0, 3.0};
        p.timing = Timing{{1'700'000'000, 0}, {1'700'000'002, 0}, 0.25};
        return *Solution::from_parts(std::move(p));
    }
};

template <class T>
T ok(ReadResult<T> r) {
    EXPECT_TRUE(r) << failure_text(r.error());
    return std::move(*r);
}

TEST(CodecTest, RoundTrips) {
    const Fixture f;
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        const EncodeOptions options{.compress = compress, .level = 5};

        const auto model_bytes = *codec::encode(f.model, options);
        const Model model = ok(codec::decode_model(model_bytes));
        EXPECT_TRUE(model.equal_contents(f.model));
        EXPECT_NE(model.environment().id(), f.env.id());

        const auto env_bytes = *codec::encode(*f.env.read(), options);
        const Environment env = ok(codec::decode_environment(env_bytes));
        EXPECT_TRUE(env.same_contents_and_indices(*f.env.read()));

        const auto expr_bytes = *codec::encode(f.model.objective(), options);
        EXPECT_TRUE(
            ok(codec::decode_expression(expr_bytes, f.env)).equal_contents(f.model.objective()));

        const auto cc_bytes = *codec::encode(f.model.constraints(), options);
        EXPECT_TRUE(ConstraintCollection::equal_contents(
            ok(codec::decode_constraints(cc_bytes, f.env)), f.model.constraints()));

        const auto sol_bytes = *codec::encode(Fixture::solution(), options);
        EXPECT_TRUE(Solution::eq(ok(codec::decode_solution(sol_bytes)), Fixture::solution()));

        // Versions: solutions write 1, the others 0; compression marks the inner message.
        EXPECT_EQ(to_hex({sol_bytes.begin(), sol_bytes.begin() + 3}), "08 01 12");
        EXPECT_EQ(model_bytes[0], 0x12);
        const auto inner = read_versioned(model_bytes);
        ASSERT_TRUE(inner);
        EXPECT_EQ(
            inner->payload.size() >= 2 && inner->payload[0] == 0x08 && inner->payload[1] == 0x01,
            compress);
        if (!compress) {
            // Written in place behind the envelope's keys: the envelope of the bare message.
            EXPECT_EQ(model_bytes, *wrap_envelope(encode_model_bytes(f.model), 0, options));
            EXPECT_EQ(env_bytes,
                      *wrap_envelope(EnvironmentEncoding(*f.env.read()).bytes(), 0, options));
            EXPECT_EQ(expr_bytes,
                      *wrap_envelope(encode_expression_bytes(f.model.objective()), 0, options));
            EXPECT_EQ(cc_bytes,
                      *wrap_envelope(encode_constraints_bytes(f.model.constraints()), 0, options));
        }
    }
    // The empty expression without compression encodes to nothing and reads back.
    const Expression empty(f.env);
    EXPECT_TRUE(codec::encode(empty, {.compress = false})->empty());
    EXPECT_TRUE(ok(codec::decode_expression({}, f.env)).equal_contents(empty));
}

// Written into the sink's memory: the bytes of encode, for every kind; without memory, nothing.
TEST(CodecTest, EncodeIntoCallerMemory) {
    const Fixture f;
    const Solution solution = Fixture::solution();
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        const EncodeOptions options{.compress = compress};
        ByteBuffer memory;
        const ByteSink sink = [&](std::size_t n) {
            memory.assign(n, 0xee);
            return memory.data();
        };
        auto same = [&](const auto& object) {
            memory = {1, 2, 3};
            const auto written = codec::encode_into(object, options, sink);
            ASSERT_TRUE(written);
            EXPECT_TRUE(*written);
            EXPECT_EQ(memory, *codec::encode(object, options));
        };
        same(f.model);
        same(*f.env.read());
        same(f.model.objective());
        same(f.model.constraints());
        same(solution);
        same(Expression(f.env));  // nothing to write: no memory asked for
        const ByteSink none = [](std::size_t) -> uint8_t* { return nullptr; };
        EXPECT_FALSE(*codec::encode_into(f.model, options, none));
        EXPECT_FALSE(*codec::encode_into(solution, options, none));
    }
}

TEST(CodecTest, LargeDenseMessageIsSizedBeforeItIsBuilt) {
    // Left sides over the last of many variables: each message lists its flags and coefficients
    // densely up to that index, 2000 x 20000 x 9 bytes in all. Sizing it costs the terms only;
    // compressing above the limit and memory the sink refuses both fail before anything is built.
    constexpr uint32_t n = 20000;
    const ArcEnv env = ArcEnv::create();
    for (uint32_t i = 0; i < n; ++i) (void)env.add_variable("x" + std::to_string(i), Vtype::Binary);
    Model model(std::string("late"), Sense::Minimize, env);
    for (int k = 0; k < 2000; ++k) {
        Expression lhs(env);
        lhs.linear_mut().add_term(n - 1, 1.0);
        (void)model.constraints_mut().add_constraint(
            *Constraint::make(std::move(lhs), Comparator::Le, 1.0, "c" + std::to_string(k)));
    }
    const auto refused = codec::encode(model, {.compress = true, .level = 3, .limit = 1 << 20});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "compression failed: message exceeds 1048576 bytes");
    std::size_t asked = 0;
    const ByteSink none = [&](std::size_t size) -> uint8_t* {
        asked = size;
        return nullptr;
    };
    EXPECT_FALSE(*codec::encode_into(model, {.compress = false}, none));
    EXPECT_GT(asked, std::size_t{2000} * n * 9);
}

TEST(CodecTest, Failures) {
    const Fixture f;
    // Decompression: I/O errors; the version and the message: Decoding errors.
    const auto truncated = hex("12 07 08 01 12 03 28 b5 2f");
    const auto r = codec::decode_model(truncated);
    ASSERT_FALSE(r);
    EXPECT_EQ(std::get<IoError>(r.error()).text, "incomplete frame");
    const auto v2 = codec::decode_environment(hex("08 02"));
    ASSERT_FALSE(v2);
    EXPECT_EQ(std::get<ModelError>(v2.error()).message(), "decoding failed: unkown version");
    // Zero bytes: an empty model message, which has no sense.
    const auto empty = codec::decode_model({});
    ASSERT_FALSE(empty);
    EXPECT_EQ(std::get<ModelError>(empty.error()).kind(), ModelError::Kind::Decoding);
    // A bomb stops at the caller's limit.
    const auto big = *codec::encode(f.model, {.compress = true});
    const auto limited = codec::decode_model(big, {.max_output = 10});
    ASSERT_FALSE(limited);
    EXPECT_EQ(failure_text(limited.error()), "decompressed data exceeds 10 bytes");
    // Compressing above the limit is a Compression error.
    const auto refused = codec::encode(f.model, {.compress = true, .level = 3, .limit = 10});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ModelError::Kind::Compression);
}

// The result of a reader as comparable text: the re-encoded message, or the error.
std::string text(const Expression& e) { return "ok " + to_hex(encode_expression_bytes(e)); }
std::string text(const Environment& e) { return "ok " + to_hex(EnvironmentEncoding(e).bytes()); }
std::string text(const ConstraintCollection& cc) {
    return "ok " + to_hex(encode_constraints_bytes(cc));
}
std::string text(const Model& m) { return "ok " + to_hex(encode_model_bytes(m)); }
std::string text(const Solution& s) { return "ok " + to_hex(encode_solution_bytes(s)); }
template <class T>
std::string text(const Result<T>& r) {
    return r ? text(*r) : "error " + r.error().message();
}
template <class T>
std::string text(const ReadResult<T>& r) {
    return r ? text(*r) : "error " + failure_text(r.error());
}

TEST(CodecTest, DispatchTable) {
    const Fixture f;
    const ByteBuffer expression = hex("10 01 22 08 00 00 00 00 00 00 00 40 72 01 03 98 01 01");
    const ByteBuffer environment =
        hex("1a 01 00 3a 01 78 aa 01 01 04 ba 01 01 01 22 01 02 42 01 73 a0 01 09");
    const ByteBuffer collection = encode_constraints_bytes(f.model.constraints());
    const ByteBuffer model = encode_model_bytes(f.model);
    const ByteBuffer solution = encode_solution_bytes(Fixture::solution());

    const std::string expr_v0 = text(decode_expression_v0(expression, f.env));
    const std::string expr_v1 = text(decode_expression_v1(expression, f.env));
    const std::string env_v0 = text(decode_environment_v0(environment));
    const std::string env_v1 = text(decode_environment_v1(environment));
    const std::string cc_v0 = text(decode_constraints_v0(collection, f.env));
    const std::string model_v0 = text(decode_model(model));
    const std::string sol_v0 = text(decode_solution_v0(solution));
    const std::string sol_v1 = text(decode_solution_v1(solution));
    // The messages tell the readers apart.
    ASSERT_NE(expr_v0, expr_v1);
    ASSERT_NE(env_v0, env_v1);
    ASSERT_NE(sol_v0, sol_v1);

    using V = SerVersion;
    for (V v : {V::V0, V::V1, V::Bare}) {
        SCOPED_TRACE(static_cast<int>(v));
        EXPECT_EQ(text(decode_expression_versioned(expression, v, f.env)),
                  v == V::V1 ? expr_v1 : expr_v0);
        EXPECT_EQ(text(decode_environment_versioned(environment, v)), v == V::V1 ? env_v1 : env_v0);
        EXPECT_EQ(text(decode_constraints_versioned(collection, v, f.env)), cc_v0);
        EXPECT_EQ(text(decode_model_versioned(model, v)), model_v0);
        EXPECT_EQ(text(decode_solution_versioned(solution, v)), v == V::V0 ? sol_v0 : sol_v1);
    }

    // Through the envelope: its version selects the reader.
    for (uint32_t version : {0u, 1u}) {
        SCOPED_TRACE(version);
        const auto wrapped = [&](const ByteBuffer& m) {
            return *wrap_envelope(m, version, {.compress = version == 1});
        };
        EXPECT_EQ(text(codec::decode_expression(wrapped(expression), f.env)),
                  version == 1 ? expr_v1 : expr_v0);
        EXPECT_EQ(text(codec::decode_environment(wrapped(environment))),
                  version == 1 ? env_v1 : env_v0);
        EXPECT_EQ(text(codec::decode_constraints(wrapped(collection), f.env)), cc_v0);
        EXPECT_EQ(text(codec::decode_model(wrapped(model))), model_v0);
        EXPECT_EQ(text(codec::decode_solution(wrapped(solution))), version == 1 ? sol_v1 : sol_v0);
    }
    // Bare messages that are no envelope: an expression whose field 2 is unpacked, a model whose
    // field 1 is a nested message.
    EXPECT_EQ(text(codec::decode_expression(expression, f.env)), expr_v0);
    EXPECT_EQ(text(codec::decode_model(model)), model_v0);
    // A bare message that parses as an envelope is read as one.
    EXPECT_EQ(text(codec::decode_expression(hex("08 02 12 01 01"), f.env)),
              "error decoding failed: unkown version");
}

}  // namespace
}  // namespace qm::testing
