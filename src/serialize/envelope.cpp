#include "serialize/envelope.hpp"

#include <zstd.h>

#include <algorithm>
#include <format>
#include <memory>
#include <new>
#include <utility>

#include "serialize/wire.hpp"
#include "support/internal_failure.hpp"
#include "support/mapped_memory.hpp"

namespace qm {

namespace {

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const noexcept { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const noexcept { ZSTD_freeDCtx(d); }
};

ModelError compression_error(std::size_t code) {
    return ModelError::Compression(ZSTD_getErrorName(code));
}

IoError io_error(IoError::Kind kind, std::string text) { return IoError{kind, std::move(text)}; }

std::string exceeds_text(std::size_t limit) {
    return std::format("decompressed data exceeds {} bytes", limit);
}

}  // namespace

std::string failure_text(const ReadFailure& failure) {
    if (const auto* e = std::get_if<ModelError>(&failure)) return e->message();
    return std::get<IoError>(failure).text;
}

// ---------------------------------------------------------------------------------------------
// Writing

Result<void> check_compressible(std::size_t size, const EncodeOptions& options) {
    if (options.compress && size > options.limit)
        return fail(
            ModelError::Compression(std::format("message exceeds {} bytes", options.limit)));
    return {};
}

Result<std::vector<uint8_t>> compress_frame(std::span<const uint8_t> message, int32_t level,
                                            std::size_t limit) {
    QM_TRY(check_compressible(message.size(), {.compress = true, .level = level, .limit = limit}));
    const std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx) return fail(ModelError::Compression("Allocation error : not enough memory"));
    // zstd clamps the level into its range (0 is its default level).
    if (const std::size_t rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
        ZSTD_isError(rc))
        return fail(compression_error(rc));

    // The frame header carries no content size. The size is still pledged, so that zstd sizes
    // its tables and window to the message: a small message at a high level then costs little
    // time and memory, to write and to read.
    for (const auto& [param, value] :
         {std::pair{ZSTD_c_contentSizeFlag, 0}, std::pair{ZSTD_c_checksumFlag, 0}})
        if (const std::size_t rc = ZSTD_CCtx_setParameter(cctx.get(), param, value);
            ZSTD_isError(rc))
            return fail(compression_error(rc));
    if (const std::size_t rc = ZSTD_CCtx_setPledgedSrcSize(cctx.get(), message.size());
        ZSTD_isError(rc))
        return fail(compression_error(rc));

    std::vector<uint8_t> out(
        std::max<std::size_t>(ZSTD_CStreamOutSize(), ZSTD_compressBound(message.size()) / 8));
    ZSTD_inBuffer in{message.data(), message.size(), 0};
    std::size_t pos = 0;
    for (;;) {
        if (out.size() - pos < ZSTD_CStreamOutSize() / 2) out.resize(2 * out.size());
        ZSTD_outBuffer ob{out.data(), out.size(), pos};
        const std::size_t remaining = ZSTD_compressStream2(cctx.get(), &ob, &in, ZSTD_e_end);
        pos = ob.pos;
        if (ZSTD_isError(remaining)) return fail(compression_error(remaining));
        if (remaining == 0) break;
    }
    out.resize(pos);
    return out;
}

namespace {

// SerCompressed: [08 01] [12 len data]; SerVersioned: [08 version] [12 len inner].
struct EnvelopeLayout {
    std::size_t inner = 0;  // the SerCompressed message
    std::size_t total = 0;

    EnvelopeLayout(std::size_t data, uint32_t version, bool compressed) {
        using wire::varint_size;
        inner = (compressed ? 2 : 0) + (data == 0 ? 0 : 1 + varint_size(data) + data);
        total = (version != 0 ? 1 + varint_size(version) : 0) +
                (inner == 0 ? 0 : 1 + varint_size(inner) + inner);
    }

    // Everything up to the data.
    void write_head(wire::Writer& out, std::size_t data, uint32_t version, bool compressed) const {
        out.uint_field(1, version);
        if (inner == 0) return;
        out.key(2, wire::WireType::LengthDelimited);
        out.varint(inner);
        out.bool_field(1, compressed);
        if (data == 0) return;
        out.key(2, wire::WireType::LengthDelimited);
        out.varint(data);
    }
};

// The envelope of `message` as `finish(layout, data)` writes it, `data` being the message or its
// frame.
template <class Finish>
auto with_envelope(std::span<const uint8_t> message, uint32_t version, const EncodeOptions& options,
                   Finish&& finish)
    -> decltype(finish(std::declval<const EnvelopeLayout&>(), message)) {
    std::vector<uint8_t> frame;
    std::span<const uint8_t> data = message;
    if (options.compress) {
        QM_TRY_ASSIGN(frame, compress_frame(message, options.level, options.limit));
        data = frame;
    }
    return finish(EnvelopeLayout(data.size(), version, options.compress), data);
}

}  // namespace

