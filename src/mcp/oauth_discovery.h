// OAuth discovery records found in stdio servers' stderr: the marked JSON
// block and the announcement in a structured log record. Called from the
// stderr reader threads; the map lock is held only to store or copy, and the
// event is emitted after it is released.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_handle.h"
#include "common/json_util.h"
#include "common/locked.h"
#include "common/result.h"

namespace quillory::mcp {

struct WellKnownEndpoints {
  std::string authorization_server;
  std::string protected_resource;
};

struct OAuthDiscoveryInfo {
  std::string type;
  uint16_t port = 0;
  std::string resource_uri;
  std::vector<std::string> authorization_servers;
  std::vector<std::string> scopes_supported;
  WellKnownEndpoints well_known_endpoints;

  // The six keys in record order; nothing else.
  ojson to_json() const;
  bool operator==(const OAuthDiscoveryInfo&) const = default;
};

// Project folder (exactly as given at connect) -> newest record.
using DiscoveryMap = std::map<std::string, OAuthDiscoveryInfo>;
using SharedDiscoveries = std::shared_ptr<Locked<DiscoveryMap>>;

// What a reader hands over with each line.
struct DiscoverySink {
  SharedDiscoveries discoveries;
  std::optional<std::string> project_path;
  AppHandle app;  // may be null: records are then stored without an event
};

inline constexpr std::string_view kOAuthOpenMarker = "[FERROWYN_OAUTH]";
inline constexpr std::string_view kOAuthCloseMarker = "[/FERROWYN_OAUTH]";

// Strict reading: all six members required (both inside
// "wellKnownEndpoints"), none repeated, "port" an integer 0..65535; other
// members dropped.
Result<OAuthDiscoveryInfo> parse_discovery_json(std::string_view text);

// The text between the first opening marker and the first closing marker
// after it; nothing when the closing marker is missing.
std::optional<std::string_view> discovery_block_json(std::string_view line);

// True when a structured record's message announces a discovery server.
bool is_discovery_announcement(std::string_view message);

// The announced port: digits right after the first "localhost:", else the
// first "127.0.0.1:", else the first "on port " of the lowered message.
std::optional<uint16_t> announcement_port(std::string_view message);

// The record an announcement on `port` stands for.
OAuthDiscoveryInfo announced_discovery(uint16_t port);

// A trimmed stderr line holding the opening marker.
void handle_discovery_block(std::string_view trimmed_line, const DiscoverySink& sink);

// The message of a structured log record.
void handle_announcement(std::string_view message, const DiscoverySink& sink);

// Stores under the sink's project path (nothing without one) and emits
// "oauth-discovery" when the sink has an app handle.
void record_discovery(const OAuthDiscoveryInfo& info, const DiscoverySink& sink, const std::string& success_line);

// Posts "oauth-discovery" {"projectPath", "discovery"}; never waits.
Result<void> emit_oauth_discovery(const AppHandle& app, const std::string& project_path,
                                  const OAuthDiscoveryInfo& info);

// The commands' answers, written after the lock is released.
ojson get_oauth_discovery(Locked<DiscoveryMap>& map, const std::string& project_path);
ojson get_all_oauth_discoveries(Locked<DiscoveryMap>& map);

}  // namespace quillory::mcp
