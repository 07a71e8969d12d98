// The updater component's work: the release feed, the version order, the
// download with its progress, the signature check and the atomic install.
// Blocking; the page operations run it on threads of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/json_util.h"
#include "common/result.h"

namespace quillory::shell {

struct UpdaterSettings {
  std::string endpoint;  // the feed, "latest.json"
  std::string pubkey;    // minisign public key; empty: nothing is installed
  // A download that sends nothing for this long is given up.
  std::chrono::milliseconds stall_timeout{60000};
};

// The "updater" component settings; QUILLORY_UPDATER_ENDPOINT and
// QUILLORY_UPDATER_PUBKEY, when set and not empty, replace them (deployments
// and the program's own tests point the updater at their feed this way).
UpdaterSettings updater_settings(const json& component, const char* env_endpoint, const char* env_pubkey);

// Negative, zero or positive as a is older than, equal to or newer than b.
// One leading "v" is dropped, each dot piece reads its leading digits (none: 0),
// three pieces are compared and further ones ignored.
int compare_versions(const std::string& a, const std::string& b);

// The feed's platform key of this build, "linux-x86_64" on x86-64.
std::string feed_platform();

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string date;
  std::string url;        // the package
  std::string signature;  // minisign signature text, or that text in base64
};

// The feed's offer when it is newer than `current_version`, nullopt when not.
Result<std::optional<UpdateOffer>> check_for_update(const UpdaterSettings& settings,
                                                    const std::string& current_version);
// The same from a feed document already read.
Result<std::optional<UpdateOffer>> read_feed(const json& feed, const std::string& current_version);

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished } kind;
  std::optional<std::uint64_t> content_length;  // Started
  std::uint64_t chunk_length = 0;               // Progress
};

// Downloads the package into a new file beside `target`, checks its signature
// against the settings' key, then makes it executable and renames it over
// `target`. On any failure `target` is left as it was and the new file is removed.
Result<void> download_and_install(const UpdateOffer& offer, const UpdaterSettings& settings, const std::string& target,
                                  const std::function<void(const DownloadEvent&)>& on_event);

// The path of the running program, also after it has been replaced on disk.
std::string running_program_path();

}  // namespace quillory::shell
