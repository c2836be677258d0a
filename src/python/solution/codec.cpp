// PySolution: its binary encoding (encode / serialize) and decoding (decode / deserialize). A
// decoded solution is taken as stored: equal samples are not merged.
#include "python/codec/codec.hpp"

#include <cstdint>
#include <optional>

#include "python/frame/frame.hpp"
#include "python/solution/solution.hpp"
#include "serialize/codec.hpp"

namespace qm::py {

namespace {

// The solution's message in the envelope, under the solution's read lock.
Ref encode(const PySolution& self, CompressArg compress, std::optional<std::int32_t> level) {
    const EncodeOptions options = encode_options(compress, level);
    return encoded_bytes(*self.solution.read(), options);
}

PySolution decode(PyTypeObject*, EncodedData data) {
    return PySolution::of(read_or_throw(codec::decode_solution(data.bytes())));
}

constexpr auto codec_items = codec_methods<&encode, &decode>(
    "Encodes the solution as bytes, compressed with zstd at `level` when `compress` is true.",
    "Decodes a solution from bytes written by `encode`.");

}  // namespace

constinit const Block solution_codec_block{codec_items};

}  // namespace qm::py
