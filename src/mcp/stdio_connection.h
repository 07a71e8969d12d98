// Stdio MCP connections: start a server with its environment and extended
// search path, carry requests to it one at a time per connection, list and
// close them. A send blocks only its own thread (the dispatcher runs it as a
// task) and holds its connection's exchange lock, never the registry's, so a
// stuck server holds up no other connection and no other command.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.h"
#include "common/json_util.h"
#include "common/locked.h"
#include "common/result.h"
#include "common/unique_fd.h"
#include "common/uuid.h"
#include "mcp/env_file.h"
#include "mcp/line_buffer.h"
#include "mcp/log_store.h"
#include "mcp/oauth_discovery.h"
#include "mcp/server_life.h"

namespace quillory::mcp {

struct McpConnectionInfo {
  std::string id;
  std::string name;
  std::string transport = "stdio";
  bool connected = true;
  std::optional<std::string> project_path;
  // The server's process and pipes: "connected" turns false once they have ended.
  std::shared_ptr<const ServerLife> life;

  ojson to_json() const;  // keys id, name, transport, connected, project_path (null when none)
};

// The live pipes of one server, shared by the registry and a running
// exchange: a disconnect during an exchange wakes it, and the pipes close
// when the last holder lets go. The child process itself is not kept: a
// waiter thread reaps it and tells `life`.
class StdioConnection {
 public:
  StdioConnection(UniqueFd in, UniqueFd out, uint32_t pid, std::shared_ptr<ServerLife> life);
  StdioConnection(const StdioConnection&) = delete;
  StdioConnection& operator=(const StdioConnection&) = delete;

  uint32_t pid() const { return pid_; }
  const std::shared_ptr<ServerLife>& life() const { return life_; }
  int in_fd() const { return in_.get(); }
  int out_fd() const { return out_.get(); }
  // Readable once the connection has been shut.
  int wake_fd() const { return wake_.get(); }
  // Held for the whole of one request's exchange, so answers are never taken by another.
  std::mutex& exchange_lock() { return exchange_; }
  // Held while writing one message; a notification takes only this one.
  std::mutex& write_lock() { return write_; }
  // Bytes read past the last complete line, kept for the next exchange (under the exchange lock).
  LineBuffer& pending() { return pending_; }

  // Ends a waiting exchange at once and refuses later ones.
  void shut();
  bool is_shut() const { return shut_.load(); }

 private:
  UniqueFd in_, out_, wake_;
  uint32_t pid_;
  std::shared_ptr<ServerLife> life_;
  std::mutex exchange_, write_;
  LineBuffer pending_;
  std::atomic<bool> shut_{false};
};

using McpConnectionMap = std::map<std::string, McpConnectionInfo>;
using StdioConnectionMap = std::map<std::string, std::shared_ptr<StdioConnection>>;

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
// runs from the write and covers every line passed over. A method beginning
// with "notifications/" is written without an id and answers null at once,
// without waiting for an exchange in progress on the connection.
// Failures because the server has gone say so: the texts of a broken pipe or
// an ended output are followed by "; " and process_exit_text() once the
// process is known to have exited, and an exchange with a server already
// reaped answers process_exit_text() alone.
Result<ojson> mcp_send_message(Locked<StdioConnectionMap>& stdio_connections, const StdioSendArgs& args,
                               std::chrono::milliseconds timeout = kResponseTimeout);

// Closes the pipes (an exchange in progress ends with an error first); an
// unknown id is not an error.
void mcp_disconnect(StdioRegistries reg, const std::string& connection_id);

ojson mcp_list_connections(Locked<McpConnectionMap>& mcp_connections);

// The request text for the log: values of "jwtToken", "token" and "apiKey"
// inside every "_meta" object, at any depth, replaced by a mask.
ojson mask_request_for_log(ojson request);

}  // namespace quillory::mcp
