// The common case of reading and writing JSON, done in bulk: strings are
// copied as runs of plain bytes instead of one character at a time. Anything
// unusual is left to the library (the caller falls back), so values, texts
// and error messages stay the library's own.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json_util.h"
#include "common/text.h"

namespace quillory {

namespace {

// Bytes a string can hold as they are: not '"', '\\', a control character or
// the start of a multi-byte character.
struct PlainBytes {
  bool table[256];
  constexpr PlainBytes() : table() {
    for (int c = 0; c < 256; ++c) table[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  }
};
constexpr PlainBytes kPlain;

inline bool plain(char c) { return kPlain.table[static_cast<unsigned char>(c)]; }

// Reads into `json` (members sorted by the map) or into `ojson` (members in
// the text's order); a server's text has a lone surrogate escape mended, the
// page's and our own are strict.
template <class J, bool kMendSurrogates>
class Reader {
  static constexpr bool kOrdered = std::is_same_v<J, ojson>;

 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<J> document() {
    skip_ws();
    J out;
    if (!value(out, 0)) return std::nullopt;
    skip_ws();
    if (p_ != end_) return std::nullopt;
    return out;
  }

 private:
  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(const char* word, size_t n) {
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  bool value(J& out, size_t depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        return literal("true", 4) && (out = true, true);
      case 'f':
        return literal("false", 5) && (out = false, true);
      case 'n':
        return literal("null", 4) && (out = nullptr, true);
      default:
        return number(out);
    }
  }

  bool object(J& out, size_t depth) {
    if (depth > kMaxJsonDepth) return false;
    ++p_;
    out = J::object();
    auto& members = out.template get_ref<typename J::object_t&>();
    skip_ws();
    if (p_ != end_ && *p_ == '}') return ++p_, true;
    // The ordered tree's members gather here first: its own vector would copy
    // each member (names are const) whenever it grows.
    if (kOrdered && scratch_.size() <= depth) scratch_.resize(depth + 1);
    while (true) {
      skip_ws();
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_ws();
      J v;
      if (!value(v, depth)) return false;
      if constexpr (!kOrdered) {
        // A repeated member is the library's to settle (last one wins, or a watch refuses it).
        if (!members.emplace(std::move(key), std::move(v)).second) return false;
      } else {
        scratch_[depth].emplace_back(std::move(key), std::move(v));
      }
      if (auto more = after_item('}'); more != More::Yes) {
        if constexpr (kOrdered) {
          if (more == More::Closed && !moved_into(scratch_[depth], members)) return false;
          scratch_[depth].clear();
        }
        return more == More::Closed;
      }
    }
  }

  // The gathered members in their own order; false on a repeated name.
  template <class Members>
  bool moved_into(std::vector<std::pair<std::string, J>>& gathered, Members& members) {
    if (gathered.size() <= 8) {
      for (size_t i = 1; i < gathered.size(); ++i)
        for (size_t k = 0; k < i; ++k)
          if (gathered[i].first == gathered[k].first) return false;
    } else {
      names_.clear();
      for (const auto& m : gathered) names_.push_back(m.first);
      std::sort(names_.begin(), names_.end());
      if (std::adjacent_find(names_.begin(), names_.end()) != names_.end()) return false;
    }
    members.reserve(gathered.size());
    for (auto& [name, v] : gathered) members.emplace_back(std::move(name), std::move(v));
    return true;
  }

  bool array(J& out, size_t depth) {
    if (depth > kMaxJsonDepth) return false;
    ++p_;
    out = J::array();
    auto& items = out.template get_ref<typename J::array_t&>();
    skip_ws();
    if (p_ != end_ && *p_ == ']') return ++p_, true;
    while (true) {
      skip_ws();
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      if (auto more = after_item(']'); more != More::Yes) return more == More::Closed;
    }
  }

  enum class More { Yes, Closed, Fault };

  // After a member or an item: a comma for more, or the closing bracket.
  More after_item(char close) {
    skip_ws();
    if (p_ == end_) return More::Fault;
    if (*p_ == ',') return ++p_, More::Yes;
    if (*p_ == close) return ++p_, More::Closed;
    return More::Fault;
  }

  // Four hex digits after "\u".
  bool unit(uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int d = hex_value(p_[i]);
      if (d < 0) return false;
      out = out * 16 + static_cast<uint32_t>(d);
    }
    p_ += 4;
    return true;
  }

