// PyExpression: its binary encoding (encode / serialize) and decoding against an environment
// (decode / deserialize). The message names variables by index only; the environment travels
// separately (PyEnvironment.encode).
#include "python/codec/codec.hpp"

#include <cstdint>
#include <optional>

#include "python/arguments/args.hpp"
#include "python/environment/environment.hpp"
#include "python/expression/expression.hpp"
#include "python/frame/frame.hpp"
#include "serialize/codec.hpp"

namespace qm::py {

namespace {

// The expression (a view's: the model's objective) in the envelope, under the content's read lock.
Ref encode(const PyExpression& self, CompressArg compress, std::optional<std::int32_t> level) {
    const EncodeOptions options = encode_options(compress, level);
    return self.content.with_read([&](const Expression& e) { return encoded_bytes(e, options); });
}

// A new expression of its own on the environment `env` names; the environment is read first.
PyExpression decode(PyTypeObject*, EncodedData data, DecodeEnvData env) {
    const ArcEnv target = decoding_environment(env);
    return own_expression(read_or_throw(codec::decode_expression(data.bytes(), target)));
}

constexpr auto codec_items = codec_methods<&encode, &decode, "data, env">(
    "Encodes the expression as bytes, compressed with zstd at `level` when `compress` is\n"
    "true. Variables are written by index; the environment is not encoded.",
    "Decodes an expression from bytes written by `encode`, on `env`: a `PyEnvironment`,\n"
    "or the bytes of an encoded environment (then a new environment is made).");

}  // namespace

constinit const Block expression_codec_block{codec_items};

}  // namespace qm::py
