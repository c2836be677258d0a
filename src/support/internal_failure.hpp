#pragma once
// The one exception of the native code: a broken invariant ("cannot happen" paths, violated
// preconditions). Fallible operations return error values instead; the Python layer turns an
// InternalFailure that escapes a method body into PyInternalPanicError.
#include <stdexcept>
#include <string>

namespace qm {

class InternalFailure : public std::logic_error {
public:
    explicit InternalFailure(const std::string& what) : std::logic_error(what) {}
    explicit InternalFailure(const char* what) : std::logic_error(what) {}
};

// Throws InternalFailure with the given text when the condition does not hold.
inline void check_invariant(bool ok, const char* what) {
    if (!ok) [[unlikely]]
        throw InternalFailure(what);
}

}  // namespace qm
