#include "translate/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "support/mapped_memory.hpp"
#include "support/unicode.hpp"

namespace qm::translate {

namespace {

// Closes a descriptor once; an error of the explicit close is reported by its caller.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    // 0 or the errno of close(). The descriptor is released either way (Linux never leaves it
    // open after a failed close, so retrying would close someone else's descriptor).
    int close() noexcept {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

constexpr std::size_t kChunk = std::size_t{1} << 16;

}  // namespace

ModelError io_error(int errnum) {
    return ModelError::Translation(ModelError::from_errno(errnum).detail());
}

Result<std::string> read_text_file(const std::string& path) {
    if (path.find('\0') != std::string::npos) return fail(io_error(EINVAL));
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(io_error(errno));
    Descriptor file(fd);

    // Sized from the file's length (one byte more, so that the end needs no growth); grown
    // geometrically for inputs of unknown length.
    std::size_t capacity = kChunk;
    struct stat info{};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        auto size = static_cast<std::uint64_t>(info.st_size);
        if (size >= std::numeric_limits<std::size_t>::max() / 2) return fail(io_error(EFBIG));
        capacity = static_cast<std::size_t>(size) + 1;
    }
    std::string text;
    std::size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            std::size_t want = used == 0 ? capacity : used + std::max(kChunk, used / 2);
            try {
                text.resize_and_overwrite(want, [&](char* data, std::size_t n) {
                    if (used == 0) map_for_write(data, n);  // sized to be filled right away
                    return n;
                });
            } catch (const std::bad_alloc&) {
                return fail(io_error(ENOMEM));
            } catch (const std::length_error&) {
                return fail(io_error(EFBIG));
            }
        }
        ssize_t got = ::read(fd, text.data() + used, text.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(io_error(errno));
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    text.resize(used);
    file.close();  // read-only: nothing to lose
    if (!is_valid_utf8(text))
        return fail(ModelError::Translation("stream did not contain valid UTF-8"));
    return text;
}

Status write_text_file(const std::string& path, std::string_view text) {
    if (path.find('\0') != std::string::npos) return fail(io_error(EINVAL));
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(io_error(errno));
    Descriptor file(fd);
    while (!text.empty()) {
        std::size_t chunk = std::min<std::size_t>(text.size(), std::size_t{1} << 30);
        ssize_t wrote = ::write(fd, text.data(), chunk);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return fail(io_error(errno));
        }
        if (wrote == 0) return fail(io_error(EIO));
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    if (int err = file.close(); err != 0 && err != EINTR) return fail(io_error(err));
    return {};
}

Result<std::optional<std::string>> text_or_file(Result<std::string> text,
                                                const std::optional<std::string>& path) {
    if (!text) return fail(std::move(text).error());
    if (!path) return std::optional<std::string>(std::move(*text));
    QM_TRY(write_text_file(*path, *text));
    return std::optional<std::string>();
}

}  // namespace qm::translate
