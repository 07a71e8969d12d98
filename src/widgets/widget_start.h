// Starting a project's widget dev server: the port search, the search path
// the server runs with, and the spawn itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "common/json_util.h"
#include "common/result.h"
#include "widgets/widget_servers.h"

namespace quillory::widgets {

// Never taken as a later candidate of the port search; the preferred port itself is exempt.
inline constexpr uint16_t kReservedWidgetPorts[] = {3000, 3005, 5173, 8080, 8000};
bool is_reserved_widget_port(uint32_t port);

// True when a listener with address reuse could be opened (and closed again)
// on `address`:`port`.
bool can_listen(const char* address, uint16_t port);
// Both 127.0.0.1 and 0.0.0.0 free.
bool port_is_free(uint16_t port);

using PortProbe = std::function<bool(uint16_t)>;

// The first usable port of preferred..preferred+99, or nothing. `probe` stands
// in for the socket tests in unit tests.
std::optional<uint16_t> find_widget_port(uint16_t preferred, const std::set<uint16_t>& used,
                                         const PortProbe& probe = port_is_free);

struct WidgetPathInputs {
  std::string home;                     // $HOME, empty when unset
  std::string home_dir;                 // $HOME when set and not empty, else the account database's
  std::optional<std::string> n_prefix;  // $N_PREFIX when set
  std::string path;                     // $PATH, empty when unset
  static WidgetPathInputs from_environment();
};

// The PATH a widget dev server starts with; logs its lines.
std::string build_widget_search_path(const WidgetPathInputs& in);

// The whole start: an existing entry is returned unchanged; otherwise port
// search, spawn of "npm run dev -- --port P" in `widgets_path` and insertion.
Result<ojson> spawn_widget_server(WidgetRegistry& registry, const std::string& project_path,
                                  const std::string& widgets_path, uint16_t preferred_port);

}  // namespace quillory::widgets