Result<ByteBuffer> wrap_envelope(std::span<const uint8_t> message, uint32_t version,
                                 const EncodeOptions& options) {
    return with_envelope(
        message, version, options,
        [&](const EnvelopeLayout& layout, std::span<const uint8_t> data) -> Result<ByteBuffer> {
            wire::Writer out(layout.total);
            layout.write_head(out, data.size(), version, options.compress);
            out.raw(data);
            return std::move(out).take();
        });
}

Result<bool> wrap_envelope_into(std::span<const uint8_t> message, uint32_t version,
                                const EncodeOptions& options, const ByteSink& sink) {
    return with_envelope(
        message, version, options,
        [&](const EnvelopeLayout& layout, std::span<const uint8_t> data) -> Result<bool> {
            uint8_t* const memory = sink(layout.total);
            if (memory == nullptr && layout.total != 0) return false;
            map_for_write(memory, layout.total);
            wire::Writer out = wire::Writer::over({memory, layout.total});
            layout.write_head(out, data.size(), version, options.compress);
            out.raw(data);
            check_written(out, layout.total);
            return true;
        });
}

std::size_t plain_envelope_size(std::size_t message, uint32_t version) noexcept {
    return EnvelopeLayout(message, version, false).total;
}

void write_plain_envelope_head(wire::Writer& out, std::size_t message, uint32_t version) {
    EnvelopeLayout(message, version, false).write_head(out, message, version, false);
}

void check_written(const wire::Writer& out, std::size_t size) {
    check_invariant(out.size() == size, "envelope: written size differs from the planned one");
}

// ---------------------------------------------------------------------------------------------
// Reading

Result<VersionedPayload> read_versioned(std::span<const uint8_t> input) {
    uint32_t version = 0;
    std::span<const uint8_t> payload;
    try {
        wire::Reader r(input, "SerVersioned");
        while (r.next()) {
            switch (r.field()) {
                case 1:
                    version = r.read_uint32("version");
                    break;
                case 2:
                    payload = r.read_bytes("data");
                    break;
                default:
                    r.skip();
            }
        }
    } catch (const wire::DecodeFailure&) {
        return VersionedPayload{input, SerVersion::Bare};
    }
    if (version > 1) return fail(ModelError::Decoding("unkown version"));
    return VersionedPayload{payload, static_cast<SerVersion>(version)};
}

std::expected<OpenedEnvelope, IoError> unwrap_compressed(std::span<const uint8_t> payload,
                                                         SerVersion version,
                                                         const DecompressLimits& limits) {
    bool compressed = false;
    std::span<const uint8_t> data;
    try {
        wire::Reader r(payload, "SerCompressed");
        while (r.next()) {
            switch (r.field()) {
                case 1:
                    compressed = r.read_bool("compressed");
                    break;
                case 2:
                    data = r.read_bytes("data");
                    break;
                default:
                    r.skip();
            }
        }
    } catch (const wire::DecodeFailure&) {
        return OpenedEnvelope{payload, version, {}};
    }
    if (!compressed) return OpenedEnvelope{data, version, {}};
    auto plain = decompress_frames(data, limits);
    if (!plain) return std::unexpected(std::move(plain).error());
    OpenedEnvelope opened{{}, version, std::move(*plain)};
    opened.message = opened.storage.bytes();
    return opened;
}

ReadResult<OpenedEnvelope> open_envelope(std::span<const uint8_t> input,
                                         const DecompressLimits& limits) {
    auto versioned = read_versioned(input);
    if (!versioned) return std::unexpected(ReadFailure(std::move(versioned).error()));
    auto opened = unwrap_compressed(versioned->payload, versioned->version, limits);
    if (!opened) return std::unexpected(ReadFailure(std::move(opened).error()));
    return std::move(*opened);
}

