// Runs on the main thread (dispatch, main-thread handlers) and on one detached
// thread per task command.
#include "lib/dispatcher.h"

#include <exception>
#include <stdexcept>

#include "common/allocator.h"
#include "common/task_pool.h"

namespace quillory::lib {

namespace {

// How the JSON reader names the value it found: `integer `5``, `string "x"`, `map`.
std::string unexpected(const ojson& v) {
  // One line per JSON type reads as the table it is.
  // clang-format off
  switch (v.type()) {
    case ojson::value_t::null: return "null";
    case ojson::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case ojson::value_t::number_integer:
    case ojson::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case ojson::value_t::number_float: return "floating point `" + v.dump() + "`";
    // Plain dump() throws on invalid UTF-8, which a string can hold and a number cannot.
    case ojson::value_t::string: return "string " + dump_safe(v);
    case ojson::value_t::array: return "sequence";
    case ojson::value_t::object: return "map";
    default: return "bytes";
  }
  // clang-format on
}

// For a wrong JSON type; invalid_value is for an integer out of range. For a port, "5" gives:
// invalid type: string "5", expected u16. 70000 gives: invalid value: integer `70000`, expected
// u16.
std::string invalid_type(const ojson& v, std::string_view expected) {
  return "invalid type: " + unexpected(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const ojson& v, std::string_view expected) {
  return "invalid value: " + unexpected(v) + ", expected " + std::string(expected);
}

// Integers only (a float, even 5.0, is a type mismatch); range checked by hand
// because the library's get<uint16_t>() wraps -1 and truncates 70000.
Result<uint64_t> read_unsigned(const ojson& v, uint64_t max, std::string_view expected) {
  // Tested first because is_number_integer() is also true for unsigned values, and one above
  // INT64_MAX would turn negative if read as int64_t.
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > max) return Err(invalid_value(v, expected));
    return n;
  }
  if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    // The sign is tested before the cast: -1 would become 18446744073709551615, which passes when
    // max is UINT64_MAX, as for OptIndex.
    if (n < 0 || static_cast<uint64_t>(n) > max) return Err(invalid_value(v, expected));
    return static_cast<uint64_t>(n);
  }
  return Err(invalid_type(v, expected));
}

// A new optional type has to be added here, or Args::read refuses a call that leaves it out and
// passes its null on to read_value.
bool is_optional(ArgType t) {
  return t == ArgType::OptString || t == ArgType::OptMap || t == ArgType::OptJson || t == ArgType::OptIndex;
}

// Reads one present, non-null (for optional types) member.
Result<Args::Value> read_value(ArgType type, const ojson& v) {
  // Each case must store the variant alternative that the matching getter of Args takes out, or
  // that getter's std::get throws or its get_if finds nothing.
  switch (type) {
    case ArgType::String:
    case ArgType::OptString:
      if (!v.is_string()) return Err(invalid_type(v, "a string"));
      return Args::Value(v.get<std::string>());
    case ArgType::StringList: {
      if (!v.is_array()) return Err(invalid_type(v, "a sequence"));
      std::vector<std::string> out;
      for (const auto& item : v) {
        // The first bad item fails the whole list; the text describes the item, while the key
        // added by Args::read is the list's.
        if (!item.is_string()) return Err(invalid_type(item, "a string"));
        out.push_back(item.get<std::string>());
      }
      return Args::Value(std::move(out));
    }
    case ArgType::OptMap: {
      if (!v.is_object()) return Err(invalid_type(v, "a map"));
      std::map<std::string, std::string> out;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!it.value().is_string()) return Err(invalid_type(it.value(), "a string"));
        // The std::map sorts by key, so the page's member order is lost here, unlike with OptJson.
        out.emplace(it.key(), it.value().get<std::string>());
      }
      return Args::Value(std::move(out));
    }
    case ArgType::OptJson:
      return Args::Value(std::in_place_type<ojson>, v);
    case ArgType::GenerationConfig:
      // A struct reads from an object by name or from an array by position; its own reader checks the members.
      if (!v.is_object() && !v.is_array()) return Err(invalid_type(v, "struct GenerationConfig"));
      // Converted to json, the alternative config() asks for. Stored as it comes, the value would
      // be an ojson and config() would throw.
      return Args::Value(std::in_place_type<json>, v);
    case ArgType::Port: {
      auto n = read_unsigned(v, 65535, "u16");
      if (!n.ok()) return Err(n.error());
      // Lossless, as the value was checked against 65535; the cast also selects the uint16_t
      // alternative that port() reads.
      return Args::Value(static_cast<uint16_t>(n.value()));
    }
    case ArgType::OptIndex: {
      // With this maximum only the type and the sign can fail.
      auto n = read_unsigned(v, UINT64_MAX, "usize");
      if (!n.ok()) return Err(n.error());
      return Args::Value(n.value());
    }
  }
  return Err("unknown argument type");
}

