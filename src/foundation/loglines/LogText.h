#pragma once
// Text as it may stand in one log line. A log line is read by people and by tools that split the file at
// newlines, and much of what is logged comes from a paired device (its statistics, bundle IDs, names,
// titles), so no text may end a line early, start a line of its own, move a terminal's cursor, pass for
// an escape or show the line in another order. Pure
// functions: any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace velkora::logging {

// The most bytes one message takes in a line (the time stamp and the newline come on top).
inline constexpr size_t kMaxMessageBytes = 8192;
// What a message cut to its bound ends with.
inline constexpr std::string_view kCutMarker = "\xE2\x80\xA6 (cut)";

// `text` with the backslash written `\\` (so that no text reads as one of the escapes below), newline,
// return and tab written `\n`, `\r`, `\t`; every other C0 control character, DEL, the C1 controls, the
// line and paragraph separators and the bidirectional embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069, which would show the line's text in another order) written `\u` and four hex digits;
// and each byte that is not part of valid UTF-8 written `\x` and two. Valid text otherwise stays as it is. When the
// result would pass `maxBytes`, it ends, on a whole character or escape, with `kCutMarker` instead.
std::string escapedLogText(std::string_view text, size_t maxBytes = kMaxMessageBytes);

}  // namespace velkora::logging
