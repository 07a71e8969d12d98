// Escaping of outside text spliced into generated TypeScript, so that every
// literal yields exactly the text it was given and no comment ends early.
#pragma once

#include <string>
#include <string_view>

namespace quillory::generate_spec {

// Inside '...': backslash, quote, line feed and carriage return.
std::string escape_single(std::string_view text);
// Inside `...`: backslash, backquote, the "$" of "${", and carriage return
// (a raw one would be read back as a line feed).
std::string escape_template(std::string_view text);
// Inside a /* */ comment: "*/" becomes "*\/".
std::string escape_comment(std::string_view text);

}  // namespace quillory::generate_spec
