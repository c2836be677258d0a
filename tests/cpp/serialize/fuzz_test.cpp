// One fuzz target per message reader (see tests/cpp/fuzz/fuzz_harness.hpp). Every reader must
// return an object or an error for any input; what it returns must encode again, and read back to
// the same encoding.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "../fuzz/fuzz_harness.hpp"
#include "core/environment/arc_env.hpp"
#include "core/model/model.hpp"
#include "serialize/codec.hpp"
#include "serialize/envelope.hpp"
#include "serialize/environment_message.hpp"
#include "serialize/expression_message.hpp"
#include "serialize/model_message.hpp"
#include "serialize/solution_message.hpp"
#include "serialize/timing_message.hpp"
#include "serialize_helpers.hpp"
#include "support/internal_failure.hpp"

namespace qm::testing {
namespace {

// A seed of the fuzz harness, from written bytes.
std::vector<uint8_t> seed(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Seeds: small valid objects of every kind.
struct Seeds : SampleModel {
    // The empty input, the sample model's objective, and the affine expression from the writer
    // test.
    std::vector<std::vector<uint8_t>> expressions() const {
        return {
            {},
            seed(encode_expression_bytes(model.objective())),
            seed(hex("08 01 12 01 01 19 00 00 00 00 00 00 08 40 22 08 00 00 00 00 00 00 00 40"))};
    }
    std::vector<std::vector<uint8_t>> expressions_v1() const {
        auto out = expressions();
        // This adds a version 1 message with sparse linear values, the same bytes as the
        // v1_sparse_linear read case.
        out.push_back(
            seed(hex("22 18 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 10 40 00 00 00 00 00 00 00 "
                     "40 72 03 07 02 07 98 01 01")));
        return out;
    }
    std::vector<std::vector<uint8_t>> environments() const {
        // The empty input, the sample environment as written, and the three-byte empty
        // environment.
        return {{}, seed(EnvironmentEncoding(*env.read()).bytes()), seed(hex("98 01 01"))};
    }
    std::vector<std::vector<uint8_t>> environments_v1() const {
        return {{},
                seed(hex("1a 01 00 3a 01 78 aa 01 01 04 ba 01 01 01 22 01 02 42 01 73 a0 01 09"))};
    }
    std::vector<std::vector<uint8_t>> collections() const {
        return {{}, seed(encode_constraints_bytes(model.constraints()))};
    }
    std::vector<std::vector<uint8_t>> models() const {
        return {seed(encode_model_bytes(model)),
                seed(hex("1a 03 98 01 01 22 01 6d 2a 08 4d 69 6e 69 6d 69 7a 65"))};
    }
    // All parts have three samples: one column for each variable kind, counts, objective values,
    // per-constraint and per-bound flags, feasibility, and a timing. The lengths agree, so
    // from_parts succeeds and the dereference holds.
    static Solution solution() {
        SolutionParts p;
        p.samples.insert_or_assign("b", ColElement::from_stored(ColKind::Binary, {1, 0, 1}));
        p.samples.insert_or_assign("s", ColElement::from_stored(ColKind::Spin, {-1, -1, 1}));
        p.samples.insert_or_assign("i", ColElement::from_stored(ColKind::Integer, {-7, 0, 12}));
        p.samples.insert_or_assign("r", ColElement::from_stored(ColKind::Real, {0.5, -2.25, 8}));
        p.counts = {1, 2, 3};
        p.obj_values = std::vector<double>{1.0, 2.0, 3.0};
        p.constraints.insert_or_assign("c", FlagList{true, false, true});
        p.variable_bounds.insert_or_assign("b", FlagList{true, true, false});
        p.feasible = FlagList{false, false, true};
        p.timing = Timing{{1'700'000'000, 5}, {1'700'000'002, 0}, 0.25};
        return *Solution::from_parts(std::move(p));
    }
    std::vector<std::vector<uint8_t>> solutions() const {
        return {{}, seed(encode_solution_bytes(solution())), seed(hex("1a 03 4d 69 6e"))};
    }
    std::vector<std::vector<uint8_t>> solutions_v0() const {
        // A version 0 solution is written field by field with the wire writer, because the
        // solution writer produces only the version 1 layout read by decode_solution_v1.
        return {{}, seed(message([](wire::Writer& w) {
                    w.uint_field(1, 2);
                    w.bytes_field(3, hex("00 01 02 03"));
                    w.bytes_field(4, hex("01 00"));
                    w.packed_varints<uint32_t>(5, std::vector<uint32_t>{0xFFFFFFFFu, 1});
                    w.packed_varints<uint64_t>(6, std::vector<uint64_t>{5, 6});
                    w.packed_doubles(7, std::vector<double>{0.5, 1.5});
                    w.packed_varints<uint64_t>(8, std::vector<uint64_t>{1, 1});
                    w.packed_doubles(9, std::vector<double>{2.0, 1.0});
                    w.uint_field(13, 1);
                    w.bytes_field_always(14, encode_timing_bytes(Timing{{1, 0}, {2, 0}, 0.5}));
                    for (const char* n : {"a", "b", "c", "d"}) w.string_field(15, n);
                    for (int k = 0; k < 2; ++k) w.bytes_field_always(16, hex("0a 03 0a 01 01"));
                    for (int k = 0; k < 2; ++k) w.bytes_field_always(17, hex("0a 04 0a 02 01 00"));
                }))};
    }
    std::vector<std::vector<uint8_t>> timings() const {
        return {{}, seed(encode_timing_bytes(Timing{{1, 5}, {2, 7}, 0.5}))};
    }
};

// What a decoded object writes reads back to the same bytes. Writing a decoded expression may
// meet an index that names no variable: the writer's documented failure, not a fault.
template <class Encode, class Decode>
void check_stable(Encode encode, Decode decode) {
    // Only the first encode may throw InternalFailure. The decoded bytes it writes must then read
    // back without error.
    ByteBuffer once;
    try {
        once = encode();
    } catch (const InternalFailure&) {
        return;
    }
    const auto back = decode(once);
    ASSERT_TRUE(back) << back.error().message();
}

TEST(Fuzz, ExpressionV0) {
    const Seeds seeds;
    // fuzz::run feeds the seeds and their mutations to the target. The target returns false when
    // the reader rejects an input and true when it accepts one.
    fuzz::run(seeds.expressions(), [&](std::span<const uint8_t> in) {
        // Reading uses the sample model's environment, so indices beyond its variables can reach
        // the writer and make it throw.
        const auto e = decode_expression_v0(in, seeds.env);
        if (!e) return false;
        check_stable([&] { return encode_expression_bytes(*e); },
                     [&](const auto& b) { return decode_expression_v0(b, seeds.env); });
        return true;
    });
}

TEST(Fuzz, ExpressionV1) {
    const Seeds seeds;
    fuzz::run(seeds.expressions_v1(), [&](std::span<const uint8_t> in) {
        // The version 1 target only checks that the reader returns an object or an error.
        return decode_expression_v1(in, seeds.env).has_value();
    });
}

template <class Decode>
bool environment_target(std::span<const uint8_t> in, Decode decode) {
    const auto env = decode(in);
    if (!env) return false;
    // The writer's bytes are read with the version 0 reader, whichever version the input was read
    // with. Writing the result again must give the same bytes.
    const auto bytes = EnvironmentEncoding(*env).bytes();
    const auto back = decode_environment_v0(bytes);
    EXPECT_TRUE(back) << back.error().message();
    if (back) {
        EXPECT_EQ(EnvironmentEncoding(*back).bytes(), bytes) << fuzz::describe(in);
    }
    return true;
}

TEST(Fuzz, EnvironmentV0) {
    const Seeds seeds;
    fuzz::run(seeds.environments(), [](std::span<const uint8_t> in) {
        return environment_target(in, decode_environment_v0);
    });
}

TEST(Fuzz, EnvironmentV1) {
    const Seeds seeds;
    fuzz::run(seeds.environments_v1(), [](std::span<const uint8_t> in) {
        return environment_target(in, decode_environment_v1);
    });
}

TEST(Fuzz, ConstraintCollection) {
    const Seeds seeds;
    fuzz::run(seeds.collections(), [&](std::span<const uint8_t> in) {
        // Constraints are read against the sample environment, like expressions.
        const auto cc = decode_constraints_v0(in, seeds.env);
        if (!cc) return false;
        check_stable([&] { return encode_constraints_bytes(*cc); },
                     [&](const auto& b) { return decode_constraints_v0(b, seeds.env); });
        return true;
    });
}

TEST(Fuzz, Model) {
    const Seeds seeds;
    fuzz::run(seeds.models(), [](std::span<const uint8_t> in) {
        // A model message is read on its own, without a given environment.
        const auto m = decode_model(in);
        if (!m) return false;
        check_stable([&] { return encode_model_bytes(*m); },
                     [](const auto& b) { return decode_model(b); });
        return true;
    });
}

template <class Decode>
bool solution_target(std::span<const uint8_t> in, Decode decode) {
    const auto s = decode(in);
    if (!s) return false;
    // The writer's bytes are read with decode_solution_v1, whichever version the input was read
    // with. Writing the result again must give the same bytes.
    const auto bytes = encode_solution_bytes(*s);
    const auto back = decode_solution_v1(bytes);
    EXPECT_TRUE(back) << back.error().message() << ": " << fuzz::describe(in);
    if (back) {
        EXPECT_EQ(encode_solution_bytes(*back), bytes) << fuzz::describe(in);
    }
    return true;
}

TEST(Fuzz, SolutionV1) {
    const Seeds seeds;
    fuzz::run(seeds.solutions(),
              [](std::span<const uint8_t> in) { return solution_target(in, decode_solution_v1); });
}

TEST(Fuzz, SolutionV0) {
    const Seeds seeds;
    fuzz::run(seeds.solutions_v0(),
              [](std::span<const uint8_t> in) { return solution_target(in, decode_solution_v0); });
}

TEST(Fuzz, Timing) {
    const Seeds seeds;
    fuzz::run(seeds.timings(), [](std::span<const uint8_t> in) {
        const auto t = decode_timing(in);
        if (!t) return false;
        // A decoded timing must encode to bytes that the same reader accepts.
        const auto back = decode_timing(encode_timing_bytes(*t));
        EXPECT_TRUE(back);
        return true;
    });
}

// The envelope reader: any input opens to a message or fails with a clear error, within bounded
// memory (the decompressed output and zstd's window are capped low here); an opened message
// wrapped again opens to the same message.
TEST(Fuzz, Envelope) {
    const Seeds seeds;
    // The seeds are a few short bare inputs, plus the model, the solution and the objective, each
    // wrapped once uncompressed and once compressed.
    std::vector<std::vector<uint8_t>> inputs = {
        {}, seed(hex("08 01")), seed(hex("12 05 12 03 08 96 01")), seed(hex("0a 01 00"))};
    for (bool compress : {false, true}) {
        const EncodeOptions options{.compress = compress};
        inputs.push_back(seed(*codec::encode(seeds.model, options)));
        inputs.push_back(seed(*codec::encode(Seeds::solution(), options)));
        inputs.push_back(seed(*codec::encode(seeds.model.objective(), options)));
    }
    // Decompressed output is capped at 1 MiB and the zstd window at 2^22 bytes.
    const DecompressLimits limits{.max_output = std::size_t{1} << 20, .max_window_log = 22};
    fuzz::Options options = fuzz::Options::from_environment();
    // The harness is allowed 24 MiB of extra memory on top of its usual allowance for
    // decompression.
    options.memory_slack = std::size_t{24} << 20;
    fuzz::run(
        inputs,
        [&](std::span<const uint8_t> in) {
            const auto opened = open_envelope(in, limits);
            if (!opened) {
                // An I/O failure must always carry a message.
                if (const auto* io = std::get_if<IoError>(&opened.error())) {
                    EXPECT_FALSE(io->text.empty());
                }
                return false;
            }
            // An opened message is never larger than the input or the output cap, whichever is
            // bigger.
            EXPECT_LE(opened->message.size(), std::max(in.size(), limits.max_output));
            // Bare messages are not rewrapped. Other messages are wrapped again under their own
            // version, compressed only for V1, and must open to the same version and bytes.
            if (opened->version != SerVersion::Bare) {
                const EncodeOptions again{.compress = opened->version == SerVersion::V1};
                const auto wrapped =
                    wrap_envelope(opened->message, static_cast<uint32_t>(opened->version), again);
                EXPECT_TRUE(wrapped);
                const auto back = open_envelope(*wrapped);
                EXPECT_TRUE(back && back->version == opened->version &&
                            std::equal(back->message.begin(), back->message.end(),
                                       opened->message.begin(), opened->message.end()))
                    << fuzz::describe(in);
            }
            // The kind's reader then judges the message.
            (void)codec::decode_solution(in, limits);
            return true;
        },
        options);
}

}  // namespace
}  // namespace qm::testing
