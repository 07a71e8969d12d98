/*
 * Builds the colon-separated PATH for stdio servers from a snapshot of HOME, N_PREFIX and PATH.
 * from_environment takes the snapshot, the folder helpers look on disk for Node.js installs, and
 * build_stdio_search_path puts the results in order with the inherited PATH last. A lookup takes
 * the first match, so the order of the pushes decides which node runs. The disk checks take an
 * error as absence: a folder that cannot be read leaves its entry out and does not fail the build.
 */
#include "mcp/search_path.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "common/diag.h"
#include "common/json_util.h"

namespace quillory::mcp {

namespace fs = std::filesystem;

namespace {

// The error_code overload does not throw on a missing path or a permission error; both read as
// false.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Directory entries in listing order; nothing when the folder cannot be read.
std::vector<fs::path> list_dir(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    // A failure part-way ends the listing but keeps the entries read so far.
    if (ec) break;
    out.push_back(it->path());
  }
  return out;
}

std::string path_text(const fs::path& p) { return lossy_utf8(p.native()); }

// Strips every leading "v", splits at the dots and keeps the parts that are all digits and fit 32
// bits. A part that fails is left out, not set to 0, so later numbers move up: "v18.0.0-rc.1"
// gives {18, 0, 1}, because "0-rc" is dropped.
std::vector<uint32_t> version_numbers(const std::string& name) {
  size_t start = name.find_first_not_of('v');
  std::string rest = start == std::string::npos ? std::string() : name.substr(start);
  std::vector<uint32_t> out;
  size_t pos = 0;
  while (true) {
    size_t dot = rest.find('.', pos);
    std::string part = rest.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    bool digits = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      uint64_t v = 0;
      bool overflow = false;
      for (char c : part) {
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit: v is at most 4294967295 before a step, so ten times that plus
        // 9 still fits 64 bits, and the loop stops before it could wrap.
        if (v > 0xFFFFFFFFull) {
          overflow = true;
          break;
        }
      }
      if (!overflow) out.push_back(static_cast<uint32_t>(v));
    }
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  return out;
}

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::optional<std::string> version_dir_name(const fs::path& entry) {
  std::string name = lossy_utf8(entry.filename().native());
  // The name is tested first, so the disk is asked only about entries that begin with "v".
  if (name.empty() || name.front() != 'v' || !is_dir(entry)) return std::nullopt;
  return name;
}

bool compare_node_versions(const std::string& a, const std::string& b) {
  auto va = version_numbers(a), vb = version_numbers(b);
  for (size_t i = 0; i < 3; ++i) {
    // Missing numbers count as 0 and those past the third are ignored, so "v20" and "v20.0.0" tie.
    // A tie returns false both ways, which the sort needs from its comparison.
    uint32_t x = i < va.size() ? va[i] : 0, y = i < vb.size() ? vb[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::optional<std::string> newest_nvm_bin(const std::string& home) {
  fs::path root = fs::path(home + "/.nvm/versions/node");
  std::vector<std::pair<std::string, fs::path>> versions;
  for (const auto& entry : list_dir(root)) {
    if (auto name = version_dir_name(entry)) versions.emplace_back(*name, entry);
  }
  if (versions.empty()) return std::nullopt;
  std::stable_sort(versions.begin(), versions.end(),
                   [](const auto& x, const auto& y) { return compare_node_versions(x.first, y.first); });
  fs::path bin = versions.front().second / "bin";
  if (!path_exists(bin)) return std::nullopt;
  return path_text(bin);
}

std::vector<std::string> fnm_version_bins(const std::string& home) {
  std::vector<std::string> out;
  for (const auto& entry : list_dir(fs::path(home + "/.local/share/fnm/node-versions"))) {
    // A folder of any name counts here; unlike the nvm lookup there is no test for a leading "v".
    if (!is_dir(entry)) continue;
    fs::path bin = entry / "installation" / "bin";
    if (path_exists(bin)) out.push_back(path_text(bin));
  }
  return out;
}

std::optional<std::string> cached_node_bin(const std::string& home_dir) {
  for (const auto& entry : list_dir(fs::path(home_dir) / ".local" / "share" / "quillory" / "node")) {
    // A hidden folder is a download still being unpacked.
    if (entry.filename().string().rfind('.', 0) == 0) continue;
    // Tests for bin/node itself, so a folder without it is passed over and the search goes on to
    // the next.
    if (is_dir(entry) && path_exists(entry / "bin" / "node")) return path_text(entry / "bin");
  }
  return std::nullopt;
}

SearchPathInputs SearchPathInputs::from_environment() {
  SearchPathInputs in;
  auto home = env_value("HOME");
  in.home = home.value_or("");
  // An empty HOME is treated like an unset one: home_dir then comes from the account database,
  // while home stays empty.
  if (home && !home->empty()) {
    in.home_dir = *home;
  } else {
    struct passwd pw, *found = nullptr;
    char buf[4096];
    // getpwuid_r can return 0 with no entry found, so `found` is checked too. pw_dir points into
    // buf, so it is copied into the string before buf goes out of scope.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) in.home_dir = found->pw_dir;
  }
  in.n_prefix = env_value("N_PREFIX");
  in.path = env_value("PATH").value_or("");
  return in;
}

std::string build_stdio_search_path(const SearchPathInputs& in, bool print) {
  const std::string& h = in.home;
  std::vector<std::string> parts;
  // Goes in ahead of the system folders, so a cached node wins over /usr/bin/node. The version
  // managers' folders come after them and lose to a system node.
  if (auto cached = cached_node_bin(in.home_dir)) parts.push_back(*cached);
  parts.insert(parts.end(), {"/usr/local/bin", "/usr/bin", "/bin"});
  if (auto nvm = newest_nvm_bin(h)) {
    if (print) print_line("[MCP] Found nvm node at: " + *nvm);
    parts.push_back(*nvm);
  }
  parts.push_back(h + "/.local/share/fnm");
  for (auto& bin : fnm_version_bins(h)) parts.push_back(std::move(bin));
  parts.insert(parts.end(), {h + "/.volta/bin", h + "/.npm-global/bin", h + "/.local/bin", "/snap/bin",
                             "/home/linuxbrew/.linuxbrew/bin", h + "/.linuxbrew/bin"});
  // Placed before `h`/n/bin, so the prefix given in the environment wins over that folder.
  if (in.n_prefix) parts.push_back(*in.n_prefix + "/bin");
  parts.insert(parts.end(), {h + "/n/bin", h + "/.asdf/shims"});
  if (print) print_line("[MCP] Linux Node.js paths added");
  parts.push_back(in.path);
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += ':';
    joined += parts[i];
  }
  if (print) print_line("[MCP] Enhanced PATH: " + joined);
  return joined;
}

std::string stdio_search_path() { return build_stdio_search_path(SearchPathInputs::from_environment()); }

}  // namespace quillory::mcp
