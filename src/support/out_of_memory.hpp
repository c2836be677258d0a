#pragma once
// OutOfMemory: a failed allocation that says what did not fit (the size of a file to be read,
// say). It is a std::bad_alloc, so every handler of a failed allocation takes it as one; the
// Python module raises it as MemoryError with its text.
#include <new>
#include <string>

namespace qm {

class OutOfMemory : public std::bad_alloc {
public:
    explicit OutOfMemory(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

}  // namespace qm