  static void append_utf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool escape(std::string& s) {
    if (p_ == end_) return false;
    char c = *p_++;
    switch (c) {
      case '"':
        s += '"';
        return true;
      case '\\':
        s += '\\';
        return true;
      case '/':
        s += '/';
        return true;
      case 'b':
        s += '\b';
        return true;
      case 'f':
        s += '\f';
        return true;
      case 'n':
        s += '\n';
        return true;
      case 'r':
        s += '\r';
        return true;
      case 't':
        s += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    uint32_t cp;
    if (!unit(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) {  // a low half alone
      if (!kMendSurrogates) return false;
      cp = kReplacement;
    } else if (cp >= 0xD800 && cp <= 0xDBFF) {
      const char* after_high = p_;
      uint32_t low;
      if (end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u' && (p_ += 2, unit(low)) && low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      } else {
        // A high half alone: what follows it is read on its own.
        if (!kMendSurrogates) return false;
        p_ = after_high;
        cp = kReplacement;
      }
    }
    append_utf8(s, cp);
    return true;
  }

  static constexpr uint32_t kReplacement = 0xFFFD;

  bool string(std::string& s) {
    ++p_;  // the opening quote
    while (true) {
      const char* run = p_;
      while (p_ != end_ && plain(*p_)) ++p_;
      s.append(run, static_cast<size_t>(p_ - run));
      if (p_ == end_) return false;
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') return ++p_, true;
      if (c == '\\') {
        ++p_;
        if (!escape(s)) return false;
        continue;
      }
      if (c < 0x20) return false;
      size_t n = utf8_sequence_length(std::string_view(p_, static_cast<size_t>(end_ - p_)), 0);
      if (n == 0) return false;
      s.append(p_, n);
      p_ += n;
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number(J& out) {
    const char* start = p_;
    bool negative = false, fraction = false;
    if (p_ != end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && digit(*p_)) ++p_;
    } else {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
      fraction = true;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
      fraction = true;
    }
    // The library's own types: unsigned for a plain integer, signed for a
    // negative one, floating point past their range or with a fraction.
    if (!fraction) {
      if (negative) {
        int64_t v;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) return out = v, true;
      } else {
        uint64_t v;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) return out = v, true;
      }
    }
    double d;
    auto r = std::from_chars(start, p_, d);
    // Out of range (either way) is the library's to settle.
    if (r.ec != std::errc() || r.ptr != p_) return false;
    out = d;
    return true;
  }

  const char* p_;
  const char* end_;
  std::vector<std::vector<std::pair<std::string, J>>> scratch_;  // by depth, reused
  std::vector<std::string_view> names_;                          // a large object's names, to find a repeat
};

template <class J>
class Writer {
 public:
  bool value(const J& j) {
    switch (j.type()) {
      case J::value_t::null:
        out_ += "null";
        return true;
      case J::value_t::boolean:
        out_ += j.template get<bool>() ? "true" : "false";
        return true;
      case J::value_t::number_integer:
        return integer(j.template get<int64_t>());
      case J::value_t::number_unsigned:
        return integer(j.template get<uint64_t>());
      case J::value_t::number_float:
        out_ += j.dump();
        return true;  // the library's shortest form
      case J::value_t::string:
        return string(j.template get_ref<const std::string&>());
      case J::value_t::array: {
        out_ += '[';
        bool first = true;
        for (const auto& item : j) {
          if (!first) out_ += ',';
          first = false;
          if (!value(item)) return false;
        }
        out_ += ']';
        return true;
      }
      case J::value_t::object: {
        out_ += '{';
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
          if (!first) out_ += ',';
          first = false;
          if (!string(it.key())) return false;
          out_ += ':';
          if (!value(it.value())) return false;
        }
        out_ += '}';
        return true;
      }
      default:
        return false;  // binary and the rest: the library's
    }
  }

  std::string take() { return std::move(out_); }

 private:
  template <class N>
  bool integer(N n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
    return true;
  }

  // The library's escapes: the short ones, other control characters as
  // lower-case \u00XX, everything else (DEL and non-ASCII included) as it is.
  bool string(const std::string& s) {
    out_ += '"';
    const char* p = s.data();
    const char* end = p + s.size();
    while (true) {
      const char* run = p;
      while (p != end && plain(*p)) ++p;
      out_.append(run, static_cast<size_t>(p - run));
      if (p == end) break;
      unsigned char c = static_cast<unsigned char>(*p);
      if (c >= 0x80) {
        size_t n = utf8_sequence_length(std::string_view(p, static_cast<size_t>(end - p)), 0);
        if (n == 0) return false;  // invalid UTF-8: the library's error or replacement
        out_.append(p, n);
        p += n;
        continue;
      }
      ++p;
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\t':
          out_ += "\\t";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\r':
          out_ += "\\r";
          break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out_.append(esc, 6);
        }
      }
    }
    out_ += '"';
    return true;
  }

  std::string out_;
};

}  // namespace

std::optional<json> read_plain_json(std::string_view text) { return Reader<json, false>(text).document(); }

std::optional<ojson> read_plain_ordered_json(std::string_view text) { return Reader<ojson, false>(text).document(); }

std::optional<ojson> read_plain_server_json(std::string_view text) { return Reader<ojson, true>(text).document(); }

std::optional<std::string> write_plain_json(const json& j) {
  Writer<json> w;
  if (!w.value(j)) return std::nullopt;
  return w.take();
}

std::optional<std::string> write_plain_json(const ojson& j) {
  Writer<ojson> w;
  if (!w.value(j)) return std::nullopt;
  return w.take();
}

}  // namespace quillory
