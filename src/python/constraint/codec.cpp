// PyConstraintCollection: its binary encoding (encode / serialize) and decoding against an
// environment (decode / deserialize). The environment of the constraints is not encoded.
#include "python/codec/codec.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "python/arguments/args.hpp"
#include "python/constraint/collection.hpp"
#include "python/environment/environment.hpp"
#include "python/frame/frame.hpp"
#include "serialize/codec.hpp"

namespace qm::py {

namespace {

// The collection (a view's: the model's constraints) in the envelope, under the content's read
// lock.
Ref encode(const PyConstraintCollection& self, CompressArg compress,
           std::optional<std::int32_t> level) {
    const EncodeOptions options = encode_options(compress, level);
    return self.content.with_read(
        [&](const ConstraintCollection& c) { return encoded_bytes(c, options); });
}

// A new collection of its own on the environment `env` names; the environment is read first.
PyConstraintCollection decode(PyTypeObject*, EncodedData data, DecodeEnvData env) {
    const ArcEnv target = decoding_environment(env);
    ConstraintCollection constraints =
        read_or_throw(codec::decode_constraints(data.bytes(), target));
    return PyConstraintCollection{PyConstraintCollectionContent::own(std::move(constraints))};
}

constexpr auto codec_items = codec_methods<&encode, &decode, "data, env">(
    "Encodes the constraints as bytes, compressed with zstd at `level` when `compress` is\n"
    "true. The environment is not encoded.",
    "Decodes constraints from bytes written by `encode`, on `env`: a `PyEnvironment`, or\n"
    "the bytes of an encoded environment (then a new environment is made).");

}  // namespace

constinit const Block collection_codec_block{codec_items};

}  // namespace qm::py
