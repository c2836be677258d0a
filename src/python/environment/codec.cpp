// PyEnvironment: its binary encoding (encode / serialize) and decoding (decode / deserialize).
#include "python/codec/codec.hpp"

#include <cstdint>
#include <optional>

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

constexpr auto codec_items = codec_methods<&encode, &decode>(
    "Encodes the environment's variables as bytes, compressed with zstd at `level` when\n"
    "`compress` is true.",
    "Decodes an environment from bytes written by `encode`. It gets a new id.");

}  // namespace

constinit const Block environment_codec_block{codec_items};

ArcEnv decoding_environment(const DecodeEnvData& env) {
    if (const PyEnvironment* given = env.get_if<"Env">()) return given->env;
    const EncodedData data{env.get<"Bytes">()};
    return ArcEnv(read_or_throw(codec::decode_environment(data.bytes())));
}

}  // namespace qm::py
