/*
 * Installs a private Node.js into the cache folder. download_nodejs looks in the cache, takes the
 * lock and looks again, fetches the archive into memory, checks its digest, unpacks it in a
 * staging folder, adds the tools with the new npm and moves the result into place. Progress goes
 * out as events along the way, while errors come back only as the result. The order matters:
 * nothing reaches the disk before the digest matches, and the locator sees nothing before the
 * final move.
 */
#include "project/node_download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "common/atomic_file.h"
#include "common/file_lock.h"
#include "common/http_client.h"
#include "common/os_error.h"
#include "common/staging_folder.h"
#include "project/cli_events.h"

namespace quillory::project {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEvent = "nodejs-download-progress";

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Plain http only for a server on this machine; anything else must be https.
Result<void> check_server_url(const std::string& url) {
  // Scheme and host names ignore case, so the comparison uses a lower-case copy; the error below
  // still quotes the address as it was given.
  std::string u = lower(url);
  if (u.rfind("https://", 0) == 0) return {};
  if (u.rfind("http://", 0) == 0) {
    std::string rest = u.substr(7);
    for (const char* host : {"127.0.0.1", "localhost", "[::1]"}) {
      std::string h = host;
      if (rest.rfind(h, 0) == 0 && (rest.size() == h.size() || rest[h.size()] == ':' || rest[h.size()] == '/'))
        return {};
    }
  }
  return Result<void>::err("the distribution server address must be https: " + url);
}

std::string trim_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// The archive must be the one the release lists before any of it is unpacked
// and run.
Result<void> verify_archive(const std::string& release_url, const std::string& archive, const std::string& body) {
  // The checksum list is taken from the same release folder as the archive, so a mirror has to
  // serve both files.
  const std::string prefix = "Failed to verify download: ";
  HttpRequest req;
  req.url = release_url + "/SHASUMS256.txt";
  auto res = http_fetch(req);
  if (!res.ok()) return Result<void>::err(prefix + "could not fetch SHASUMS256.txt: " + res.error());
  if (res.value().status < 200 || res.value().status > 299)
    return Result<void>::err(prefix + "could not fetch SHASUMS256.txt: status " +
                             status_with_reason(res.value().status));
  auto expected = shasum_entry(res.value().body, archive);
  if (!expected) return Result<void>::err(prefix + "SHASUMS256.txt has no entry for " + archive);
  std::string actual = sha256_hex(body);
  // A plain comparison is enough because both sides are lower case: shasum_entry converts the
  // listed digest and sha256_hex writes only lower-case digits.
  if (actual != *expected)
    return Result<void>::err(prefix + "checksum mismatch for " + archive + " (expected " + *expected + ", got " +
                             actual + ")");
  return {};
}

// Runs the installation's own npm to install tsx and typescript globally
// (into the installation itself); answers the "complete" message.
std::string set_up_tools(const std::string& install, const NodeEnv& env) {
  const std::string bin = (fs::path(install) / "bin").string();
  std::error_code ec;
  // No failure in this function stops the download. Each one becomes a message for the final
  // event, and the installation is still put in place without the tools.
  if (!fs::exists(bin + "/node", ec) || !fs::exists(bin + "/npm", ec))
    return "Node.js installed, but couldn't install tsx";
  SpawnOptions npm;
  npm.program = bin + "/npm";
  npm.args = {"install", "-g", "tsx", "typescript"};
  npm.in = Stdio::Null;
  // The new node must come first on PATH, because npm is a node script and the machine may have no
  // other node to run it.
  npm.env = cached_tool_env(env, bin);
  auto run = run_capture(npm);
  if (!run.ok()) return "Node.js installed, but tsx setup failed: " + run.error();
  if (run.value().status != 0) return "Node.js installed, but tsx setup had issues: " + lossy_utf8(run.value().err);
  return "Node.js setup complete!";
}

}  // namespace

