#include "mcp/server_life.h"

namespace quillory::mcp {

std::string process_exit_text(ChildExit how) {
  std::string why = how.code < 0   ? "exit status unknown"
                    : how.signaled ? "killed by signal " + std::to_string(how.code)
                                   : "exit status " + std::to_string(how.code);
  return "MCP server process exited (" + why + ")";
}

void ServerLife::process_ended(ChildExit how) {
  {
    std::lock_guard<std::mutex> g(m_);
    exit_text_ = process_exit_text(how);
  }
  cv_.notify_all();
}

void ServerLife::pipes_ended() {
  std::lock_guard<std::mutex> g(m_);
  pipes_ended_ = true;
}

bool ServerLife::alive() const {
  std::lock_guard<std::mutex> g(m_);
  return !pipes_ended_ && !exit_text_;
}

std::optional<std::string> ServerLife::exit_text() const {
  std::lock_guard<std::mutex> g(m_);
  return exit_text_;
}

std::optional<std::string> ServerLife::wait_exit_text(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> g(m_);
  cv_.wait_for(g, limit, [&] { return exit_text_.has_value(); });
  return exit_text_;
}

}  // namespace quillory::mcp
