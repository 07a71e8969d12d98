#include "common/download_name.h"

#include <filesystem>
#include <system_error>

#include "common/json_util.h"
#include "common/text.h"

namespace quillory {

namespace {

constexpr std::string_view kFallbackName = "download";
// A longer tail after the last dot is part of the name, not an extension to keep.
constexpr std::size_t kMaxExtensionBytes = 32;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text cut to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view s, std::size_t bytes) {
  if (s.size() <= bytes) return s;
  while (bytes > 0 && is_continuation(s[bytes])) --bytes;
  return s.substr(0, bytes);
}

// Splits at the last dot that is not the first character.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string fit(std::string_view stem, std::string_view suffix) {
  std::string out(cut_utf8(stem, kMaxFileNameBytes - suffix.size()));
  out += suffix;
  return out;
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  std::string text = lossy_utf8(trim_ascii(suggested));
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool c1_control = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
      clean += '_';
    } else if (c1_control) {
      clean += '_';
      ++i;
    } else {
      clean += static_cast<char>(c);
    }
  }
  // Leading dots would hide the file or climb out of the folder; other blanks became "_" above.
  std::string_view name = trim_ascii(clean);
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.remove_prefix(1);
  if (name.empty()) return std::string(kFallbackName);
  auto [stem, ext] = split_extension(name);
  return fit(stem, ext);
}

std::string numbered_file_name(std::string_view name, int n) {
  auto [stem, ext] = split_extension(name);
  return fit(stem, " (" + std::to_string(n) + ")" + std::string(ext));
}

Result<std::string> free_file_path(const std::string& folder, std::string_view name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return Err("Download folder " + folder + " does not exist");
  constexpr int kMaxNumber = 9999;
  for (int n = 0; n <= kMaxNumber; ++n) {
    fs::path candidate = fs::path(folder) / (n == 0 ? std::string(name) : numbered_file_name(name, n));
    // symlink_status: a dangling link counts as taken, so nothing is written through it.
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate.string();
  }
  return Err("No free file name for " + std::string(name) + " in " + folder);
}

bool is_page_made_download(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme;
  for (char c : uri.substr(0, colon)) scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return scheme == "blob" || scheme == "data" || scheme == "app";
}

}  // namespace quillory