std::expected<DecompressedBytes, IoError> decompress_frames(std::span<const uint8_t> data,
                                                            const DecompressLimits& limits) {
    if (data.empty())
        return std::unexpected(io_error(IoError::Kind::UnexpectedEof, "incomplete frame"));
    const std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
    if (!dctx)
        return std::unexpected(
            io_error(IoError::Kind::Other, "Allocation error : not enough memory"));
    if (const std::size_t rc =
            ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, limits.max_window_log);
        ZSTD_isError(rc))
        return std::unexpected(io_error(IoError::Kind::Other, ZSTD_getErrorName(rc)));

    // The output is one block that grows as it fills (remapped by the kernel, never copied, see
    // resize_block), in all never beyond max_output + 1 bytes: filling that last byte proves the
    // data too large, so memory stays bounded whatever the frames claim. zstd writes into it one
    // window of at most kOutputWindow bytes at a time, each mapped for writing just before, so the
    // memory in use stays near the output plus one window (a block grown ahead holds address
    // space, not memory). The first size comes from the first frame's stated content size when it
    // has one (at most 64 times the input), else from 8 times the input; the block grows by half
    // its size and is trimmed to the output at the end.
    constexpr std::size_t kOutputWindow = std::size_t{32} << 20;
    const std::size_t cap = limits.max_output + 1;
    std::size_t capacity = std::max<std::size_t>(ZSTD_DStreamOutSize(), 8 * data.size());
    if (const unsigned long long stated = ZSTD_getFrameContentSize(data.data(), data.size());
        stated != ZSTD_CONTENTSIZE_UNKNOWN && stated != ZSTD_CONTENTSIZE_ERROR)
        capacity = std::clamp<unsigned long long>(
            stated + 1, ZSTD_DStreamOutSize(),
            std::max<std::size_t>(64 * data.size(), ZSTD_DStreamOutSize()));
    capacity = std::min(capacity, cap);

    const auto out_of_memory = [] {
        return std::unexpected(
            io_error(IoError::Kind::Other, "Allocation error : not enough memory"));
    };
    // The block, released on every early return.
    struct Block {
        uint8_t* data = nullptr;
        std::size_t size = 0;
        ~Block() { release_block(data, size); }
    } block;
    try {
        block.data = static_cast<uint8_t*>(allocate_block(capacity));
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    block.size = capacity;
    std::size_t total = 0;
    std::size_t window_end = 0;  // the end of the window zstd writes into
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    std::size_t frame_left = 1;  // zstd's hint: 0 once a frame is completely decoded and flushed
    for (;;) {
        if (total == window_end) {
            if (total == capacity) {
                const std::size_t grown =
                    std::min(cap, capacity + std::max(capacity / 2, ZSTD_DStreamOutSize()));
                try {
                    block.data = static_cast<uint8_t*>(resize_block(block.data, capacity, grown));
                } catch (const std::bad_alloc&) {
                    return out_of_memory();
                }
                block.size = capacity = grown;
            }
            window_end = std::min(capacity, total + kOutputWindow);
            map_for_write(block.data + total, window_end - total);
        }
        ZSTD_outBuffer ob{block.data, window_end, total};
        frame_left = ZSTD_decompressStream(dctx.get(), &ob, &in);
        total = ob.pos;
        if (ZSTD_isError(frame_left))
            return std::unexpected(io_error(IoError::Kind::Other, ZSTD_getErrorName(frame_left)));
        if (total == cap)
            return std::unexpected(io_error(IoError::Kind::Other, exceeds_text(limits.max_output)));
        // All input taken and room left over: zstd has flushed everything it can.
        if (in.pos == in.size && total < window_end) break;
    }
    if (frame_left != 0)
        return std::unexpected(io_error(IoError::Kind::UnexpectedEof, "incomplete frame"));
    // Trimmed to the output: a large block gives back its tail without a copy, a small one is
    // copied when that halves it at least.
    if (total < capacity && (capacity >= kLargeBlockMin || total <= capacity / 2)) {
        const std::size_t trimmed = std::max<std::size_t>(total, 1);
        try {
            block.data = static_cast<uint8_t*>(resize_block(block.data, capacity, trimmed));
            block.size = capacity = trimmed;
        } catch (const std::bad_alloc&) {
            // The block stays as it is.
        }
    }
    return DecompressedBytes(std::exchange(block.data, nullptr), capacity, total);
}

}  // namespace qm
