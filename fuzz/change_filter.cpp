// The change filter looks at the text only: the folder a project sits in
// never changes the answer for a path inside it, and a relevant path always
// names a source file, a known config file or a .env file.
#include "file_watcher/change_filter.h"

#include "check.h"

using quillory::file_watcher::is_relevant_change;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string path(fuzz_text(data, size));
  bool relevant = is_relevant_change(path);
  if (!path.empty() && path.front() == '/') FUZZ_CHECK(is_relevant_change("/home/user/project" + path) == relevant);
  if (!relevant) return 0;

  std::string_view name = path;
  while (!name.empty()) {
    size_t slash = name.rfind('/');
    std::string_view part = name.substr(slash == std::string_view::npos ? 0 : slash + 1);
    if (!part.empty() && part != ".") {
      name = part;
      break;
    }
    name = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
  }
  std::string n = lower(name);
  bool source = false;
  for (const char* ext : {".ts", ".js", ".tsx", ".jsx", ".mjs", ".cjs"}) source = source || ends_with(n, ext);
  FUZZ_CHECK(source || n == "package.json" || n == "tsconfig.json" || n == "ferrowyn.config.json" ||
             name.starts_with(".env"));
  FUZZ_CHECK(n.find("node_modules") == std::string::npos && lower(path).find("node_modules") == std::string::npos);
  return 0;
}
