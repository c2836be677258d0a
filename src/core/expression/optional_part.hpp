#pragma once
// OptionalPart<T>: an optional term part of an expression, held on the heap so that an
// expression without it stays small (most expressions have no quadratic or higher-order terms).
// Copying copies the part; moving hands the part over.
#include <memory>
#include <utility>

namespace qm::detail {

template <class T>
class OptionalPart {
public:
    OptionalPart() noexcept = default;
    OptionalPart(const OptionalPart& other)
        : part_(other.part_ ? std::make_unique<T>(*other.part_) : nullptr) {}
    OptionalPart(OptionalPart&&) noexcept = default;
    OptionalPart& operator=(const OptionalPart& other) {
        if (this != &other) {
            OptionalPart copy(other);
            part_ = std::move(copy.part_);
        }
        return *this;
    }
    OptionalPart& operator=(OptionalPart&&) noexcept = default;
    // Becomes present holding a copy of `value`.
    OptionalPart& operator=(const T& value) {
        if (part_)
            *part_ = value;
        else
            part_ = std::make_unique<T>(value);
        return *this;
    }
    ~OptionalPart() = default;

    // Becomes present holding an empty part.
    T& emplace() {
        part_ = std::make_unique<T>();
        return *part_;
    }
    void reset() noexcept { part_.reset(); }

    bool has_value() const noexcept { return part_ != nullptr; }
    explicit operator bool() const noexcept { return part_ != nullptr; }
    T& operator*() noexcept { return *part_; }
    const T& operator*() const noexcept { return *part_; }
    T* operator->() noexcept { return part_.get(); }
    const T* operator->() const noexcept { return part_.get(); }
    const T* get() const noexcept { return part_.get(); }

private:
    std::unique_ptr<T> part_;
};

}  // namespace qm::detail
