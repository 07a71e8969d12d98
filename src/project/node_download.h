// download_nodejs: our own Node.js for machines without a usable one. One
// fixed release is fetched from the distribution server, checked against the
// release's SHASUMS256.txt, unpacked into the cache folder with tar, and given
// tsx and typescript with its own npm. It is unpacked and set up in a hidden
// staging folder of the cache and put in place in one step when finished;
// one download runs at a time (a lock on the cache folder).
#pragma once

#include <string>
#include <string_view>

#include "common/app_handle.h"
#include "common/result.h"
#include "project/node_locator.h"

namespace quillory::project {

inline constexpr const char* kNodeRelease = "v20.11.0";
// The hidden folder of the cache in which a download is unpacked and set
// up; the locator passes over hidden entries.
inline constexpr const char* kNodeStagingPrefix = ".quillory-unpacking-";
inline constexpr const char* kDefaultNodeDistUrl = "https://nodejs.org";
// Where the distribution server lives, for test set-ups and mirrors.
inline constexpr const char* kNodeDistUrlVariable = "QUILLORY_NODE_DIST_URL";

struct NodeDownloadSettings {
  std::string base_url = kDefaultNodeDistUrl;  // no trailing "/dist"
  NodeEnv env;

  // QUILLORY_NODE_DIST_URL when set and not empty, else the real server.
  static NodeDownloadSettings from_environment();
};

// "node-v20.11.0-linux-x64", the folder the archive unpacks to and the
// installation's name in the cache.
std::string node_install_folder_name();
// "node-v20.11.0-linux-x64.tar.gz"
std::string node_archive_name();

void emit_nodejs_download_progress(const AppHandle& handle, std::string_view stage, std::string_view message,
                                   float progress);

// Blocks for the whole run; call it from a task thread. Answers
// "Node.js is already cached" or "Node.js downloaded and installed successfully".
Result<std::string> download_nodejs(const AppHandle& handle,
                                    const NodeDownloadSettings& settings = NodeDownloadSettings::from_environment());

// The digest listed for `file_name` in a SHASUMS256.txt text, lower case.
std::optional<std::string> shasum_entry(std::string_view shasums, std::string_view file_name);
std::string sha256_hex(std::string_view bytes);

}  // namespace quillory::project