NodeDownloadSettings NodeDownloadSettings::from_environment() {
  NodeDownloadSettings s;
  s.env = NodeEnv::current();
  if (auto v = s.env.get(kNodeDistUrlVariable); v && !v->empty()) s.base_url = *v;
  return s;
}

// This name has to equal the top folder inside the archive, since download_nodejs looks for
// bin/node under it after unpacking. Changing kNodeRelease changes the folder, the archive and the
// address together.
std::string node_install_folder_name() { return std::string("node-") + kNodeRelease + "-linux-x64"; }
std::string node_archive_name() { return node_install_folder_name() + ".tar.gz"; }

// The result of sending the event is dropped, so a progress report that fails cannot fail the
// download.
void emit_nodejs_download_progress(const AppHandle& handle, std::string_view stage, std::string_view message,
                                   float progress) {
  (void)emit_progress(handle, kEvent, ProgressPayload{std::string(stage), progress, std::string(message)});
}

// Splits each line at its first run of blanks into digest and name. The name must match whole, and
// a matching line whose digest is not 64 characters long is passed over while the search goes on.
// The first line that fits wins.
std::optional<std::string> shasum_entry(std::string_view shasums, std::string_view file_name) {
  std::istringstream in{std::string(shasums)};
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves the '\r' of a CRLF ending on the line; it would become part of the name and
    // the entry would not match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t sp = line.find_first_of(" \t");
    if (sp == std::string::npos) continue;
    std::string digest = line.substr(0, sp);
    size_t name_at = line.find_first_not_of(" \t", sp);
    if (name_at == std::string::npos) continue;
    std::string name = line.substr(name_at);
    if (!name.empty() && name.front() == '*') name.erase(0, 1);  // binary-mode marker
    if (name == file_name && digest.size() == 64) return lower(digest);
  }
  return std::nullopt;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // Each byte gives two digits, high half first: 0xA7 becomes "a7". The 32 bytes of a SHA-256
    // digest make the 64 characters shasum_entry asks for.
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

