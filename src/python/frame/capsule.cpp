#include "python/frame/capsule.hpp"

#include <cctype>

namespace qm::py {

// The text CPython gives a capsule looked up under another name.
PyErr wrong_capsule_error() {
    return value_error("PyCapsule_GetPointer called with incorrect name");
}

PyErr unexpected_capsule_error() { return value_error("input is an unexpected capsule type."); }

namespace detail {

std::string snake_case(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 4);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (std::isupper(c) && i > 0) out.push_back('_');
        out.push_back(static_cast<char>(std::tolower(c)));
    }
    return out;
}

}  // namespace detail
}  // namespace qm::py
