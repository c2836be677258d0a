// The envelope: its bytes, its reading of bare and malformed input, the version check, zstd
// levels, and decompression faults (truncated frames, junk, concatenated frames, bombs).
#include "serialize/envelope.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "serialize_helpers.hpp"

namespace qm::testing {
namespace {

const ByteBuffer kM = hex("08 96 01");

ByteBuffer wrap(std::span<const uint8_t> m, uint32_t version,
                EncodeOptions options = {.compress = false}) {
    auto out = wrap_envelope(m, version, options);
    EXPECT_TRUE(out) << out.error().message();
    return out ? *out : ByteBuffer{};
}

// "v{n} {message hex}", or the failure's text.
std::string opened(std::span<const uint8_t> input, const DecompressLimits& limits = {}) {
    const auto r = open_envelope(input, limits);
    if (!r) return failure_text(r.error());
    return "v" + std::to_string(static_cast<int>(r->version)) + " " +
           to_hex({r->message.begin(), r->message.end()});
}

ByteBuffer frame(std::span<const uint8_t> m, int level = 3) {
    auto f = compress_frame(m, level);
    EXPECT_TRUE(f) << f.error().message();
    return f ? ByteBuffer(f->begin(), f->end()) : ByteBuffer{};
}

// SerVersioned{version 0, SerCompressed{compressed, data}} around raw data.
ByteBuffer compressed_envelope(const ByteBuffer& data) {
    return message([&](wire::Writer& w) {
        w.bytes_field(2, message([&](wire::Writer& inner) {
                          inner.bool_field(1, true);
                          inner.bytes_field(2, data);
                      }));
    });
}

TEST(EnvelopeTest, WrittenBytes) {
    EXPECT_EQ(to_hex(wrap(kM, 0)), "12 05 12 03 08 96 01");
    EXPECT_EQ(to_hex(wrap(kM, 1)), "08 01 12 05 12 03 08 96 01");
    EXPECT_EQ(to_hex(wrap({}, 0)), "");
    EXPECT_EQ(to_hex(wrap({}, 1)), "08 01");

    // Compressed: 12, varint(n + 3 + k), 08 01, 12, varint(n), the frame.
    const auto f = frame(kM);
    const auto out = wrap(kM, 1, {});
    EXPECT_EQ(out, cat({hex("08 01 12"),
                        {static_cast<uint8_t>(f.size() + 4)},
                        hex("08 01 12"),
                        {static_cast<uint8_t>(f.size())},
                        f}));
    // A large message: multi-byte lengths.
    ByteBuffer big(300000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const auto plain = wrap(big, 0);
    EXPECT_EQ(opened(plain), "v0 " + to_hex(big));
    EXPECT_EQ(plain[0], 0x12);
}

TEST(EnvelopeTest, FrameHeader) {
    const auto f = frame(kM);
    ASSERT_GE(f.size(), 6u);
    EXPECT_EQ(to_hex({f.begin(), f.begin() + 4}), "28 b5 2f fd");
    // Frame header descriptor: no content size, not single-segment, no checksum, no dictionary.
    EXPECT_EQ(f[4] & 0xE7, 0) << std::hex << int(f[4]);
}

TEST(EnvelopeTest, Levels) {
    // Words of a small vocabulary in pseudo-random order: levels find different matches.
    ByteBuffer m;
    uint32_t state = 12345;
    static const char* const kWords[] = {"alpha ",   "beta ", "gamma ", "delta ",
                                         "epsilon ", "zeta ", "eta ",   "theta "};
    while (m.size() < 20000) {
        state = state * 1103515245u + 12345u;
        const char* w = kWords[(state >> 16) % 8];
        m.insert(m.end(), w, w + std::strlen(w));
        m.push_back(static_cast<uint8_t>(state >> 24));
    }
    EXPECT_EQ(frame(m, 0), frame(m, 3));
    EXPECT_EQ(frame(m, 100), frame(m, 22));
    EXPECT_EQ(frame(m, INT_MAX), frame(m, 22));
    EXPECT_EQ(frame(m, INT_MIN), frame(m, ZSTD_minCLevel()));
    EXPECT_NE(frame(m, 1), frame(m, 19));
    for (int level : {-5, -1, 1, 9, 22, INT_MIN}) {
        const auto r = decompress_frames(frame(m, level));
        ASSERT_TRUE(r) << level << ": " << r.error().text;
        EXPECT_TRUE(std::ranges::equal(r->bytes(), m)) << level;
    }
}

TEST(EnvelopeTest, Reading) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"", "v0 "},
        {"12 05 12 03 08 96 01", "v0 08 96 01"},
        {"08 01 12 05 12 03 08 96 01", "v1 08 96 01"},
        {"08 01", "v1 "},
        // The version check: only 0 and 1 pass; the low 32 bits of the varint count.
        {"08 02 12 05 12 03 08 96 01", "decoding failed: unkown version"},
        {"08 ff ff ff ff 0f", "decoding failed: unkown version"},
        {"08 81 80 80 80 10", "v1 "},
        // The last occurrence counts.
        {"08 01 08 00 12 01 00 12 02 12 00", "v0 "},
        // Unknown fields are skipped in both layers, groups included.
        {"38 05 12 07 38 05 12 03 08 96 01", "v0 08 96 01"},
        {"1b 08 01 1c 12 05 12 03 08 96 01", "v0 08 96 01"},
        // Not an envelope: the whole input is the message (Bare).
        {"0a 01 00", "v2 0a 01 00"},
        {"10 01", "v2 10 01"},
        {"ff", "v2 ff"},
        {"12 05 12", "v2 12 05 12"},
        {"0f", "v2 0f"},
        {"00", "v2 00"},
        {"1c", "v2 1c"},
        // An envelope whose inner bytes are no SerCompressed: the inner bytes are the message.
        {"12 01 ff", "v0 ff"},
        {"08 01 12 02 0a 00", "v1 0a 00"},
        // Compressed, but no frame or no zstd data.
        {"12 02 08 01", "incomplete frame"},
        {"12 07 08 01 12 03 28 b5 2f", "incomplete frame"},
        {"12 08 08 01 12 04 00 00 00 00", "Unknown frame descriptor"},
    };
    for (const auto& c : cases) EXPECT_EQ(opened(hex(c.input)), c.expected) << c.input;

