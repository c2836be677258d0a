/*
 * Converts the arguments of the encode and decode methods and writes encodings into Python bytes:
 * the encoder asks the BytesOut sink for memory of the final size and writes into it, and finish
 * returns the object or throws. Failed reads become OSError or the exception of their ModelError.
 */
#include "python/codec/codec.hpp"

#include <Python.h>

#include <string>

#include "serialize/codec.hpp"

namespace qm::py {

PyResult<CompressArg> FromPy<CompressArg>::convert(PyObject* o) {
    // None turns compression off; otherwise to_bool decides, or its error is passed on.
    if (o == Py_None) return CompressArg{false};
    auto on = to_bool(o);
    if (!on) return raise(std::move(on).error());
    return CompressArg{*on};
}

std::span<const std::uint8_t> EncodedData::bytes() const noexcept {
    return {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(object.get())),
            static_cast<std::size_t>(PyBytes_GET_SIZE(object.get()))};
}

PyResult<EncodedData> FromPy<EncodedData>::convert(PyObject* o) {
    auto object = extract_bytes(o);
    if (!object) return raise(std::move(object).error());
    return EncodedData{std::move(*object)};
}

EncodeOptions encode_options(CompressArg compress, std::optional<std::int32_t> level) {
    EncodeOptions options;
    options.compress = compress.on;
    // An absent level takes kDefaultCompressionLevel; no range check is made here.
    options.level = level.value_or(kDefaultCompressionLevel);
    return options;
}

ByteSink BytesOut::sink() {
    return [this](std::size_t size) -> std::uint8_t* {
        // A bytes object cannot be larger than Py_ssize_t allows, so MemoryError is set and a null
        // pointer is returned.
        if (size > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
            PyErr_NoMemory();
            return nullptr;
        }
        out_ = Ref::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
        if (!out_) return nullptr;
        return reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(out_.get()));
    };
}

Ref BytesOut::finish(Result<bool> written) {
    if (!unwrap(std::move(written))) throw PyErr::fetch();
    return std::move(out_);
}

namespace {

PyObject* os_error_class() { return PyExc_OSError; }

}  // namespace

PyErr read_error(ReadFailure failure) {
    // Both kinds of decompression failure are OSError itself.
    if (IoError* io = std::get_if<IoError>(&failure))
        return PyErr(&os_error_class, std::move(io->text));
    return into_py_err(std::get<ModelError>(std::move(failure)));
}

}  // namespace qm::py
