// PyEnvironment: its binary encoding (encode / serialize) and decoding (decode / deserialize).
#include <cstdint>
#include <optional>

#include "python/codec/codec.hpp"
#include "python/environment/environment.hpp"
#include "python/frame/frame.hpp"
#include "serialize/codec.hpp"

namespace qm::py {

namespace {

// The environment's message in the envelope, under the environment's read lock.
Ref encode(const PyEnvironment& self, CompressArg compress, std::optional<std::int32_t> level) {
    const EncodeOptions options = encode_options(compress, level);
    return encoded_bytes(*self.env.read(), options);
}

// A new environment with an id of its own.
PyEnvironment decode(PyTypeObject*, EncodedData data) {
    return PyEnvironment{ArcEnv(read_or_throw(codec::decode_environment(data.bytes())))};
}

constexpr Item codec_items[] = {
    method<"encode($self, compress=True, level=3)", &encode>(
        "Encodes the environment's variables as bytes, compressed with zstd at `level` when\n"
        "`compress` is true."),
    method<"serialize($self, compress=True, level=3)", &encode>("Alias of `encode`."),
    method<"decode($cls, data)", &decode>(
        "Decodes an environment from bytes written by `encode`. It gets a new id."),
    method<"deserialize($cls, data)", &decode>("Alias of `decode`."),
};

}  // namespace

constinit const Block environment_codec_block{codec_items};

}  // namespace qm::py