    // Recursion: groups nested beyond the limit make the input bare.
    ByteBuffer deep;
    for (int k = 0; k < 101; ++k) deep.push_back(0x1b);
    for (int k = 0; k < 101; ++k) deep.push_back(0x1c);
    EXPECT_EQ(opened(deep), "v2 " + to_hex(deep));
}

TEST(EnvelopeTest, DecompressionFaults) {
    ByteBuffer m(5000);
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i % 97);
    const auto f = frame(m);
    const auto g = frame(kM);

    // A frame cut anywhere is incomplete; a frame whole reads back.
    EXPECT_EQ(opened(compressed_envelope(f)), "v0 " + to_hex(m));
    for (std::size_t cut :
         {std::size_t{1}, std::size_t{4}, std::size_t{6}, f.size() / 2, f.size() - 1}) {
        const auto r = open_envelope(
            compressed_envelope({f.begin(), f.begin() + static_cast<std::ptrdiff_t>(cut)}));
        ASSERT_FALSE(r);
        EXPECT_EQ(std::get<IoError>(r.error()),
                  (IoError{IoError::Kind::UnexpectedEof, "incomplete frame"}))
            << cut;
    }
    // Concatenated frames give the concatenation; a trailing partial frame or junk does not pass.
    EXPECT_EQ(opened(compressed_envelope(cat({f, g, g}))), "v0 " + to_hex(cat({m, kM, kM})));
    EXPECT_EQ(opened(compressed_envelope(cat({f, {g.begin(), g.end() - 1}}))), "incomplete frame");
    EXPECT_EQ(opened(compressed_envelope(cat({f, hex("01 02 03 04 05")}))),
              "Unknown frame descriptor");
    // A corrupted block.
    auto bad = f;
    for (std::size_t i = 12; i < bad.size(); i += 3) bad[i] ^= 0x5a;
    const auto corrupt = open_envelope(compressed_envelope(bad));
    ASSERT_FALSE(corrupt);
    EXPECT_EQ(std::get<IoError>(corrupt.error()).kind, IoError::Kind::Other);
}

TEST(EnvelopeTest, OutputLimit) {
    // A bomb: 64 MiB of zeros in a few kilobytes.
    const ByteBuffer zeros(std::size_t{64} << 20, 0);
    const auto bomb = compressed_envelope(frame(zeros));
    ASSERT_LT(bomb.size(), 8192u);
    const DecompressLimits small{.max_output = std::size_t{1} << 20};
    EXPECT_EQ(opened(bomb, small), "decompressed data exceeds 1048576 bytes");
    // The limit itself is allowed, one byte more is not; concatenated frames count together.
    const ByteBuffer exact(1000, 7);
    const auto one = frame(exact);
    EXPECT_TRUE(open_envelope(compressed_envelope(one), {.max_output = 1000}));
    EXPECT_EQ(opened(compressed_envelope(one), {.max_output = 999}),
              "decompressed data exceeds 999 bytes");
    EXPECT_EQ(opened(compressed_envelope(cat({one, one})), {.max_output = 1999}),
              "decompressed data exceeds 1999 bytes");
    EXPECT_EQ(opened(compressed_envelope(one), {.max_output = 0}),
              "decompressed data exceeds 0 bytes");
    // The default limit is 4 GiB.
    EXPECT_EQ(kDecompressedLimit, std::size_t{4294967296});

    // Writing refuses what reading would refuse.
    const auto refused = wrap_envelope(exact, 0, {.compress = true, .level = 3, .limit = 999});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "compression failed: message exceeds 999 bytes");
    EXPECT_TRUE(wrap_envelope(exact, 0, {.compress = false, .level = 3, .limit = 999}));
    EXPECT_TRUE(wrap_envelope(exact, 0, {.compress = true, .level = 3, .limit = 1000}));
}

TEST(EnvelopeTest, OutputGrows) {
    // Output far beyond the first size (taken from the input) grows the block several times, and
    // beyond one window of writing.
    ByteBuffer big(std::size_t{40} << 20);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i / 4096 % 3);
    const auto r = decompress_frames(frame(big));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_TRUE(std::ranges::equal(r->bytes(), big));
    // A frame that states its size (written by another writer) is read into a block of that
    // size, and concatenated with one that does not.
    ByteBuffer stated(ZSTD_compressBound(big.size()));
    stated.resize(ZSTD_compress(stated.data(), stated.size(), big.data(), big.size(), 3));
    const auto s = decompress_frames(cat({stated, frame(kM)}));
    ASSERT_TRUE(s) << s.error().text;
    EXPECT_TRUE(std::ranges::equal(s->bytes(), cat({big, kM})));
}

TEST(EnvelopeTest, WindowLimit) {
    // A frame that needs a larger window than allowed.
    ByteBuffer m(std::size_t{3} << 20);
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    const auto f = frame(m);
    EXPECT_EQ(opened(compressed_envelope(f), {.max_window_log = 10}),
              "Frame requires too much memory for decoding");
    EXPECT_EQ(opened(compressed_envelope(f)), "v0 " + to_hex(m));
}

}  // namespace
}  // namespace qm::testing
