#pragma once
// Plain edits of UTF-8 text that the text forms and the file readers share.
#include <string>
#include <string_view>

namespace qm {

// Every non-overlapping `from`, left to right, replaced by `to`. An empty `from` is a broken
// call (InternalFailure): it would match everywhere.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Every run of White_Space characters (the Unicode property) replaced by one blank; nothing is
// trimmed. Ill-formed bytes are kept as they are and end a run.
std::string collapse_white_space(std::string_view text);

}  // namespace qm