// When a handler run by run_row causes this, the text comes back as the command's error reply.
// Being noreturn, it lets Args::find end without a return value.
[[noreturn]] void misuse(std::string_view key, const std::string& cmd) {
  throw std::logic_error("command " + cmd + " has no argument " + std::string(key) + " of that type");
}

// Reads the arguments and runs the handler; never throws, so every call is answered.
Result<ojson> run_row(const CommandRow& row, const std::string& cmd, const ojson& raw, bool bytes_payload) {
  try {
    // All arguments are checked before the handler starts, so a bad one cannot leave its work half
    // done.
    auto a = Args::read(cmd, row.args.view(), raw, bytes_payload);
    if (!a.ok()) return Err(a.error());
    return row.handler(a.value());
  } catch (const std::exception& e) {
    return Err(std::string(e.what()));
  }
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view cmd, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(reason);
}

Result<Args> Args::read(const std::string& cmd, std::span<const ArgSpec> row_args, const ojson& raw,
                        bool bytes_payload) {
  // Static so that the reference below stays valid; const, as task threads share it.
  static const ojson empty = ojson::object();
  const ojson& obj = raw.is_object() ? raw : empty;
  Args out;
  out.cmd_ = cmd;
  for (const ArgSpec& spec : row_args) {
    std::string key(spec.key);
    // Tested inside the loop, so a command that declares no arguments accepts a bytes payload;
    // otherwise the first declared key is named, even an optional one.
    if (bytes_payload)
      return Err(invalid_args_text(
          key, cmd, "command " + cmd + " expected a value for key " + key + " but the IPC call used a bytes payload"));
    auto it = obj.find(key);
    bool absent = it == obj.end();
    // Null counts as absent only for optional types. A required string sent as null goes on to
    // read_value and fails with "invalid type: null, expected a string".
    if (is_optional(spec.type) && (absent || it->is_null())) {
      // Recorded although empty, so find() can tell a declared argument that was not given from
      // one the row never declared.
      out.values_.emplace_back(spec, std::monostate{});
      continue;
    }
    if (absent) return Err(invalid_args_text(key, cmd, "command " + cmd + " missing required key " + key));
    auto v = read_value(spec.type, *it);
    if (!v.ok()) return Err(invalid_args_text(key, cmd, v.error()));
    out.values_.emplace_back(spec, std::move(v.value()));
  }
  return out;
}

// Key and type must both match: asking str() for an argument declared as OptString throws, even
// when the page sent a string.
const Args::Value& Args::find(std::string_view key, ArgType type) const {
  for (const auto& [spec, value] : values_)
    if (spec.key == key && spec.type == type) return value;
  misuse(key, cmd_);
}

// The reference points into this Args, which run_row destroys once the handler returns; a handler
// that needs the text for longer must copy it. The same holds for strings() and config().
const std::string& Args::str(std::string_view key) const { return std::get<std::string>(find(key, ArgType::String)); }

