// Stdio MCP connections: start a server with its environment and extended
// search path, carry requests to it, list and close them. A send blocks only
// its own thread (the dispatcher runs it as a task) and holds no registry
// lock while it waits, so a stuck request holds up nothing else.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// One server's pipes. A reader thread of its own reads the server's output
// all the time: answers go to the request waiting for their id, requests
// from the server are answered at once, log notifications go to the log
// store, and nothing the server writes waits on us. Requests on one
// connection run side by side. Every write goes through one queue, so
// messages stay whole and a server that does not read its input holds up
// only the writer that waits for room.
class StdioConnection : public std::enable_shared_from_this<StdioConnection> {
 public:
  struct ReaderContext {
    SharedLogStore logs;                      // notifications/message entries; may be null
    std::optional<std::string> project_path;  // carried by those entries
    // Told once when the server's output ends or its process exits without a
    // disconnect, with the cause; on the reader thread.
    std::function<void(const std::string& cause)> on_lost;
  };

  StdioConnection(UniqueFd in, UniqueFd out, uint32_t pid, std::shared_ptr<ServerLife> life);
  ~StdioConnection();
  StdioConnection(const StdioConnection&) = delete;
  StdioConnection& operator=(const StdioConnection&) = delete;

  // Starts the reader; the connection lives at least as long as it runs.
  void start_reader(ReaderContext ctx);

  uint32_t pid() const { return pid_; }
  const std::shared_ptr<ServerLife>& life() const { return life_; }

  // Writes one request line and waits up to `timeout` for the written bytes,
  // then up to `timeout` again for the answer with this id.
  Result<ojson> exchange(const json& id, const std::string& method, const std::string& line,
                         std::chrono::milliseconds timeout);
  // Writes one message line and waits only until it has been handed over.
  Result<ojson> notify(const std::string& method, const std::string& line, std::chrono::milliseconds timeout);

  // Ends every waiting request at once, refuses later ones and closes the
  // server's input; with `end_server`, also starts the ending sequence
  // (SIGTERM, then SIGKILL) in the background.
  void shut(bool end_server = true);
  bool is_shut() const;
  // Wakes the reader, which looks again whether the process has exited.
  void wake_reader();
  // Requests waiting for their answer (for tests that must see one in flight).
  size_t waiting() const;

 private:
  struct Waiter;
  enum class Wrote { Done, Shut, TimedOut, Failed };

  void reader_loop(const ReaderContext& ctx);
  void handle_line(std::string_view raw, const ReaderContext& ctx);
  // A line longer than any message may be: its first bytes (for the log)
  // and last ones (for its id) are kept, the rest is dropped as it comes.
  struct LongLine {
    static constexpr size_t kTailBytes = 256;
    bool active = false;
    std::string head, tail;
    size_t total = 0;
    void start(std::string_view pending);
    void more(std::string_view bytes);
  };
  void take_lines(LineBuffer& buf, LongLine& long_line, const ReaderContext& ctx);
  void end_long_line(LongLine& l);
  void answer_server_request(const json& id, const std::string& method);
  // A line that does not read: fails the request whose id it names, else is
  // remembered as the last line read (wait_m_ not held).
  void unreadable_line(std::string_view text, std::string fault);
  // The fault of the last line read, when it did not read and came after `w` was registered (wait_m_ held).
  std::optional<std::string> unread_fault_for(const Waiter& w) const;
  // `cause` (the exit, "; ..." or empty) follows a remembered line's fault.
  void fail_all(const std::string& text, const std::string& cause);
  // Appends `bytes` to the output queue, writing at once what the pipe takes.
  // Returns the queue position after them, or nothing when the input is gone.
  std::optional<uint64_t> enqueue(const std::string& bytes);
  // Writes what the queue holds while the pipe takes it (the out lock held).
  void flush_queue_locked();
  Wrote wait_written(uint64_t end, std::chrono::steady_clock::time_point deadline, int& err);

  UniqueFd in_, out_, wake_;
  uint32_t pid_;
  std::shared_ptr<ServerLife> life_;

  // The output queue and its state.
  mutable std::mutex out_m_;
  std::condition_variable out_cv_;
  std::string queue_;
  uint64_t queued_total_ = 0, written_total_ = 0;
  int write_err_ = 0;
  bool closing_ = false;     // the input is to be closed
  bool polling_in_ = false;  // the reader is polling the input, so only it may close it

  // Requests waiting for their answer, oldest first.
  mutable std::mutex wait_m_;
  std::condition_variable wait_cv_;
  std::list<Waiter*> waiters_;
  bool shut_ = false;
  bool reader_done_ = false;  // the output has ended: later requests fail with ended_text_
  std::string ended_text_;
  uint64_t lines_read_ = 0;
  // The last line read, when it did not read: (its number, its fault).
  std::optional<std::pair<uint64_t, std::string>> last_unread_;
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

// Emitted through `app` when a server's process ends or its output closes
// without a disconnect: {"connectionId", "error"}. An HTTP connection whose
// legacy SSE stream ends by itself is told the same way.
inline constexpr const char* kConnectionLostEvent = "mcp-connection-lost";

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
  std::optional<ojson> params;  // the page's, written in its order
  std::optional<json> id;       // a fresh UUID string when absent or null
};

// The answer object of the server's reply to this request's id. `timeout`
// runs from the write and covers every line passed over; other requests on
// the connection go on meanwhile. A method beginning with "notifications/"
// is written without an id and answers null once written.
// Failures because the server has gone say so: the texts of a broken pipe or
// an ended output are followed by "; " and process_exit_text() once the
// process is known to have exited, and an exchange with a server already
// reaped answers process_exit_text() alone.
Result<ojson> mcp_send_message(Locked<StdioConnectionMap>& stdio_connections, const StdioSendArgs& args,
                               std::chrono::milliseconds timeout = kResponseTimeout);

// Ends the connection (exchanges in progress end with an error first), closes
// the server's input and ends the server: SIGTERM 2 s later if it is still
// running, SIGKILL 3 s after that. An unknown id is not an error.
void mcp_disconnect(StdioRegistries reg, const std::string& connection_id);

// At the program's exit: closes every server's input at once, waits up to
// `budget` minus a moment for them to exit, sends SIGTERM to the rest and
// SIGKILL to what is still left when the budget is spent. Returns how many
// servers were ended.
size_t end_all_stdio_servers(StdioRegistries reg, std::chrono::milliseconds budget = std::chrono::milliseconds(2000));

ojson mcp_list_connections(Locked<McpConnectionMap>& mcp_connections);

// The request text for the log: values of "jwtToken", "token" and "apiKey"
// inside every "_meta" object, at any depth, replaced by a mask.
ojson mask_request_for_log(ojson request);

}  // namespace quillory::mcp
