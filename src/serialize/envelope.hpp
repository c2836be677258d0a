#pragma once
// The envelope around every object message that the module hands out or accepts: an outer
// SerVersioned message with the format version, around an inner SerCompressed message that holds
// the message bytes as they are or as zstd frames.
//
//   SerVersioned    1 version     uint32   left out when 0
//                   2 data        bytes    the serialized SerCompressed; left out when empty
//   SerCompressed   1 compressed  bool     left out when false (else the two bytes 08 01)
//                   2 data        bytes    the message, or its zstd frame; left out when empty
//
// Reading never fails on malformed envelope bytes: input that does not parse as SerVersioned is
// taken whole as a bare message (version marker SerVersion::Bare), and a SerVersioned payload
// that does not parse as SerCompressed is taken as the uncompressed message. Input that parses as
// an envelope is an envelope, even when it was written as a bare message. A parsed version other
// than 0 or 1 is the Decoding error "unkown version" (the text is part of the format's contract).
//
// Decompression reads any number of concatenated zstd frames into one output that may not grow
// beyond a limit (kDecompressedLimit unless the caller lowers it): exceeding it, input that ends
// inside a frame and any error that zstd reports are I/O errors (IoError), not ModelErrors. The
// decompressor's own window is bounded by zstd's default window limit. The output grows in place
// (never copied to a larger buffer), so decompression holds about its output and one window.
// Compressing a message larger than the limit fails with the Compression kind, so whatever is
// written can be read back.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "error/model_error.hpp"
#include "serialize/wire.hpp"
#include "support/mapped_memory.hpp"

