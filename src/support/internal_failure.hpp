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

// A request for a lock that is held elsewhere (the locks never wait: core/support/rw_lock.hpp).
// The module never asks for a lock that it holds, so a conflict is a broken invariant, unless
// code that a poll runs caused it (interrupt.hpp: a signal handler of the embedding program, or
// another thread that runs while the handler waits): `during_poll` says whether a poll was running
// code on some thread when the conflict arose. The Python layer raises such a conflict as its
// borrow error (RuntimeError "Already borrowed"), any other as an internal failure.
class LockConflict : public InternalFailure {
public:
    LockConflict(const std::string& what, bool during_poll)
        : InternalFailure(what), during_poll_(during_poll) {}
    bool during_poll() const noexcept { return during_poll_; }

private:
    bool during_poll_;
};

// Throws InternalFailure with the given text when the condition does not hold.
inline void check_invariant(bool ok, const char* what) {
    if (!ok) [[unlikely]]
        throw InternalFailure(what);
}

}  // namespace qm
