#pragma once
// What the encode and decode methods of the module's classes share: their argument kinds, the
// bytes object of an encoding and the exceptions of a failed read (the environment that the
// `env` argument of the expression and collection decoders names: environment area).
//
// encode / serialize ($self, compress=True, level=3):
//   compress  absent: compress; None: do not compress; else a bool (a NumPy bool too), otherwise
//             TypeError "argument 'compress': ...".
//   level     absent or None: 3; else an int in the signed 32-bit range (beyond it the
//             interpreter's OverflowError, unchanged); handed to zstd as it is.
//   A compression failure is PyCompressionError "compression failed: {}".
// decode / deserialize ($cls, data[, env]):
//   data      a bytes object (or an instance of a subclass); bytearray, memoryview and str fail
//             with TypeError "argument 'data': ...".
//   A failed decompression is OSError with the decompressor's text; a message that does not
//   decode (an unknown envelope version included) is PyDecodeError "decoding failed: {}".
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "error/model_error.hpp"
#include "python/arguments/args.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/frame/py_err.hpp"
#include "python/frame/ref.hpp"
#include "serialize/codec.hpp"
#include "serialize/envelope.hpp"

namespace qm::py {

// The `compress` argument of an encode method.
struct CompressArg {
    bool on = true;
};

template <>
struct FromPy<CompressArg> {
    static PyResult<CompressArg> convert(PyObject* o);
    static CompressArg absent() { return {}; }
};

// The `data` argument of a decode method: a bytes object, held by reference while it is read.
struct EncodedData {
    Ref object;
    std::span<const std::uint8_t> bytes() const noexcept;
};

template <>
struct FromPy<EncodedData> {
    static PyResult<EncodedData> convert(PyObject* o);
};

// The options of one encoding from the method's arguments.
EncodeOptions encode_options(CompressArg compress, std::optional<std::int32_t> level);

// The memory of the bytes object that an encoding is written into: the encoder asks for it once
// the size is known and writes straight into it (no copy of the whole encoding).
class BytesOut {
public:
    ByteSink sink();
    // The filled bytes object; a failed encoding is thrown as its exception, and memory that could
    // not be had as MemoryError.
    Ref finish(Result<bool> written);

private:
    Ref out_;
};

// The object's encoding as a new bytes object: codec::encode_into with a BytesOut.
template <class T>
Ref encoded_bytes(const T& object, const EncodeOptions& options) {
    BytesOut out;
    return out.finish(codec::encode_into(object, options, out.sink()));
}

// The four methods of a class: encode and its alias serialize ($self, compress=True, level=3),
// decode and its alias deserialize ($cls, {DecodeArgs}).
template <auto Encode, auto Decode, FixedString DecodeArgs = "data">
constexpr std::array<Item, 4> codec_methods(const char* encode_doc, const char* decode_doc) {
    return {method<"encode($self, compress=True, level=3)", Encode>(encode_doc),
            method<"serialize($self, compress=True, level=3)", Encode>("Alias of `encode`."),
            method<concat<"decode($cls, ", DecodeArgs, ")">(), Decode>(decode_doc),
            method<concat<"deserialize($cls, ", DecodeArgs, ")">(), Decode>("Alias of `decode`.")};
}

// The exception of a failed read: OSError with an I/O error's text, a ModelError by its kind.
PyErr read_error(ReadFailure failure);

// The value of a read, or throws its failure's exception.
template <class T>
T read_or_throw(ReadResult<T> result) {
    if (!result) throw read_error(std::move(result).error());
    return std::move(*result);
}

}  // namespace qm::py
