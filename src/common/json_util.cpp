/*
 * Turns outside text into JSON trees and back, and mends or shortens text for errors. Reads
 * without a callback and both dumps try a bulk path first; when that returns nothing, the nlohmann
 * library handles the same input. Library reads are held to the nesting limit in two ways: a
 * counting SAX builder for reads without a callback, and a wrapped callback for the others.
 * Library errors come back as Err values, made valid UTF-8 and cut to length. Server text has its
 * lone surrogate escapes mended before the library sees it.
 */
#include "common/json_util.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "common/text.h"

namespace quillory {

std::string dump_safe(const json& j) {
  if (auto fast = write_plain_json(j)) return std::move(*fast);
  // The library's default handler throws on invalid UTF-8; replace writes U+FFFD instead.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}
std::string dump_safe(const ojson& j) {
  if (auto fast = write_plain_json(j)) return std::move(*fast);
  return j.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

size_t utf8_sequence_length(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n;
  // lo and hi bound the second byte only; later bytes may be anything from 0x80 to 0xBF.
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // Narrower second bytes keep out overlong forms and surrogates: E0 80 80 would spell U+0000 in
    // three bytes, and ED A0 80 would be U+D800.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    // F0 90 80 80 is U+10000, the first character that needs four bytes; F4 8F BF BF is U+10FFFF,
    // the last there is.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    unsigned l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    if (d < l || d > h) return 0;
  }
  return n;
}

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Eight ASCII bytes at a time: the usual text.
    uint64_t word;
    // memcpy allows a read at any alignment, and the mask tests each byte's top bit, so byte order
    // does not matter. i < s.size() here, so the subtraction cannot wrap.
    if (s.size() - i >= 8 && (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080ULL) == 0)) {
      i += 8;
      continue;
    }
    size_t n = utf8_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_sequence_length(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a good character after a broken start survives: E2 82 41
      // gives two U+FFFD and then "A".
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view utf8_prefix(std::string_view text, size_t max_chars) {
  size_t i = 0;
  for (size_t chars = 0; i < text.size() && chars < max_chars; ++chars) {
    size_t n = utf8_sequence_length(text, i);
    i += n == 0 ? 1 : n;
  }
  return text.substr(0, i);
}

namespace {
// The head of a long text and its tail marker, or nothing when it is short.
std::optional<std::pair<std::string_view, std::string>> cut_of(std::string_view s) {
  std::string_view head = utf8_prefix(s, kExcerptChars);
  // Comparing bytes settles it without a character count: 2000 two-byte characters give a
  // 2000-byte head of a 4000-byte text, so it is cut.
  if (head.size() == s.size()) return std::nullopt;
  return std::pair{head, " (" + std::to_string(s.size()) + " bytes)"};
}
}  // namespace

std::string excerpt(std::string_view text) {
  auto cut = cut_of(text);
  if (!cut) return std::string(text);
  return std::string(cut->first) + "..." + cut->second;
}

std::string quoted_excerpt(std::string_view text) {
  auto cut = cut_of(text);
  if (!cut) return "'" + std::string(text) + "'";
  return "'" + std::string(cut->first) + "...'" + cut->second;
}

namespace {

constexpr const char* kTooDeep = "nested too deeply (more than 512 levels)";
static_assert(kMaxJsonDepth == 512, "the refusal text names the limit");

struct TooDeep {};

// The library's own tree builder, stopped at the first level past the limit.
// Its reading loop keeps its own stack, so only the built tree could grow deep.
template <class J>
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<J> {
  using Base = nlohmann::detail::json_sax_dom_parser<J>;

 public:
  using Base::Base;
  bool start_object(std::size_t n) { return enter() && Base::start_object(n); }
  bool start_array(std::size_t n) { return enter() && Base::start_array(n); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  bool too_deep() const { return too_deep_; }

 private:
  bool enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    too_deep_ = true;
    return false;
  }
  size_t depth_ = 0;
  bool too_deep_ = false;
};

std::string reader_fault(const json::exception& e) { return excerpt(lossy_utf8(e.what())); }

template <class J>
Result<J> library_read(std::string_view text) {
  J out;
  DepthLimitedBuilder<J> builder(out);
  try {
    // A syntax error arrives as an exception, so a false return is the builder refusing a level.
    if (!J::sax_parse(text.begin(), text.end(), &builder) && builder.too_deep()) return Err(kTooDeep);
  } catch (const json::exception& e) {
    return Err(reader_fault(e));
  }
  return out;
}

template <class J>
Result<J> library_read(std::string_view text, const typename J::parser_callback_t& watch) {
  // The callback's depth is the number of open levels around the one starting.
  auto limited = [&watch](int depth, typename J::parse_event_t ev, J& parsed) {
    // Depth 511 opens the 512th level and passes; 512 would open the 513th. Returning false would
    // merely discard the value and read on, hence the throw.
    if ((ev == J::parse_event_t::object_start || ev == J::parse_event_t::array_start) &&
        static_cast<size_t>(depth) >= kMaxJsonDepth)
      throw TooDeep{};
    return watch(depth, ev, parsed);
  };
  try {
    return J::parse(text.begin(), text.end(), limited);
  } catch (const TooDeep&) {
    return Err(kTooDeep);
  } catch (const json::exception& e) {
    return Err(reader_fault(e));
  }
}

// Four hex digits of a "\u" escape at text[i].
bool escape_unit_at(std::string_view text, size_t i, uint32_t& unit) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
  unit = 0;
  for (size_t k = 2; k < 6; ++k) {
    int d = hex_value(text[i + k]);
    if (d < 0) return false;
    unit = unit * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

}  // namespace

Result<json> parse_outside_json(std::string_view text) {
  if (auto fast = read_plain_json(text)) return std::move(*fast);
  return library_read<json>(text);
}

Result<json> parse_outside_json(std::string_view text, const json::parser_callback_t& watch) {
  return library_read<json>(text, watch);
}

Result<ojson> parse_page_json(std::string_view text) {
  if (auto fast = read_plain_ordered_json(text)) return std::move(*fast);
  return library_read<ojson>(text);
}

std::optional<std::string> mend_lone_surrogate_escapes(std::string_view text) {
  std::optional<std::string> out;
  // A backslash stands only inside a string, where each escape is read whole,
  // so "\\ud83c" is a backslash and text, never an escape.
  for (size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i)) {
    uint32_t unit, low;
    if (!escape_unit_at(text, i, unit)) {
      i += 2;
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF, low_half = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && escape_unit_at(text, i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
      i += 12;
      continue;
    }
    if (high || low_half) {
      // The copy is made at the first repair. Replacement keeps the length, so i fits both text
      // and out.
      if (!out) out.emplace(text);
      out->replace(i, 6, "\\ufffd");
    }
    i += 6;
  }
  return out;
}

Result<ojson> parse_server_json(std::string_view text) {
  if (auto fast = read_plain_server_json(text)) return std::move(*fast);
  auto mended = mend_lone_surrogate_escapes(text);
  // mended owns the text the view points to, so it has to live until the read returns.
  return library_read<ojson>(mended ? std::string_view(*mended) : text);
}

Result<ojson> parse_server_json(std::string_view text, const ojson::parser_callback_t& watch) {
  auto mended = mend_lone_surrogate_escapes(text);
  return library_read<ojson>(mended ? std::string_view(*mended) : text, watch);
}

}  // namespace quillory