std::optional<std::string> Args::opt_str(std::string_view key) const {
  const Value& v = find(key, ArgType::OptString);
  // An argument not given holds monostate, for which get_if yields null.
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

const std::vector<std::string>& Args::strings(std::string_view key) const {
  return std::get<std::vector<std::string>>(find(key, ArgType::StringList));
}

std::optional<std::map<std::string, std::string>> Args::opt_map(std::string_view key) const {
  const Value& v = find(key, ArgType::OptMap);
  if (auto* m = std::get_if<std::map<std::string, std::string>>(&v)) return *m;
  return std::nullopt;
}

std::optional<ojson> Args::opt_json(std::string_view key) const {
  const Value& v = find(key, ArgType::OptJson);
  if (auto* j = std::get_if<ojson>(&v)) return *j;
  return std::nullopt;
}

uint16_t Args::port(std::string_view key) const { return std::get<uint16_t>(find(key, ArgType::Port)); }

std::optional<uint64_t> Args::opt_index(std::string_view key) const {
  const Value& v = find(key, ArgType::OptIndex);
  if (auto* n = std::get_if<uint64_t>(&v)) return *n;
  return std::nullopt;
}

const json& Args::config(std::string_view key) const { return std::get<json>(find(key, ArgType::GenerationConfig)); }

namespace {

// Returns a pointer into the table itself, or null; with duplicate names the first row wins.
const CommandRow* find_row(std::span<const CommandRow> table, const std::string& cmd) {
  for (const auto& r : table)
    if (r.name == cmd) return &r;
  return nullptr;
}

}  // namespace

// Unknown commands and Main rows are answered on the calling thread before this returns; a Task
// row is normally answered later from its own thread.
void dispatch_in(std::span<const CommandRow> table, const std::string& cmd, const ojson& args, bool bytes_payload,
                 const OrderedReply& reply) {
  const CommandRow* row = find_row(table, cmd);
  if (!row) {
    reply(Err("Command " + cmd + " not found"));
    return;
  }
  if (row->runs == Runs::Main) {
    reply(run_row(*row, cmd, args, bytes_payload));
    return;
  }
  // A task keeps its call until it answers, on a thread of its own: tasks block
  // for seconds to minutes, so none waits for another to finish.
  try {
    // The command name, arguments and reply are copied, because the caller's references may be
    // gone when the task runs. The row is held by pointer, so the table must outlive the task.
    TaskPool::shared().run([row, cmd, args, bytes_payload, reply]() {
      reply(run_row(*row, cmd, args, bytes_payload));
      // Comes after the reply, so the page's answer does not wait for it.
      release_spare_heap();
    });
  } catch (const std::exception& e) {
    // If the task cannot be started, the call is still answered, here on the calling thread.
    reply(Err("Failed to start task for command " + cmd + ": " + e.what()));
  }
}

// False for an unknown command too, which dispatch_in answers at once.
bool starts_task_in(std::span<const CommandRow> table, const std::string& cmd) {
  const CommandRow* row = find_row(table, cmd);
  return row && row->runs == Runs::Task;
}

bool starts_task(const std::string& cmd) { return starts_task_in(command_table(), cmd); }

void dispatch_ordered(const std::string& cmd, const ojson& args, bool bytes_payload, const OrderedReply& reply) {
  dispatch_in(command_table(), cmd, args, bytes_payload, reply);
}

// Wraps the plain reply in an ordered one and converts the result to json, so a caller that
// depends on field order has to use dispatch_ordered.
void dispatch(const std::string& cmd, const ojson& args, bool bytes_payload, Reply reply) {
  dispatch_ordered(cmd, args, bytes_payload, [reply = std::move(reply)](Result<ojson> r) {
    if (r.ok())
      reply(json(r.value()));
    else
      reply(Err(r.error()));
  });
}

// Keeps the order in which the json value lists its members; a field order lost earlier is not
// restored.
Result<ojson> to_ordered(Result<json> r) {
  if (!r.ok()) return Err(r.error());
  return ojson(r.value());
}

// Success without a value reaches the page as JSON null.
Result<ojson> null_or_error(const Result<void>& r) {
  if (!r.ok()) return Err(r.error());
  return ojson(nullptr);
}

}  // namespace quillory::lib
