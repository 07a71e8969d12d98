// The command dispatcher: every page command that is not a shell component
// operation arrives here by name, on the main thread, in arrival order.
// Main-thread commands run inside dispatch(); task commands get a thread of
// their own, read their arguments there and answer when they finish.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json_util.h"
#include "common/result.h"

namespace quillory::lib {

// Settles the page's promise; may be called from any thread, exactly once.
using Reply = std::function<void(Result<json>)>;
// The same with records in their field order (the shell dumps it as it stands).
using OrderedReply = std::function<void(Result<ojson>)>;

// `args` is the page's argument object (a non-object counts as {}), members in the page's order so
// that a message it carries reaches its server as the page wrote it; `bytes_payload` is true when the
// page sent raw bytes instead of a JSON object (not possible through our relay today, keep the text).
void dispatch(const std::string& cmd, const ojson& args, bool bytes_payload, Reply reply);
void dispatch_ordered(const std::string& cmd, const ojson& args, bool bytes_payload, const OrderedReply& reply);

// ---- The command table's vocabulary ---------------------------------------

enum class ArgType {
  String,            // required JSON string
  OptString,         // JSON string; missing or null = not given
  StringList,        // required JSON array of strings
  OptMap,            // JSON object of string values; missing or null = not given
  OptJson,           // any JSON value, members in the page's order; missing or null = not given
  Port,              // required JSON integer 0..65535
  OptIndex,          // non-negative JSON integer; missing or null = not given
  GenerationConfig,  // required JSON value, handed on whole (its reader checks its members)
};

enum class Runs { Main, Task };

struct ArgSpec {
  std::string_view key;
  ArgType type;
  constexpr bool operator==(const ArgSpec&) const = default;
};

// A command's arguments in the order they are read (the first failing one decides the error).
struct ArgList {
  std::array<ArgSpec, 5> items{};
  std::size_t size = 0;
  constexpr std::span<const ArgSpec> view() const { return {items.data(), size}; }
  constexpr bool operator==(const ArgList& o) const {
    if (size != o.size) return false;
    for (std::size_t i = 0; i < size; ++i)
      if (!(items[i] == o.items[i])) return false;
    return true;
  }
};

template <class... Specs>
constexpr ArgList args(Specs... specs) {
  static_assert(sizeof...(Specs) <= 5, "widen ArgList::items");
  return ArgList{{ArgSpec(specs)...}, sizeof...(Specs)};
}

namespace arg {
constexpr ArgSpec str(std::string_view k) { return {k, ArgType::String}; }
constexpr ArgSpec opt_str(std::string_view k) { return {k, ArgType::OptString}; }
constexpr ArgSpec strings(std::string_view k) { return {k, ArgType::StringList}; }
constexpr ArgSpec opt_map(std::string_view k) { return {k, ArgType::OptMap}; }
constexpr ArgSpec opt_json(std::string_view k) { return {k, ArgType::OptJson}; }
constexpr ArgSpec port(std::string_view k) { return {k, ArgType::Port}; }
constexpr ArgSpec opt_index(std::string_view k) { return {k, ArgType::OptIndex}; }
constexpr ArgSpec config(std::string_view k) { return {k, ArgType::GenerationConfig}; }
}  // namespace arg

// The arguments of one call, read and checked against the row before the
// handler runs. Asking for a key the row does not declare, or with another
// type, is a programming fault and throws std::logic_error.
class Args {
 public:
  using Value = std::variant<std::monostate, std::string, std::vector<std::string>, std::map<std::string, std::string>,
                             json, ojson, uint16_t, uint64_t>;

  const std::string& str(std::string_view key) const;
  std::optional<std::string> opt_str(std::string_view key) const;
  const std::vector<std::string>& strings(std::string_view key) const;
  std::optional<std::map<std::string, std::string>> opt_map(std::string_view key) const;
  std::optional<ojson> opt_json(std::string_view key) const;
  uint16_t port(std::string_view key) const;
  std::optional<uint64_t> opt_index(std::string_view key) const;
  const json& config(std::string_view key) const;
  const std::string& command() const { return cmd_; }

  // Reads `row_args` from `raw` in order; the error is the full invalid-args text.
  static Result<Args> read(const std::string& cmd, std::span<const ArgSpec> row_args, const ojson& raw,
                           bool bytes_payload);

 private:
  const Value& find(std::string_view key, ArgType type) const;
  std::string cmd_;
  std::vector<std::pair<ArgSpec, Value>> values_;
};

using Handler = Result<ojson> (*)(const Args&);

// One row of the command table:
//   {"name", args(arg::str("projectPath"), arg::port("port")), Runs::Main, handler}
// The name is compared byte for byte; args() lists the camelCase keys in read
// order; Runs::Task gives the call a thread of its own. The handler gets the
// checked arguments and takes any managed state it needs itself (lib/state.h).
struct CommandRow {
  std::string_view name;
  ArgList args;
  Runs runs;
  Handler handler;
};

// The program's table (command_table.cpp).
std::span<const CommandRow> command_table();

// True when `cmd` is a task command: dispatching it only hands it to a thread.
bool starts_task(const std::string& cmd);
bool starts_task_in(std::span<const CommandRow> table, const std::string& cmd);

// Dispatch against a given table; the program uses command_table(), tests their own.
void dispatch_in(std::span<const CommandRow> table, const std::string& cmd, const ojson& args, bool bytes_payload,
                 const OrderedReply& reply);

// "invalid args `{key}` for command `{cmd}`: {reason}" — also for handlers whose
// argument needs a deeper check than its JSON type (a GenerationConfig's members).
std::string invalid_args_text(std::string_view key, std::string_view cmd, std::string_view reason);

// Handler helpers: plain results into the ordered reply form.
Result<ojson> to_ordered(Result<json> r);
Result<ojson> null_or_error(const Result<void>& r);

}  // namespace quillory::lib
