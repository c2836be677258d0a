#pragma once
// Text files of the file translators: read whole into one buffer, written whole.
//
// Every open, read, write and close runs through blocking_call (support/interrupt.hpp), so the
// embedding program lets its other threads run while the file waits (a FIFO fed or drained by
// another thread of the process simply works): hold no lock of a shared object across these
// calls. After an interrupted call, and between chunks of a large or endless input or output,
// the pending interruption runs (check_interrupt); an exception it throws ends the call as it is,
// so an interrupted write is never reported as success and an interrupted read returns nothing.
//
// Errors are Translation errors whose text is the I/O error's: the system's description of an
// operating-system error followed by " (os error {number})", e.g.
// "No such file or directory (os error 2)", or "stream did not contain valid UTF-8".
#include <optional>
#include <string>
#include <string_view>

#include "error/model_error.hpp"

namespace qm::translate {

// The whole contents of the file at `path` (followed through symbolic links), which must be
// valid UTF-8. The file is read into one buffer sized from its length; an input whose length is
// not known up front (a pipe, a device) is read in growing pieces joined at its end, and throws
// std::bad_alloc once it outgrows the memory that the system has left for it. It is never mapped.
Result<std::string> read_text_file(const std::string& path);

// Writes `text` to `path`: created when missing (permission bits 0o666 before the process's
// file-creation mask), truncated when present, symbolic links followed. Partial writes and
// interrupted calls whose interruption raises nothing are retried, and an error of close() is
// reported, so a failed write never reads as success. A failure can leave the file created or
// truncated but incomplete.
Status write_text_file(const std::string& path, std::string_view text);

// What a writer's back translation gives: without a path the text itself; with one, nothing once
// the text is written to that file (write_text_file). An error of either step is returned.
Result<std::optional<std::string>> text_or_file(Result<std::string> text,
                                                const std::optional<std::string>& path);

// The Translation error of an errno value.
ModelError io_error(int errnum);

}  // namespace qm::translate
