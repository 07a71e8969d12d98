#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillory {

using json = nlohmann::json;           // built in place: sorted keys
using ojson = nlohmann::ordered_json;  // records: field order kept

// Compact dump that never throws: text from outside may be invalid UTF-8.
std::string dump_safe(const json& j);
std::string dump_safe(const ojson& j);

// Replace invalid UTF-8 sequences with U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when invalid.
size_t utf8_sequence_length(std::string_view bytes, size_t i);

// The common case read in bulk: the library's value for a valid text within
// the nesting limit that repeats no member and holds no number out of range;
// nothing otherwise, and the caller reads the text the library's way (for
// its error text or the rarer forms).
std::optional<json> read_plain_json(std::string_view text);
// The same with members in the text's order, as parse_page_json reads it.
std::optional<ojson> read_plain_ordered_json(std::string_view text);
// A server's text in bulk, as parse_server_json reads it; nothing where
// read_plain_json gives nothing for reasons other than a lone surrogate.
std::optional<ojson> read_plain_server_json(std::string_view text);
// The library's compact dump() text of a tree whose texts are valid UTF-8;
// nothing otherwise, and the caller dumps it the library's way.
std::optional<std::string> write_plain_json(const json& j);
std::optional<std::string> write_plain_json(const ojson& j);

// Deepest nesting of arrays and objects accepted from outside. Copying,
// dumping and comparing a tree recurse once per level, so a deeper text from
// a server or the page would overflow the stack.
inline constexpr size_t kMaxJsonDepth = 512;

// Reads one JSON text (white space around it allowed) from outside. Nesting
// past kMaxJsonDepth is refused while reading, before the tree grows deep.
// The error is the JSON reader's own text (at most kExcerptChars characters
// of it), or "nested too deeply (more than 512 levels)".
Result<json> parse_outside_json(std::string_view text);
// The same with a parser callback (for example a watch for repeated
// members); an exception thrown by `watch` passes through unchanged.
Result<json> parse_outside_json(std::string_view text, const json::parser_callback_t& watch);

// The page's JSON text, read as it came: members in the text's order (a
// message the page sends keeps its order to the server), in all else as
// strict as parse_outside_json, with its errors.
Result<ojson> parse_page_json(std::string_view text);

// A server's JSON text, read as it came: members in the text's order, and a
// lone UTF-16 surrogate escape (a high half with no low half after it, or a
// low half alone, as JavaScript writes an emoji cut in two) read as U+FFFD,
// as invalid UTF-8 is mended before reading. In all else as strict as
// parse_outside_json, with its errors.
Result<ojson> parse_server_json(std::string_view text);
Result<ojson> parse_server_json(std::string_view text, const ojson::parser_callback_t& watch);
// `text` with every lone surrogate escape written "\ufffd" (the same length,
// so a reader's error positions stay); nothing when it has none.
std::optional<std::string> mend_lone_surrogate_escapes(std::string_view text);

// Outside text quoted in an error: long server answers are cut.
inline constexpr size_t kExcerptChars = 1000;
// The first `max_chars` UTF-8 characters of `text` (a cut never splits a
// character; a byte that starts no valid character counts as one).
std::string_view utf8_prefix(std::string_view text, size_t max_chars);
// `text` itself when it has at most kExcerptChars characters, else its first
// kExcerptChars characters, "..." and the length: "<head>... (N bytes)".
std::string excerpt(std::string_view text);
// The same in single quotes, the length after the closing quote:
// "'text'" or "'<head>...' (N bytes)".
std::string quoted_excerpt(std::string_view text);

}  // namespace quillory
