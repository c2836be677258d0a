#include "translate/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <format>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "support/interrupt.hpp"
#include "support/mapped_memory.hpp"
#include "support/out_of_memory.hpp"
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
// The most one read() or write() asks for, so that pending signals are looked at between chunks
// of a large input or of an output that can wait (a call on a regular file is not interrupted):
// 32 MiB take a third of a second on storage of 100 MB/s.
constexpr std::size_t kMaxRequest = std::size_t{1} << 25;
// The largest piece of an input of unknown length (read_text_file).
constexpr std::size_t kMaxPiece = std::size_t{1} << 26;

// Opens `path`, retrying after interruptions whose handlers let the call go on.
int open_file(const std::string& path, int flags) {
    return retry_interrupted([&] { return ::open(path.c_str(), flags, 0666); });
}

// Whether the open file `fd` is a regular file, and then its size (0 for anything else).
struct Kind {
    bool regular = false;
    std::uint64_t size = 0;
};
Kind kind_of(int fd) {
    struct stat info{};
    if (retry_interrupted([&] { return ::fstat(fd, &info); }) != 0 || !S_ISREG(info.st_mode))
        return {};
    return {true, static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0))};
}

// A string of `n` bytes to be filled right away (mapped for writing when `map`); a failed
// allocation is thrown as OutOfMemory with `what` in its text.
std::string buffer_for(std::size_t n, bool map, const auto& what) {
    std::string out;
    try {
        out.resize_and_overwrite(n, [&](char* data, std::size_t size) {
            if (map) map_for_write(data, size);
            return size;
        });
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(what());
    } catch (const std::length_error&) {
        throw OutOfMemory(what());
    }
    return out;
}

// The bytes of memory the system can still give without swapping (MemAvailable), when known.
std::optional<std::uint64_t> available_memory() {
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Descriptor file(fd);
    char buffer[4096];
    std::size_t used = 0;
    while (used < sizeof buffer - 1) {
        const ssize_t got = retry_interrupted(
            [&] { return ::read(fd, buffer + used, sizeof buffer - 1 - used); }, false);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    const std::string_view text(buffer, used);
    constexpr std::string_view kKey = "MemAvailable:";
    std::size_t at = text.find(kKey);
    if (at == std::string_view::npos) return std::nullopt;
    at = text.find_first_not_of(' ', at + kKey.size());
    if (at == std::string_view::npos) return std::nullopt;
    std::uint64_t kib = 0;
    const auto parsed = std::from_chars(text.data() + at, text.data() + text.size(), kib);
    if (parsed.ec != std::errc() || kib > std::numeric_limits<std::uint64_t>::max() / 1024)
        return std::nullopt;
    return kib * 1024;
}

}  // namespace

ModelError io_error(int errnum) {
    return ModelError::Translation(ModelError::from_errno(errnum).detail());
}

Result<std::string> read_text_file(const std::string& path) {
    if (path.find('\0') != std::string::npos) return fail(io_error(EINVAL));
    const int fd = open_file(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(io_error(errno));
    Descriptor file(fd);

    // The bytes are read into pieces: the first sized from the file's length (one byte more, so
    // that the end needs no second piece), later ones growing with what was read up to kMaxPiece,
    // so that nothing read is copied while the input goes on. An input of unknown length (a pipe,
    // a device) is read as far as the system's memory allows for it and its one joined copy:
    // beyond that it is refused with OutOfMemory rather than left to exhaust the memory.
    std::size_t first = kChunk;
    const Kind kind = kind_of(fd);
    if (kind.regular && kind.size > 0) {
        if (kind.size >= std::numeric_limits<std::size_t>::max() / 2) return fail(io_error(EFBIG));
        first = static_cast<std::size_t>(kind.size) + 1;
    }
    std::vector<std::string> pieces;
    std::size_t held = 0;  // the bytes of `pieces`
    std::string piece;
    std::size_t used = 0;  // the bytes read into `piece`
    for (;;) {
        if (used == piece.size()) {
            std::size_t want = first;
            if (!piece.empty()) {
                held += used;
                pieces.push_back(std::move(piece));
                want = std::clamp(held, kChunk, kMaxPiece);
            }
            const auto too_large = [&] {
                return pieces.empty() && kind.regular
                           ? std::format("not enough memory to read a file of {} bytes", kind.size)
                           : std::format("not enough memory to read more than {} bytes of a file",
                                         held);
            };
            if (held >= kMaxPiece) {
                const auto available = available_memory();
                if (available && held + 2 * want > *available) throw OutOfMemory(too_large());
            }
            // The first piece is sized to be filled right away.
            piece = buffer_for(want, pieces.empty(), too_large);
            used = 0;
        }
        const std::size_t request = std::min(piece.size() - used, kMaxRequest);
        const ssize_t got =
            retry_interrupted([&] { return ::read(fd, piece.data() + used, request); });
        if (got < 0) return fail(io_error(errno));
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
        check_interrupt();  // between chunks, so that an endless input stops on Ctrl-C
    }
    blocking_call([&] { return file.close(); });  // read-only: nothing to lose
    piece.resize(used);
    std::string text;
    if (pieces.empty()) {
        text = std::move(piece);
    } else {
        pieces.push_back(std::move(piece));
        text = buffer_for(held + used, true, [&] {
            return std::format("not enough memory to read a file of {} bytes", held + used);
        });
        char* out = text.data();
        for (std::string& part : pieces) {
            check_interrupt();
            out = std::copy(part.begin(), part.end(), out);
            part = std::string();  // given back as the copy goes on
        }
    }
    if (!is_valid_utf8(text))
        return fail(ModelError::Translation("stream did not contain valid UTF-8"));
    return text;
}

Status write_text_file(const std::string& path, std::string_view text) {
    if (path.find('\0') != std::string::npos) return fail(io_error(EINVAL));
    const int fd = open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return fail(io_error(errno));
    Descriptor file(fd);
    // A regular file was just truncated: it is written to its end whatever comes in meanwhile, as
    // Python's own file objects do, so that an interruption never leaves it cut where a whole file
    // stood. An output that can wait without end (a FIFO, a socket, a terminal, a device) is
    // polled between requests instead.
    const bool can_wait = !kind_of(fd).regular;
    while (!text.empty()) {
        const std::size_t request = std::min(text.size(), kMaxRequest);
        const ssize_t wrote =
            retry_interrupted([&] { return ::write(fd, text.data(), request); }, can_wait);
        if (wrote < 0) return fail(io_error(errno));
        if (wrote == 0) return fail(io_error(EIO));
        text.remove_prefix(static_cast<std::size_t>(wrote));
        if (can_wait) check_interrupt();  // an exception ends the call; the output stays short
    }
    // Linux releases the descriptor even when close() fails with EINTR, and the data is written.
    const int err = blocking_call([&] { return file.close(); });
    if (err != 0 && err != EINTR) return fail(io_error(err));
    check_interrupt();  // what came in during the write, now that the file is whole
    return {};
}

}  // namespace qm::translate
