/*
 * Reads and checks non-negative counts: extract_non_negative converts the object to a signed
 * 64-bit integer, then to_non_negative rejects negatives with ValueError.
 */
#include "python/arguments/counts.hpp"

#include <format>
#include <utility>

#include "python/errors/exceptions.hpp"

namespace qm::py {

PyResult<std::uint64_t> to_non_negative(std::int64_t value) {
    if (value < 0)
        return raise(
            value_error(std::format("Expected a non-negative number, received: {}", value)));
    // Zero passes, and the cast keeps every checked value unchanged.
    return static_cast<std::uint64_t>(value);
}

PyResult<std::uint64_t> extract_non_negative(PyObject* object) {
    auto value = FromPy<std::int64_t>::convert(object);
    if (!value) return raise(std::move(value).error());
    return to_non_negative(*value);
}

}  // namespace qm::py