namespace qm {

// The version marker of a read envelope: its version field (0 or 1), or Bare when the input was
// no envelope and was taken whole as the message.
enum class SerVersion : uint8_t { V0 = 0, V1 = 1, Bare = 2 };

// The decompressed size that readers accept at most (4 GiB), far above any real model.
inline constexpr std::size_t kDecompressedLimit = std::size_t{1} << 32;
// The largest window (log2 of bytes) that decompression accepts: zstd's default, 128 MiB.
inline constexpr int kMaxWindowLog = 27;
inline constexpr int kDefaultCompressionLevel = 3;

// An I/O error of the decompressor. Every kind reaches Python as OSError with `text`.
struct IoError {
    enum class Kind : uint8_t {
        UnexpectedEof,  // the data ends inside a frame: "incomplete frame"
        Other,          // zstd's error name, or "decompressed data exceeds {N} bytes"
    };
    Kind kind = Kind::Other;
    std::string text;
    friend bool operator==(const IoError&, const IoError&) = default;
};

// The failure of reading an encoding: an I/O error of the decompressor, or a ModelError (the
// version check, or the message reader of the object kind).
using ReadFailure = std::variant<ModelError, IoError>;
template <class T>
using ReadResult = std::expected<T, ReadFailure>;

// The text of a read failure: the ModelError's message, or the I/O error's text.
std::string failure_text(const ReadFailure& failure);

// Limits of one decompression.
struct DecompressLimits {
    std::size_t max_output = kDecompressedLimit;
    int max_window_log = kMaxWindowLog;
};

// compress: write the message as one zstd frame at `level` (zstd's meaning: 0 is zstd's default
// level 3, negative levels are the fast ones, values outside zstd's range are clamped into it).
// limit: the largest message that compression accepts (kDecompressedLimit; tests lower it).
struct EncodeOptions {
    bool compress = true;
    int32_t level = kDefaultCompressionLevel;
    std::size_t limit = kDecompressedLimit;
};

// --- writing ---

// One zstd frame of `message` (the streaming compressor at `level`, no checksum, no dictionary
// id, no content size), or Compression with zstd's error name, or Compression
// "message exceeds {limit} bytes" for a message above `limit`.
Result<std::vector<uint8_t>> compress_frame(std::span<const uint8_t> message, int32_t level,
                                            std::size_t limit = kDecompressedLimit);

// The whole envelope of a serialized message: SerVersioned{version, SerCompressed{compressed,
// data}}. `version` is 0 or 1.
Result<ByteBuffer> wrap_envelope(std::span<const uint8_t> message, uint32_t version,
                                 const EncodeOptions& options);

// The size of the uncompressed envelope of a message of `message` bytes, and the envelope's bytes
// that come before the message.
std::size_t plain_envelope_size(std::size_t message, uint32_t version) noexcept;
void write_plain_envelope_head(wire::Writer& out, std::size_t message, uint32_t version);

// The envelope of a message that is sized before it is written (`encoding` has size() and
// write(wire::Writer&), as the message encodings do). Uncompressed, the message is written in
// place behind the envelope's keys: one buffer, no copy. Compressed, it is written into a buffer
// of its own, which is then compressed.
// The Compression failure "message exceeds {limit} bytes" when compression is asked for a message
// of `size` bytes above the limit: checked before the message is built.
Result<void> check_compressible(std::size_t size, const EncodeOptions& options);

template <class Encoding>
Result<ByteBuffer> wrap_encoding(const Encoding& encoding, uint32_t version,
                                 const EncodeOptions& options) {
    if (options.compress) {
        QM_TRY(check_compressible(encoding.size(), options));
        return wrap_envelope(encoding.bytes(), version, options);
    }
    wire::Writer out(plain_envelope_size(encoding.size(), version));
    write_plain_envelope_head(out, encoding.size(), version);
    encoding.write(out);
    return std::move(out).take();
}

// Memory for an encoding, asked for once its size is known: `size` writable bytes (the buffer of
// the object that will hold them, say), or nullptr when it cannot be had.
using ByteSink = std::function<uint8_t*(std::size_t size)>;

// wrap_envelope, written into the sink's memory (the envelope's keys, then the message or its
// frame). True when written; false when the sink gave no memory.
Result<bool> wrap_envelope_into(std::span<const uint8_t> message, uint32_t version,
                                const EncodeOptions& options, const ByteSink& sink);
// An InternalFailure unless `out` wrote exactly `size` bytes.
void check_written(const wire::Writer& out, std::size_t size);

// wrap_encoding, written into the sink's memory: without compression straight into it, so the
// bytes are written once. True when written; false when the sink gave no memory.
template <class Encoding>
Result<bool> wrap_encoding_into(const Encoding& encoding, uint32_t version,
                                const EncodeOptions& options, const ByteSink& sink) {
    if (options.compress) {
        QM_TRY(check_compressible(encoding.size(), options));
        return wrap_envelope_into(encoding.bytes(), version, options, sink);
    }
    const std::size_t size = plain_envelope_size(encoding.size(), version);
    uint8_t* const memory = sink(size);
    if (memory == nullptr && size != 0) return false;
    map_for_write(memory, size);
    wire::Writer out = wire::Writer::over({memory, size});
    write_plain_envelope_head(out, encoding.size(), version);
    encoding.write(out);
    check_written(out, size);
    return true;
}

// --- reading ---

// Decompressed bytes: a block of allocate_block (support/mapped_memory.hpp) of which the first
// size() bytes hold data. Move-only.
class DecompressedBytes {
public:
    DecompressedBytes() = default;
    // Takes the block `data` of `capacity` bytes.
    DecompressedBytes(uint8_t* data, std::size_t capacity, std::size_t size) noexcept
        : data_(data), capacity_(capacity), size_(size) {}
    DecompressedBytes(DecompressedBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          capacity_(std::exchange(other.capacity_, 0)),
          size_(std::exchange(other.size_, 0)) {}
    DecompressedBytes& operator=(DecompressedBytes&& other) noexcept {
        if (this != &other) {
            release_block(data_, capacity_);
            data_ = std::exchange(other.data_, nullptr);
            capacity_ = std::exchange(other.capacity_, 0);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~DecompressedBytes() { release_block(data_, capacity_); }

    std::span<const uint8_t> bytes() const noexcept { return {data_, size_}; }
    std::size_t size() const noexcept { return size_; }

private:
    uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// The message bytes of an opened envelope, a view into the input or into `storage` (which holds
// decompressed bytes). Moving an OpenedEnvelope keeps `message` valid.
struct OpenedEnvelope {
    std::span<const uint8_t> message;
    SerVersion version = SerVersion::V0;
    DecompressedBytes storage;
};

// Step 1: the payload and version of a SerVersioned (a view into `input`), or the whole input with
// SerVersion::Bare when it does not parse. Fails only with Decoding "unkown version".
struct VersionedPayload {
    std::span<const uint8_t> payload;
    SerVersion version;
};
Result<VersionedPayload> read_versioned(std::span<const uint8_t> input);

// Step 2: the message inside a SerCompressed payload (decompressed when marked so); the payload
// itself when it does not parse.
std::expected<OpenedEnvelope, IoError> unwrap_compressed(std::span<const uint8_t> payload,
                                                         SerVersion version,
                                                         const DecompressLimits& limits = {});

// Both steps.
ReadResult<OpenedEnvelope> open_envelope(std::span<const uint8_t> input,
                                         const DecompressLimits& limits = {});

// All frames of `data` decompressed and concatenated (see the header comment for the errors).
std::expected<DecompressedBytes, IoError> decompress_frames(std::span<const uint8_t> data,
                                                            const DecompressLimits& limits = {});

}  // namespace qm
