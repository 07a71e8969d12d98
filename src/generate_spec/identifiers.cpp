/*
 * Derives module, class, variable, tool and method names from the free text of an API document.
 * Most functions decode the text to code points, sort them by Unicode properties and rebuild it,
 * so letters outside ASCII survive; ascii_name is the separate step that reduces a name to ASCII.
 * Case mapping uses the root locale, which keeps results independent of the user's language. The
 * only state kept between calls is a transliterator per thread. Different inputs can give the same
 * name, so callers must make names distinct.
 */
#include "generate_spec/identifiers.h"

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace quillory::generate_spec {

namespace {

using Chars = std::vector<UChar32>;

// Code points of a UTF-8 text; a broken sequence counts as U+FFFD.
Chars decode(std::string_view text) {
  Chars out;
  out.reserve(text.size());
  int32_t i = 0, n = static_cast<int32_t>(text.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

void append(std::string& out, UChar32 c) {
  char buf[4];
  int32_t len = 0;
  U8_APPEND_UNSAFE(buf, len, c);
  out.append(buf, static_cast<size_t>(len));
}

bool is_numeric(UChar32 c) {
  int8_t t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}
bool is_letter(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }
bool is_alphanumeric(UChar32 c) { return is_letter(c) || is_numeric(c); }
bool is_upper(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_UPPERCASE); }

// The first character of a character's full case mapping.
UChar32 upper_char(UChar32 c) {
  // A full mapping can be longer than one character: "ß" gives "SS", of which only the first "S"
  // is kept.
  icu::UnicodeString s(c);
  s.toUpper(icu::Locale::getRoot());
  return s.isEmpty() ? c : s.char32At(0);
}
UChar32 lower_char(UChar32 c) {
  icu::UnicodeString s(c);
  s.toLower(icu::Locale::getRoot());
  return s.isEmpty() ? c : s.char32At(0);
}

std::string replace_non_alphanumeric(std::string_view text, UChar32 with) {
  std::string out;
  for (UChar32 c : decode(text)) append(out, is_alphanumeric(c) ? c : with);
  return out;
}

bool starts_numeric(std::string_view text) {
  // Four bytes hold the longest UTF-8 character. A second one cut short does not matter, as only
  // the first is looked at.
  Chars cs = decode(text.substr(0, 4));
  return !cs.empty() && is_numeric(cs.front());
}

// A TypeScript identifier may not begin with a digit.
std::string identifier_start(std::string name) {
  if (starts_numeric(name)) name.insert(0, "_");
  return name;
}

}  // namespace

std::string lower_text(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  return s.toUTF8String(out);
}

std::string upper_text(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toUpper(icu::Locale::getRoot());
  std::string out;
  return s.toUTF8String(out);
}

std::string sanitize_identifier(std::string_view text) {
  std::string out = replace_non_alphanumeric(text, '_');
  if (starts_numeric(out)) out.insert(0, "_");
  return out;
}

// Capitals already present stay: "pet-store" gives "PetStore" and "petAPI" gives "PetAPI". Text
// without a letter or digit gives "Api".
std::string to_pascal_case(std::string_view text) {
  std::string out;
  bool capitalise = true;
  for (UChar32 c : decode(text)) {
    if (is_alphanumeric(c)) {
      append(out, capitalise ? upper_char(c) : c);
      capitalise = false;
    } else {
      capitalise = true;
    }
  }
  return out.empty() ? "Api" : out;
}

// separated starts true so that no "_" leads, and it prevents two in a row. Each capital begins a
// word: "getPetById" gives "get_pet_by_id" and "listURLs" gives "list_u_r_ls". Characters that fit
// no branch vanish without splitting, so "a/b" gives "ab".
std::string to_snake_case(std::string_view text) {
  std::string out;
  bool separated = true;
  for (UChar32 c : decode(text)) {
    if (is_upper(c)) {
      if (!separated && !out.empty()) out += '_';
      append(out, lower_char(c));
      separated = false;
    } else if (c == ' ' || c == '-' || c == '.' || c == '_') {
      if (!separated) {
        out += '_';
        separated = true;
      }
    } else if (is_alphanumeric(c)) {
      append(out, c);
      separated = false;
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "tool" : out;
}

std::string short_hash(std::string_view text) {
  // This is 32-bit FNV-1a. Unsigned arithmetic wraps by definition, and the result does not vary
  // between runs, which keeps generated names stable.
  uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", h);
  return buf;
}

std::string module_name(std::string_view group) {
  std::string name = replace_non_alphanumeric(lower_text(group), '-');
  size_t b = name.find_first_not_of('-');
  // Only separators were left, as for "!!!"; hashing the original text still tells such groups
  // apart.
  if (b == std::string::npos) return "group-" + short_hash(group);
  return name.substr(b, name.find_last_not_of('-') - b + 1);
}

std::string class_prefix(std::string_view group) { return identifier_start(to_pascal_case(group)); }

std::string resource_scheme(std::string_view group) { return lower_text(group); }

std::string env_prefix(std::string_view group) {
  // Upper-casing the whole text may lengthen it, so "straße" gives "STRASSE"; "3d" gives "_3D".
  return identifier_start(replace_non_alphanumeric(upper_text(group), '_'));
}

// An operation id wins when present, then a name that starts with a letter, then the method and
// path.
std::string tool_name(const ParsedApi& api) {
  // Other characters become "_" first, because to_snake_case would drop them and join the words:
  // "pets/list" gives "pets_list".
  if (api.operation_id) return to_snake_case(replace_non_alphanumeric(*api.operation_id, '_'));

  std::string mapped;
  Chars name = decode(api.name);
  for (UChar32 c : name) append(mapped, (is_alphanumeric(c) || c == ' ') ? c : '_');
  if (!name.empty() && is_letter(name.front())) {
    for (char& ch : mapped)
      if (ch == ' ') ch = '_';
    return to_snake_case(mapped);
  }

  std::string path;
  for (char ch : api.path) {
    if (ch == '/')
      path += '_';
    else if (ch != '{' && ch != '}')
      path += ch;
  }
  // For GET "/pets/{petId}/photos" the text is "_pets_petId_photos" here, loses its outer "_" and
  // ends as "get_pets_pet_id_photos".
  size_t b = path.find_first_not_of('_');
  path = b == std::string::npos ? "" : path.substr(b, path.find_last_not_of('_') - b + 1);
  std::string cleaned;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '_' && i + 1 < path.size() && path[i + 1] == '_') {
      cleaned += '_';
      ++i;
    } else {
      cleaned += path[i];
    }
  }
  return to_snake_case(lower_text(api.method) + "_" + cleaned);
}

// The first character after a separator is upper-cased and the others are lowered: "list_pets"
// gives "listPets".
std::string method_name(std::string_view tool) {
  std::string out;
  bool capitalise = false;
  for (UChar32 c : decode(tool)) {
    if (is_alphanumeric(c)) {
      append(out, capitalise ? upper_char(c) : lower_char(c));
      capitalise = false;
    } else {
      capitalise = true;
    }
  }
  if (out.empty()) return "handle";
  // A method called "constructor" would be the class's constructor.
  if (out == "constructor") return "constructorTool";
  return identifier_start(std::move(out));
}

namespace {

// Compatibility forms first ("²" -> "2", "ﬁ" -> "fi"), then every script in
// Latin letters, then the Latin letters without their marks. A
// transliterator is not safe to share between threads: one per thread.
icu::Transliterator* plain_latin() {
  // Built on a thread's first call. If ICU cannot create it, null is kept for that thread and
  // ascii_name goes on without transliteration, so non-ASCII characters are dropped.
  thread_local std::unique_ptr<icu::Transliterator> t = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(
        icu::Transliterator::createInstance("NFKC; Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  return t.get();
}

bool is_plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string ascii_name(std::string_view name) {
  bool ascii = true;
  for (char c : name) ascii = ascii && is_plain(c);
  // A name that is already plain is returned untouched, even with "_" doubled or at its ends.
  if (ascii && !name.empty()) return std::string(name);

  std::string spelled;
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  if (icu::Transliterator* t = plain_latin()) t->transliterate(s);
  s.toUTF8String(spelled);
  std::string out;
  // By now "café menü" reads "cafe menu", which gives "cafe_menu". Characters that are neither
  // plain nor a space are dropped, so "a.b" gives "ab".
  for (char c : spelled) {
    if (c == ' ' || c == '_') {
      // One "_" between words, none at either end.
      if (!out.empty() && out.back() != '_') out += '_';
    } else if (is_plain(c)) {
      out += c;
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "tool" : out;
}

}  // namespace quillory::generate_spec
