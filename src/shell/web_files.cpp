/*
 * Serves files from a read-only table compiled into the program, decompressing an entry anew on
 * each web_file call. resolve_app_path turns a request path into a key in the form the table uses,
 * which web_file and content_type_for then take. Nothing here changes shared data.
 */
#include "shell/web_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

#include "shell/web_files_data.h"

namespace quillory::shell {
namespace {

using web_files_data::Entry;

// Binary search, so the table must stay sorted in byte order. lower_bound gives the first key not
// less than the wanted one, hence the equality test before it is returned.
const Entry* find(std::string_view key) {
  const Entry* begin = web_files_data::kEntries;
  const Entry* end = begin + web_files_data::kEntryCount;
  auto it =
      std::lower_bound(begin, end, key, [](const Entry& e, std::string_view k) { return std::string_view(e.key) < k; });
  if (it == end || std::string_view(it->key) != key) return nullptr;
  return it;
}

}  // namespace

bool has_web_file(std::string_view key) { return find(key) != nullptr; }

std::optional<std::string> web_file(std::string_view key) {
  const Entry* e = find(key);
  if (!e) return std::nullopt;
  std::string out(e->plain_size, '\0');
  // Holds the buffer's capacity going in and the bytes written coming out. A stream that is
  // damaged or of another length gives nothing, just as an unknown key does.
  size_t decoded = e->plain_size;
  if (BrotliDecoderDecompress(e->stored_size, e->data, &decoded, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != e->plain_size)
    return std::nullopt;
  return out;
}

std::vector<std::string> web_file_keys() {
  std::vector<std::string> keys;
  for (size_t i = 0; i < web_files_data::kEntryCount; ++i) keys.emplace_back(web_files_data::kEntries[i].key);
  return keys;
}

std::vector<std::string> script_hashes() {
  return {web_files_data::kScriptHashes, web_files_data::kScriptHashes + web_files_data::kScriptHashCount};
}

std::string resolve_app_path(std::string_view path) {
  size_t cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string p = path.empty() ? std::string("index.html") : std::string(path);
  // For "/docs?x=1" the tries are "/docs", "/docs.html" and "/docs/index.html". When none exists
  // the start page's key is returned, so a missing image also resolves to "/index.html".
  for (std::string candidate : {"/" + p, "/" + p + ".html", "/" + p + "/index.html"})
    if (has_web_file(candidate)) return candidate;
  return "/index.html";
}

std::string content_type_for(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".js", "application/javascript; charset=utf-8"},
      {".mjs", "application/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".map", "application/json"},
  };
  // The comparison is case-sensitive: a key ending in ".PNG" gets the generic type.
  for (auto& [ext, type] : types)
    if (key.ends_with(ext)) return std::string(type);
  return "application/octet-stream";
}

}  // namespace quillory::shell
