/*
 * Hands web addresses and folders to the desktop's xdg-open and turns failures into prefixed error
 * text. Both public openers check their argument first, one by scheme and one for an absolute
 * path, and only then reach the shared start_opener, so no child is spawned for a refused target.
 * Success means that the child started, not that anything opened.
 */
#include "lib/app_commands.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/process.h"
#include "lib/deep_link.h"

namespace quillory::lib {

namespace {

Result<void> start_opener(const std::string& target) {
  auto child = spawn({.program = "xdg-open", .args = {target}});
  if (!child.ok()) return Result<void>::err(child.error());
  reap_detached(std::move(child.value()));
  return {};
}

}  // namespace

bool is_openable_url(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    // Digits, "+", "-" and "." count only after the first character, so "-x:y" already fails at i
    // = 0.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
    // Folded to lower case so that "HTTPS:" matches "https" below.
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

Result<void> open_external_url(const std::string& url) {
  std::printf("🌐 Opening external URL: %s\n", with_masked_sign_in_values(url).c_str());
  std::fflush(stdout);
  if (!is_openable_url(url))
    return Result<void>::err("Failed to open URL: only http, https, mailto and tel URLs can be opened");
  auto r = start_opener(url);
  if (!r.ok()) return Result<void>::err("Failed to open URL: " + r.error());
  return {};
}

Result<void> open_in_finder(const std::string& path) {
  // The opener reads "-x" as an option: hand it only absolute paths, which
  // never begin with "-". A relative one has no meaning for our working folder.
  std::filesystem::path given(path);
  if (!given.is_absolute()) return Result<void>::err("Failed to open file manager: the path must be absolute: " + path);
  std::error_code ec;
  std::filesystem::path target = std::filesystem::weakly_canonical(given, ec);
  // The lexical form still removes "." and ".." without touching the disk, and an absolute path
  // stays absolute.
  if (ec) target = given.lexically_normal();
  auto r = start_opener(target.string());
  if (!r.ok()) return Result<void>::err("Failed to open file manager: " + r.error());
  return {};
}

}  // namespace quillory::lib
