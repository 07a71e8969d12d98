// Stdio MCP connections: start a server with its environment and extended
// search path, carry one request at a time to it, list and close them.
// The commands run on the main thread; a send holds the stdio registry's
// lock for its whole exchange, so exchanges never overlap.
#pragma once

#include "common/uuid.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.h"
#include "common/json_util.h"
#include "common/locked.h"
#include "common/result.h"
#include "common/unique_fd.h"
#include "mcp/env_file.h"
#include "mcp/log_store.h"
#include "mcp/oauth_discovery.h"

namespace quillory::mcp {

struct McpConnectionInfo {
  std::string id;
  std::string name;
  std::string transport = "stdio";
  bool connected = true;
  std::optional<std::string> project_path;

  ojson to_json() const;  // keys id, name, transport, connected, project_path (null when none)
};

// The live pipes of one server. The child process itself is not kept: it is
// reaped by a waiter thread when it exits.
class StdioConnection {
 public:
  StdioConnection(UniqueFd in, UniqueFd out, uint32_t pid) : in_(std::move(in)), out_(std::move(out)), pid_(pid) {}
  StdioConnection(StdioConnection&&) = default;
  StdioConnection& operator=(StdioConnection&&) = default;

  uint32_t pid() const { return pid_; }
  int in_fd() const { return in_.get(); }
  int out_fd() const { return out_.get(); }
  // Bytes read past the last complete line, kept for the next exchange.
  std::string& pending() { return pending_; }
  void close() {
    in_.reset();
    out_.reset();
  }

 private:
  UniqueFd in_, out_;
  uint32_t pid_;
  std::string pending_;
};

using McpConnectionMap = std::map<std::string, McpConnectionInfo>;
using StdioConnectionMap = std::map<std::string, StdioConnection>;

// The parts of the managed state a connect touches.
struct StdioRegistries {
  Locked<McpConnectionMap>& mcp_connections;
  Locked<StdioConnectionMap>& stdio_connections;
};

struct StdioConnectArgs {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  EnvMap env;
};

struct ReaderShares {
  SharedLogStore logs;
  SharedDiscoveries discoveries;
  AppHandle app;  // copy of the MCP app handle; null before setup stored one
};

inline constexpr std::chrono::milliseconds kResponseTimeout{30000};

// The child's whole environment: ours, then `env`, then PATH = `search_path`.
std::vector<std::string> stdio_child_environment(const std::vector<std::string>& base, const EnvMap& env,
                                                 const std::string& search_path);

// `env` plus the keys of `cwd`/.env it does not already hold.
EnvMap stdio_server_env(const EnvMap& env, const std::optional<std::string>& cwd);

// Returns the new connection id.
Result<std::string> mcp_connect_stdio(StdioRegistries reg, const StdioConnectArgs& args, const ReaderShares& shares);

struct StdioSendArgs {
  std::string connection_id;
  std::string method;
  std::optional<json> params;
  std::optional<json> id;  // a fresh UUID string when absent or null
};

// The answer object of the server's reply to this request's id. `timeout`
// runs from the write and covers every line passed over.
Result<ojson> mcp_send_message(Locked<StdioConnectionMap>& stdio_connections, const StdioSendArgs& args,
                               std::chrono::milliseconds timeout = kResponseTimeout);

// Closes the pipes; an unknown id is not an error.
void mcp_disconnect(StdioRegistries reg, const std::string& connection_id);

ojson mcp_list_connections(Locked<McpConnectionMap>& mcp_connections);

// The request text for the log: values of "jwtToken", "token" and "apiKey"
// inside every "_meta" object, at any depth, replaced by a mask.
ojson mask_request_for_log(ojson request);

// A version-4 UUID, lower-case hyphenated.


}  // namespace quillory::mcp