Result<std::string> download_nodejs(const AppHandle& handle, const NodeDownloadSettings& settings) {
  using R = Result<std::string>;
  emit_nodejs_download_progress(handle, "init", "Preparing download...", 0);
  // This first look takes no lock, so a ready installation is answered without waiting for a
  // running download. A cached node of another release counts too, as long as it runs.
  if (check_cached_node(settings.env)) {
    emit_nodejs_download_progress(handle, "complete", "Node.js is already cached", 100);
    return std::string("Node.js is already cached");
  }

  const std::string archive = node_archive_name();
  const std::string release_url = trim_slash(settings.base_url) + "/dist/" + kNodeRelease;
  emit_nodejs_download_progress(handle, "download", "Downloading " + archive + "...", 5);

  auto cache = node_cache_dir(settings.env);
  if (!cache.ok()) return R::err(cache.error());
  const std::string cache_dir = cache.value();
  std::error_code ec;
  fs::create_directories(cache_dir, ec);
  if (ec) return R::err("Failed to create cache directory: " + os_error_text(ec.value()));
  // One download at a time: a second one waits here and then finds the
  // first one's installation.
  auto held = FileLock::acquire_folder(cache_dir);
  // The lock is not released by hand; `held` has to stay in scope until the installation is in
  // place.
  if (!held.ok()) return R::err("Failed to lock the cache directory: " + held.error());
  if (check_cached_node(settings.env)) {
    emit_nodejs_download_progress(handle, "complete", "Node.js is already cached", 100);
    return std::string("Node.js is already cached");
  }

  // The address is checked only after both looks in the cache, so a refused address matters only
  // when something has to be downloaded.
  if (auto ok = check_server_url(settings.base_url); !ok.ok())
    return R::err("Failed to download Node.js: " + ok.error());
  HttpRequest req;
  req.url = release_url + "/" + archive;
  auto started = HttpTransfer::start(req);
  if (!started.ok()) return R::err("Failed to download Node.js: " + started.error());
  // This refers into `started`, which must outlive every use of the transfer.
  auto& transfer = *started.value();
  auto head = transfer.wait_headers();
  if (!head.ok()) return R::err("Failed to download Node.js: " + head.error());
  long status = head.value().status;
  if (status < 200 || status > 299) return R::err("Download failed with status: " + status_with_reason(status));

  unsigned long long length = 0;
  if (auto cl = head.value().header("Content-Length")) {
    try {
      // stoull throws on text without a number and on overflow. The length only scales the
      // progress value, so an unreadable one falls back to 0, meaning unknown.
      length = std::stoull(*cl);
    } catch (...) {
      length = 0;
    }
  }
  emit_nodejs_download_progress(handle, "download", "Downloading Node.js...", 10);

  // The whole archive is kept in memory, so the bytes that are checked are the very bytes written
  // to the staging folder.
  auto body = transfer.read_rest();
  if (!body.ok()) return R::err("Failed to read download: " + body.error());
  // Maps the download onto the range from 10 to 60: a body as long as announced gives 1.0 * 50 +
  // 10 = 60, where the extract stage starts. With no known length it is a flat 50.
  float progress =
      length != 0 ? static_cast<float>(body.value().size()) / static_cast<float>(length) * 50.0f + 10.0f : 50.0f;
  emit_nodejs_download_progress(handle, "download", "Download complete, extracting...", progress);

  if (auto ok = verify_archive(release_url, archive, body.value()); !ok.ok()) return R::err(ok.error());

  emit_nodejs_download_progress(handle, "extract", "Extracting Node.js...", 60);
  // The archive is written and unpacked in a hidden staging folder, and the
  // installation takes its place in the cache only when whole: a killed run
  // leaves nothing the locator would take for an installation.
  auto staged = StagingFolder::create(cache_dir, kNodeStagingPrefix);
  if (!staged.ok()) return R::err("Failed to write archive: " + staged.error());
  StagingFolder& staging = staged.value();
  if (auto w = write_file_atomically((fs::path(staging.path()) / archive).string(), body.value(), 0644); !w.ok())
    return R::err("Failed to write archive: " + w.error());

  SpawnOptions tar;
  tar.program = "tar";
  tar.args = {"-xzf", archive};
  // tar works inside the staging folder, which is why the archive is passed by its bare name and
  // unpacks beside itself.
  tar.cwd = staging.path();
  tar.env = settings.env.vars;
  tar.in = Stdio::Null;
  auto untar = run_capture(tar);
  if (!untar.ok()) return R::err("Failed to extract archive: " + untar.error());
  if (untar.value().status != 0) return R::err("Failed to extract: " + lossy_utf8(untar.value().err));
  const std::string folder = node_install_folder_name();
  const std::string staged_install = (fs::path(staging.path()) / folder).string();
  // A zero status from tar does not prove the expected layout, so an archive with another top
  // folder is refused here, before the tools are set up.
  if (!fs::exists(fs::path(staged_install) / "bin" / "node", ec))
    return R::err("Failed to extract: the archive holds no " + folder + "/bin/node");

  // The tools are set up while the installation is still hidden: one killed
  // here is never taken for a finished installation, and the next download
  // sweeps it and starts again. npm links its tools by relative paths, so
  // they work from the installation's place in the cache as well.
  emit_nodejs_download_progress(handle, "setup", "Installing tsx...", 90);
  std::string outcome = set_up_tools(staged_install, settings.env);

  const std::string target = (fs::path(cache_dir) / folder).string();
  // An installation already there (one whose node did not run) is replaced in one step.
  if (auto placed = staging.replace_into_place(folder, target); !placed.ok())
    return R::err("Failed to install Node.js: " + placed.error());
  // The event carries the outcome of the tool setup while the returned text stays the same, so a
  // failed tsx setup shows only in the event.
  emit_nodejs_download_progress(handle, "complete", outcome, 100);
  return std::string("Node.js downloaded and installed successfully");
}

}  // namespace quillory::project
