/*
 * Reads a release feed, decides whether it offers something newer than the current version, and
 * replaces a program file with the downloaded package. Data passes from updater_settings to
 * check_for_update, which fetches the feed and hands the parsed document to read_feed; the
 * resulting offer then goes to download_and_install. No state is kept between calls, so the caller
 * carries the settings and the offer from one step to the next. Failures come back as Result
 * errors, while an empty optional means there is nothing newer. The install step works on a
 * temporary file and touches the target in its last stage, by rename.
 */
#include "shell/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/http_client.h"
#include "common/os_error.h"
#include "common/unique_fd.h"
#include "shell/updater_signature.h"

namespace quillory::shell {

namespace {

// A missing key and a value of another type both come back as an empty string, so callers need one
// empty() test to reject either.
std::string string_member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Pieces that are absent stay 0, so "v1.12" gives {1, 12, 0}. Digits are read up to the first
// other character, so "1.2.0-beta" gives {1, 2, 0} and compares equal to "1.2.0".
std::array<long, 3> version_numbers(std::string v) {
  if (!v.empty() && v[0] == 'v') v.erase(0, 1);
  std::array<long, 3> out{0, 0, 0};
  size_t start = 0;
  for (int i = 0; i < 3 && start <= v.size(); ++i) {
    size_t end = v.find('.', start);
    if (end == std::string::npos) end = v.size();
    long n = 0;
    // The bound on n stops the reading after at most nine significant digits, so the largest
    // result is 999999999 and a hostile or broken version text cannot overflow long.
    for (size_t k = start; k < end && v[k] >= '0' && v[k] <= '9' && n < 100000000; ++k) n = n * 10 + (v[k] - '0');
    out[i] = n;
    if (end == v.size()) break;
    start = end + 1;
  }
  return out;
}

// write may accept part of the data, so the view shrinks by the amount taken until nothing is
// left. An interrupted call is repeated; a return of 0 counts as failure, which keeps the loop
// from spinning.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

Result<std::string> read_whole(int fd) {
  std::string out;
  // The descriptor was just written through, so its offset stands at the end; without the rewind
  // the first read would report end of file.
  if (::lseek(fd, 0, SEEK_SET) < 0) return Err(os_error_text(errno));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(os_error_text(errno));
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// "/opt/app" gives "/opt", "/app" gives "/" and a bare "app" gives ".", so the result can always
// be opened or extended as a folder.
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Progress is reported in pieces of at least this size, so a large package
// does not flood the page with one event per network read.
constexpr std::uint64_t kProgressStep = std::uint64_t{64} * 1024;

}  // namespace

UpdaterSettings updater_settings(const json& component, const char* env_endpoint, const char* env_pubkey) {
  UpdaterSettings s;
  if (component.is_object()) {
    auto eps = component.find("endpoints");
    if (eps != component.end() && eps->is_array() && !eps->empty() && (*eps)[0].is_string())
      s.endpoint = (*eps)[0].get<std::string>();
    s.pubkey = string_member(component, "pubkey");
  }
  // Applied after the component settings so that the environment wins; an empty variable counts as
  // unset and leaves the configured value.
  if (env_endpoint && *env_endpoint) s.endpoint = env_endpoint;
  if (env_pubkey && *env_pubkey) s.pubkey = env_pubkey;
  return s;
}

int compare_versions(const std::string& a, const std::string& b) {
  auto x = version_numbers(a), y = version_numbers(b);
  for (int i = 0; i < 3; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

std::string feed_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

Result<std::optional<UpdateOffer>> read_feed(const json& feed, const std::string& current_version) {
  if (!feed.is_object()) return Err("The update feed is not a JSON object");
  std::string version = string_member(feed, "version");
  if (version.empty()) return Err("The update feed names no version");
  // Tested before the platform entry is looked at: a feed that is not newer gives "no update" even
  // when it has no package for this platform.
  if (compare_versions(version, current_version) <= 0) return std::optional<UpdateOffer>();
  UpdateOffer offer;
  offer.version = version.size() > 1 && version[0] == 'v' ? version.substr(1) : version;
  offer.current_version = current_version;
  offer.notes = string_member(feed, "notes");
  offer.date = string_member(feed, "pub_date");
  auto platforms = feed.find("platforms");
  const std::string key = feed_platform();
  // contains must come before the lookup, because operator[] on a const json object requires the
  // key to exist.
  if (platforms == feed.end() || !platforms->is_object() || !platforms->contains(key) || !(*platforms)[key].is_object())
    return Err("The update feed has no package for " + key);
  const json& entry = (*platforms)[key];
  offer.url = string_member(entry, "url");
  offer.signature = string_member(entry, "signature");
  if (!is_http_url(offer.url)) return Err("The update feed's package address for " + key + " is not an http(s) URL");
  if (offer.signature.empty()) return Err("The update feed carries no signature for " + key);
  return std::optional<UpdateOffer>(std::move(offer));
}

Result<std::optional<UpdateOffer>> check_for_update(const UpdaterSettings& settings,
                                                    const std::string& current_version) {
  if (settings.endpoint.empty()) return Err("No update feed is configured");
  HttpRequest req;
  req.url = settings.endpoint;
  req.headers = {{"Accept", "application/json"}};
  req.timeout = std::chrono::seconds(30);
  auto res = http_fetch(req);
  if (!res.ok()) return Err("Could not fetch the update feed: " + res.error());
  if (res->status < 200 || res->status >= 300)
    return Err("Could not fetch the update feed: status " + status_with_reason(res->status));
  auto doc = parse_outside_json(res->body);
  if (!doc.ok()) return Err("The update feed is not valid JSON: " + doc.error());
  return read_feed(doc.value(), current_version);
}

Result<void> download_and_install(const UpdateOffer& offer, const UpdaterSettings& settings, const std::string& target,
                                  const std::function<void(const DownloadEvent&)>& on_event) {
  // Nothing unverified is ever installed: without a key there is nothing to check against.
  if (settings.pubkey.empty())
    return Result<void>::err(
        "No public key is configured for the updater, so the update cannot be verified and is not installed");
  // Key and signature are parsed before the temporary file and the request, so a malformed one
  // fails without a download.
  auto key = parse_minisign_public_key(settings.pubkey);
  if (!key.ok()) return Result<void>::err(key.error());
  auto sig = parse_minisign_signature(offer.signature);
  if (!sig.ok()) return Result<void>::err(sig.error());

  // The new file lives beside the target, so the final rename stays on one file system.
  std::string name = target.substr(target.rfind('/') + 1);
  std::string tmpl = folder_of(target) + "/." + name + ".update-XXXXXX";
  // mkostemp replaces the XXXXXX in place, so it needs a writable, zero-terminated buffer; the
  // final name is read back from it afterwards.
  std::vector<char> path(tmpl.begin(), tmpl.end());
  path.push_back('\0');
  UniqueFd fd(::mkostemp(path.data(), O_CLOEXEC));
  if (!fd) return Result<void>::err("Cannot write beside " + target + ": " + os_error_text(errno));
  const std::string tmp(path.data());
  // Unlinks the temporary file on every return until keep is set. It holds a reference to tmp,
  // which is declared earlier and therefore outlives it.
  struct Remove {
    const std::string& p;
    bool keep = false;
    ~Remove() {
      if (!keep) ::unlink(p.c_str());
    }
  } remove_tmp{tmp};

  HttpRequest req;
  req.url = offer.url;
  req.headers = {{"Accept", "application/octet-stream"}};
  auto transfer = HttpTransfer::start(req);
  if (!transfer.ok()) return Result<void>::err("Download failed: " + transfer.error());
  // Computed afresh for each wait, so the timeout limits one silence and not the whole download; a
  // slow transfer that keeps sending can go on.
  auto deadline = [&] { return HttpClock::now() + settings.stall_timeout; };
  auto head = (*transfer)->wait_headers(deadline());
  if (!head.ok()) return Result<void>::err("Download failed: " + head.error());
  if (head->status < 200 || head->status >= 300)
    return Result<void>::err("Download request failed with status: " + status_with_reason(head->status));
  // Stays empty when the header is absent or is not a number, and the completeness check below is
  // then skipped.
  std::optional<std::uint64_t> length;
  if (auto cl = head->header("Content-Length")) {
    try {
      length = std::stoull(*cl);
    } catch (...) {
    }
  }
  on_event({DownloadEvent::Kind::Started, length, 0});
  std::uint64_t received = 0, unreported = 0;
  for (bool done = false; !done;) {
    HttpChunk chunk = (*transfer)->next_chunk(deadline());
    switch (chunk.status) {
      case ChunkStatus::End:
        done = true;
        break;
      case ChunkStatus::Timeout:
        return Result<void>::err("Download stalled: nothing arrived for " +
                                 std::to_string(settings.stall_timeout.count()) + " ms");
      case ChunkStatus::Cancelled:
      case ChunkStatus::Error:
        return Result<void>::err("Download failed: " + chunk.error);
      case ChunkStatus::Data:
        if (!write_all(fd.get(), chunk.data))
          return Result<void>::err("Cannot write the update beside " + target + ": " + os_error_text(errno));
        received += chunk.data.size();
        unreported += chunk.data.size();
        // With chunks of 40000 bytes the first is held back, and the second brings the sum to
        // 80000, past 65536, so one event reports 80000 and the count restarts at 0.
        if (unreported >= kProgressStep) {
          on_event({DownloadEvent::Kind::Progress, std::nullopt, unreported});
          unreported = 0;
        }
        break;
    }
  }
  if (length && received != *length)
    return Result<void>::err("Download incomplete: received " + std::to_string(received) + " of " +
                             std::to_string(*length) + " bytes");
  // Reports the remainder below the step, so the Progress lengths add up to the bytes received.
  if (unreported > 0) on_event({DownloadEvent::Kind::Progress, std::nullopt, unreported});
  // Finished marks the end of the transfer; verification and installation follow and can still
  // fail.
  on_event({DownloadEvent::Kind::Finished, std::nullopt, 0});

  // Reads the file back through the same descriptor, so the signature is checked against what was
  // stored and not against the chunks as they arrived.
  auto bytes = read_whole(fd.get());
  if (!bytes.ok()) return Result<void>::err("Cannot read the downloaded update: " + bytes.error());
  if (bytes->empty()) return Result<void>::err("The downloaded update is empty");
  auto verified = verify_minisign(bytes.value(), sig.value(), key.value());
  if (!verified.ok()) return verified;

  // The data is flushed before the rename, so a crash cannot leave the target's name on a file
  // whose contents never reached the disk. mkostemp creates the file without execute permission,
  // hence the mode change.
  if (::fsync(fd.get()) != 0 || ::fchmod(fd.get(), 0755) != 0)
    return Result<void>::err("Cannot prepare the update: " + os_error_text(errno));
  if (::rename(tmp.c_str(), target.c_str()) != 0)
    return Result<void>::err("Cannot replace " + target + ": " + os_error_text(errno));
  // The temporary name no longer exists after the rename, so there is nothing left to unlink.
  remove_tmp.keep = true;
  // Syncing the folder makes the rename itself durable. The result is ignored because the new file
  // is already in place.
  UniqueFd dir(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) (void)::fsync(dir.get());
  return {};
}

std::string running_program_path() {
  std::vector<char> buf(4096);
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  std::string path(buf.data(), static_cast<size_t>(n));
  // Linux appends this mark once the running file has been unlinked or renamed over, as an install
  // does. Cutting it off yields the path where the replacement now lies.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return path;
}

}  // namespace quillory::shell
