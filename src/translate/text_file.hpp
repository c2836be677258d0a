#pragma once
// Text files of the file translators: read whole into one buffer, written whole.
//
// Every open, read, write and close runs through blocking_call (support/interrupt.hpp), so the
// embedding program lets its other threads run while the file waits (a FIFO fed or drained by
// another thread of the process simply works): hold no lock of a shared object across these
// calls. A read, and a write to anything but a regular file, runs the pending interruption
// (check_interrupt) after an interrupted call and between requests of at most 32 MiB; an exception
// it throws ends the call as it is, so an interrupted write is never reported as success and an
// interrupted read returns nothing. A regular file is written to its end first.
//
// Errors are Translation errors whose text is the I/O error's: the system's description of an
// operating-system error followed by " (os error {number})", e.g.
// "No such file or directory (os error 2)", or "stream did not contain valid UTF-8".
#include <string>
#include <string_view>

#include "error/model_error.hpp"

namespace qm::translate {

// The whole contents of the file at `path` (followed through symbolic links), which must be
// valid UTF-8. The file is read into one buffer sized from its length; an input whose length is
// not known up front (a pipe, a device) is read in growing pieces joined at its end, and is
// refused once it outgrows the memory that the system has left for it. It is never mapped. Memory
// that cannot be had is thrown as OutOfMemory (support/out_of_memory.hpp), whose text gives the
// file's size or the bytes read so far.
Result<std::string> read_text_file(const std::string& path);

// Writes `text` to `path`: created when missing (permission bits 0o666 before the process's
// file-creation mask), truncated when present, symbolic links followed. Partial writes and
// interrupted calls whose interruption raises nothing are retried, and an error of close() is
// reported, so a failed write never reads as success. A regular file is written whole before a
// pending interruption runs (it then throws after the file is complete); a FIFO, socket, terminal
// or device is polled between requests, since it can wait without end. A failed write (no space
// left, a file too large) can leave the file created or truncated but incomplete.
Status write_text_file(const std::string& path, std::string_view text);

// The Translation error of an errno value.
ModelError io_error(int errnum);

}  // namespace qm::translate
