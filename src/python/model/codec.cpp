// PyModel: its binary encoding (encode / serialize) and decoding (decode / deserialize). The
// metadata store is never encoded; a decoded model gets a new, empty one.
#include "python/codec/codec.hpp"

#include <cstdint>
#include <optional>

#include "python/frame/frame.hpp"
#include "python/model/model.hpp"
#include "serialize/codec.hpp"

namespace qm::py {

namespace {

// The model's message (with its environment) in the envelope, under the model's read lock.
Ref encode(const PyModel& self, CompressArg compress, std::optional<std::int32_t> level) {
    const EncodeOptions options = encode_options(compress, level);
    return encoded_bytes(*self.model.read(), options);
}

// A new model on a new environment of its own.
PyModel decode(PyTypeObject*, EncodedData data) {
    return PyModel::from_model(read_or_throw(codec::decode_model(data.bytes())));
}

constexpr auto codec_items = codec_methods<&encode, &decode>(
    "Encodes the model (objective, constraints, environment, name and sense) as bytes,\n"
    "compressed with zstd at `level` when `compress` is true. Metadata is not encoded.",
    "Decodes a model from bytes written by `encode`. The model gets a new environment\n"
    "and empty metadata.");

}  // namespace

constinit const Block model_codec_block{codec_items};

}  // namespace qm::py
