/*
 * Keeps one running instance per session bus by owning a D-Bus name. A start that finds the name
 * taken sends its arguments and working folder to the owner; if the owner is closing or silent, it
 * waits and claims again, and without a usable bus it simply runs. The owner serves such calls on
 * a thread of its own, trims what it was sent, focuses the window, emits an event and routes the
 * links. Atomics carry the closing state and the fact of having waited to the code that asks for
 * them later.
 */
#include "lib/single_instance.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/json_util.h"
#include "lib/deep_link.h"
#include "shell/shell.h"

namespace quillory::lib {

namespace {

// The arguments add up to the signature (ass). The hand-over call builds that shape and
// on_method_call unpacks it, so all three have to change together.
constexpr const char* kInterfaceXml =
    "<node>"
    "  <interface name='org.SingleInstance.DBus'>"
    "    <method name='ExecuteCallback'>"
    "      <arg name='argv' type='as' direction='in'/>"
    "      <arg name='cwd' type='s' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// With this flag a taken name is answered at once with kExists. Without it the bus would queue
// this process and could make it the owner later, after it had already handed over.
constexpr guint32 kDoNotQueue = 4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
constexpr guint32 kPrimaryOwner = 1, kExists = 3, kAlreadyOwner = 4;

// What the served object needs; lives as long as the process once granted.
struct Server {
  // Runs on the thread that serves the bus calls, after the caller has had its answer.
  SecondLaunchCallback callback;
};

// Read on the bus thread for each incoming call, while other threads may set it.
std::atomic<bool> g_refusing{false};
std::atomic<bool> g_started_after_wait{false};

// Decides what is routed, so it is exact: lower case and with both slashes.
bool starts_with_our_scheme(const std::string& arg) { return arg.starts_with("quillory://"); }

// Any spelling of our scheme may carry a code or a token in its query.
std::string loggable_arg(const std::string& arg) {
  // Wider than the routing test: "Quillory:open?code=1" is not routed, but it still goes through
  // without_query before it is logged. 9 is the length of "quillory:".
  return g_ascii_strncasecmp(arg.c_str(), "quillory:", 9) == 0 ? without_query(arg) : arg;
}

// For the log only: two entries a and b give ["a", "b"], none gives [], and quotes inside an entry
// are not escaped.
std::string list_text(const std::vector<std::string>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) out += (i ? ", \"" : "\"") + loggable_arg(args[i]) + "\"";
  return out + "]";
}

// An empty address means the session bus. The caller owns the returned reference; null means
// failure, with the error already freed.
GDBusConnection* connect_bus(const std::string& address) {
  GError* error = nullptr;
  std::string addr = address;
  if (addr.empty()) {
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!found) {
      if (error) g_error_free(error);
      return nullptr;
    }
    addr = found;
    g_free(found);
  }
  // A private connection: closing it (or the bus going away) must not end the program.
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      addr.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!conn) {
    if (error) g_error_free(error);
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(conn, FALSE);
  return conn;
}

// Every path answers the invocation exactly once, because answering consumes it. Nothing may use
// it, or data borrowed from it, afterwards.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
  if (std::strcmp(method, "ExecuteCallback") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "No such method");
    return;
  }
  // The bus checked the signature against the interface: (ass), valid UTF-8.
  const gchar** strv = nullptr;
  const gchar* cwd = nullptr;
  // "^a&s" allocates just the array; its strings, like `cwd`, still belong to `parameters`. That
  // is why they are copied before the answer is sent and why g_free, not g_strfreev, releases the
  // array.
  g_variant_get(parameters, "(^a&s&s)", &strv, &cwd);
  std::vector<std::string> argv;
  for (const gchar** p = strv; p && *p; ++p) argv.emplace_back(*p);
  std::string cwd_text = cwd ? cwd : "";
  g_free(strv);
  // This has to come before the normal answer: a launch that gets a success ends, whereas this
  // named error tells it to wait and keep its links.
  if (g_refusing.load()) {
    g_dbus_method_invocation_return_dbus_error(invocation, kClosingError, "the running instance is closing");
    log_line(std::cout, "🔁 Second launch refused: this instance is closing, the launch waits for it to end");
    return;
  }
  // Answer first: the caller must not wait for window work.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  auto* server = static_cast<Server*>(user_data);
  // An exception must not unwind into GLib's C frames, which called this function.
  try {
    server->callback(std::move(argv), std::move(cwd_text));
  } catch (const std::exception& e) {
    log_line(std::cerr, std::string("⚠️ Second launch handling failed: ") + e.what());
  }
}

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

// Parsed on first use and never freed, so the returned pointer stays valid for the whole run.
GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
  return node->interfaces[0];
}

// Entries are separated by NUL, so the text up to the first one is the program as it was started.
// An unreadable file gives an empty string, which own_argv replaces with a fallback.
std::string read_first_cmdline_entry() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return text.substr(0, text.find('\0'));
}

// A null `conn` means that no name is held, either because none was granted or because it was
// released.
struct HeldClaim {
  GDBusConnection* conn = nullptr;
  std::string name;
};

HeldClaim& held_claim() {
  static HeldClaim held;
  return held;
}

}  // namespace

// Gives up the name while the process is still alive, so that a restarted program can claim it
// without waiting for this one to end. It blocks for up to 5 s. The reply is not examined: the
// claim counts as gone afterwards, and a second call does nothing.
void release_single_instance() {
  HeldClaim& held = held_claim();
  if (!held.conn) return;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      held.conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", held.name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
  held.conn = nullptr;
}

// "a.b-c" gives "org.a_b_c.SingleInstance" and "/org/a_b_c/SingleInstance". Object path elements
// allow only letters, digits and underscores, so the dash has to go as well as the dot.
BusNames single_instance_bus_names(const std::string& identifier) {
  std::string id = identifier;
  for (char& c : id)
    if (c == '.' || c == '-') c = '_';
  return {"org." + id + ".SingleInstance", "/org/" + id + "/SingleInstance", "org.SingleInstance.DBus"};
}

// The object is registered before the name is requested, so a launch that sees the name owned also
// finds the object to call. On any result but Granted, everything made here is torn down again.
Claim claim_single_instance(const std::string& address, const BusNames& names, SecondLaunchCallback callback) {
  if (!g_dbus_is_name(names.name.c_str()) || !g_variant_is_object_path(names.path.c_str())) return Claim::Unavailable;
  GDBusConnection* conn = connect_bus(address);
  if (!conn) return Claim::Unavailable;

  // Calls are dispatched on a context of our own, served by its own thread,
  // so a busy main thread never holds up a second launch.
  GMainContext* ctx = g_main_context_new();
  auto* server = new Server{std::move(callback)};
  GError* error = nullptr;
  // GDBus remembers the context that is the thread's default at registration and dispatches calls
  // there. The push covers just that call, and the pop releases the context so that the serving
  // thread can take it over.
  g_main_context_push_thread_default(ctx);
  guint reg =
      g_dbus_connection_register_object(conn, names.path.c_str(), interface_info(), &kVTable, server, nullptr, &error);
  g_main_context_pop_thread_default(ctx);
  if (reg == 0) {
    if (error) g_error_free(error);
    g_object_unref(conn);
    g_main_context_unref(ctx);
    delete server;
    return Claim::Unavailable;
  }

  GVariant* reply =
      g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", names.name.c_str(), kDoNotQueue),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  // A failed call, a timeout or an unexpected code leaves this value, and the caller then runs as
  // an ordinary instance. Code 3 alone means Taken.
  Claim claim = Claim::Unavailable;
  if (reply) {
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    if (code == kPrimaryOwner || code == kAlreadyOwner)
      claim = Claim::Granted;
    else if (code == kExists)
      claim = Claim::Taken;
  } else if (error) {
    g_error_free(error);
  }

  if (claim != Claim::Granted) {
    // The losing side keeps no connection; a hand-over opens its own.
    g_dbus_connection_unregister_object(conn, reg);
    g_dbus_connection_close_sync(conn, nullptr, nullptr);
    g_object_unref(conn);
    // Drain the context so the registration lets go of `server` before it is freed.
    while (g_main_context_iteration(ctx, FALSE)) {
    }
    g_main_context_unref(ctx);
    delete server;
    return claim;
  }

  // Kept for the life of the process: the connection holds the name.
  held_claim() = {conn, names.name};
  // The loop is never told to quit, so the thread is detached. A call that arrives between the
  // grant and the start of the loop waits in the context and is not lost.
  std::thread([ctx] {
    g_main_context_push_thread_default(ctx);
    GMainLoop* loop = g_main_loop_new(ctx, FALSE);
    g_main_loop_run(loop);
  }).detach();
  return Claim::Granted;
}

// A call already past the check in on_method_call is still carried out; later ones are refused.
void refuse_second_launches(bool refuse) { g_refusing.store(refuse); }

// Sorts the result by what the launch should do next: stop, claim again at once, or wait for the
// name. Errors not named below stay Failed.
HandOver hand_over_to_running_instance(const std::string& address, const BusNames& names,
                                       const std::vector<std::string>& argv, const std::string& cwd,
                                       std::chrono::milliseconds timeout) {
  GDBusConnection* conn = connect_bus(address);
  if (!conn) return HandOver::Failed;
  // D-Bus strings must be UTF-8; anything else would abort inside GVariant.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& a : argv) g_variant_builder_add(&builder, "s", lossy_utf8(a).c_str());
  std::string cwd_text = lossy_utf8(cwd);
  GError* error = nullptr;
  // The builder and the variant made from it are consumed by the call, so neither is freed here.
  // NO_AUTO_START keeps the bus from starting a service for an unowned name; that case comes back
  // as an error and becomes NoOwner.
  GVariant* reply =
      g_dbus_connection_call_sync(conn, names.name.c_str(), names.path.c_str(), names.interface.c_str(),
                                  "ExecuteCallback", g_variant_new("(ass)", &builder, cwd_text.c_str()), nullptr,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeout.count()), nullptr, &error);
  HandOver outcome = reply ? HandOver::Delivered : HandOver::Failed;
  if (reply) g_variant_unref(reply);
  if (error) {
    // Null for errors raised locally, such as a timeout. The closing answer has no GLib error code
    // of its own, so it is recognised by its name.
    gchar* remote = g_dbus_error_get_remote_error(error);
    if (remote && std::strcmp(remote, kClosingError) == 0)
      outcome = HandOver::Closing;
    else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
      outcome = HandOver::NoOwner;
    // An owner that ends mid-call is answered for by the bus with NoReply; one
    // that hangs as it ends lets the call time out. Either may still hold the
    // name, so the launch waits for it rather than drop its links.
    else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
             g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
             g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) ||
             g_error_matches(error, G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE) ||
             g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED))
      outcome = HandOver::Unanswered;
    g_free(remote);
    g_error_free(error);
  }
  g_dbus_connection_close_sync(conn, nullptr, nullptr);
  g_object_unref(conn);
  return outcome;
}

// True means that claiming is worth a try, not that the name is surely free. The name is asked
// about before the deadline is tested, so even a deadline already past gets one query, and one
// slow query can overrun it by up to 5 s.
bool wait_until_name_is_free(const std::string& address, const BusNames& names,
                             std::chrono::steady_clock::time_point deadline) {
  GDBusConnection* conn = connect_bus(address);
  if (!conn) return true;  // no bus to ask: the claim that follows finds out
  bool free = false;
  while (!free) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", names.name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
      if (error) g_error_free(error);
      free = true;  // the claim that follows finds out
      break;
    }
    // "(b)" writes a gboolean, which is as wide as an int; a C++ bool here would be overrun.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    free = !owned;
    if (free || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  g_dbus_connection_close_sync(conn, nullptr, nullptr);
  g_object_unref(conn);
  return free;
}

// The program has to be entry 0, since the receiving side skips that entry when it looks for
// links.
std::vector<std::string> own_argv() {
  std::vector<std::string> argv;
  std::string program = read_first_cmdline_entry();
  if (program.empty()) program = g_get_prgname() ? g_get_prgname() : "quillory";
  argv.push_back(lossy_utf8(program));
  for (const auto& a : shell::launch_args()) argv.push_back(lossy_utf8(a));
  return argv;
}

std::string own_cwd() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE means that the buffer is too small, so it doubles from 4096; the last size tried is
    // 2097152. Any other error, such as a deleted folder, gives an empty string at once.
    if (errno != ERANGE || buf.size() > (1u << 20)) return "";
    buf.resize(buf.size() * 2);
  }
  std::string cwd = buf.data();
  // Replacing bad bytes would name a different folder, so an undecodable path is sent as empty
  // instead.
  return is_valid_utf8(cwd) ? cwd : "";
}

// Keeps the longest run of leading arguments within the bounds and drops the rest, even if a
// later, smaller one would fit. With a limit of 10 bytes, arguments of 4, 5 and 3 bytes keep the
// first two: 9 are used and 3 exceeds the 1 left.
TakenLaunch take_second_launch(std::vector<std::string> argv, std::string cwd, const SecondLaunchBound& bound) {
  TakenLaunch taken;
  size_t bytes = 0, links = 0, count = 0;
  for (; count < argv.size(); ++count) {
    const std::string& arg = argv[count];
    bool link = count > 0 && starts_with_our_scheme(arg);
    // `bytes` never exceeds bound.bytes, so the subtraction cannot wrap, whereas adding a huge
    // size to `bytes` could.
    if (count + 1 > bound.arguments || arg.size() > bound.bytes - bytes || (link && links + 1 > bound.links)) break;
    bytes += arg.size();
    links += link ? 1 : 0;
  }
  taken.dropped_args = argv.size() - count;
  argv.resize(count);
  taken.argv = std::move(argv);
  // The folder is taken whole or not at all, as a shortened path would point elsewhere.
  taken.dropped_cwd = cwd.size() > bound.cwd_bytes;
  taken.cwd = taken.dropped_cwd ? std::string() : std::move(cwd);
  return taken;
}

// Handles one launch on the owner's side, in a fixed order: trim, focus, event, links. The page
// thus has the event emitted before any link is routed.
void on_second_instance(const AppHandle& app, std::vector<std::string> given_argv, std::string given_cwd,
                        std::ostream& log, const SecondLaunchBound& bound) {
  log_line(log, "🔁 Single instance callback triggered");
  // Taken now because the vector is moved from on the next line.
  const size_t given = given_argv.size();
  TakenLaunch taken = take_second_launch(std::move(given_argv), std::move(given_cwd), bound);
  if (taken.dropped_args > 0 || taken.dropped_cwd) {
    std::string line = "⚠️ Second launch too large: " + std::to_string(taken.dropped_args) + " of " +
                       std::to_string(given) + " arguments dropped";
    if (taken.dropped_cwd) line += ", working folder dropped";
    line += " (taken: at most " + std::to_string(bound.arguments) + " arguments, " + std::to_string(bound.links) +
            " links and " + std::to_string(bound.bytes) + " bytes)";
    log_line(log, line);
  }
  const std::vector<std::string>& argv = taken.argv;
  const std::string& cwd = taken.cwd;
  log_line(log, "🔁 Args: " + list_text(argv));
  log_line(log, "🔁 CWD: " + cwd);

  // A missing window does not end the handling: the event and the links still go out.
  if (!app->has_window("main")) {
    log_line(log, "⚠️ Main window not found");
  } else {
    log_line(log, "🔁 Focusing main window");
    // Focus, show and unminimise, carried out on the main thread.
    app->focus_main_window();
  }

  std::time_t now = std::time(nullptr);
  ojson payload = ojson::object();
  payload["args"] = argv;
  payload["cwd"] = cwd;
  // time() answers -1 on failure, which is sent as 0.
  payload["timestamp"] = now > 0 ? static_cast<int64_t>(now) : int64_t{0};
  app->emit_ordered("second-instance", payload);
  log_line(log, "🔁 Second-instance event emitted successfully");

  // Entry 0 is the program. Arguments that are not links are logged and otherwise left to the
  // event.
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    log_line(log, "🔁 Processing argument: " + loggable_arg(arg));
    if (starts_with_our_scheme(arg)) {
      log_line(log, "🔗 Deep link detected: " + loggable_arg(arg));
      route_deep_link(app, arg, log);
    }
  }
}

std::vector<std::string> links_of_launch_after_wait(const std::vector<std::string>& args,
                                                    const SecondLaunchBound& bound) {
  std::vector<std::string> argv = {"quillory"};
  argv.insert(argv.end(), args.begin(), args.end());
  TakenLaunch taken = take_second_launch(std::move(argv), "", bound);
  std::vector<std::string> links;
  for (size_t i = 1; i < taken.argv.size(); ++i)
    if (starts_with_our_scheme(taken.argv[i])) links.push_back(std::move(taken.argv[i]));
  return links;
}

bool started_after_closing_instance() { return g_started_after_wait.load(); }

// Repeats until this process owns the name, runs without a bus, hands over or reaches the
// deadline. With a closing owner the path is Taken, Closing, wait, Granted, which gives
// RunAfterWait. If another launch wins the name during the wait, the next round hands over to that
// one.
Launch claim_or_hand_over(const std::string& address, const BusNames& names, const std::vector<std::string>& argv,
                          const std::string& cwd, const SecondLaunchCallback& callback,
                          std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds hand_over_timeout) {
  bool waited = false;
  for (;;) {
    Claim claim = claim_single_instance(address, names, callback);
    if (claim == Claim::Granted) return waited ? Launch::RunAfterWait : Launch::Run;
    if (claim == Claim::Unavailable) return Launch::Run;  // no usable bus: an ordinary instance
    HandOver outcome = hand_over_to_running_instance(address, names, argv, cwd, hand_over_timeout);
    if (outcome == HandOver::Delivered || outcome == HandOver::Failed) return Launch::HandedOver;
    // A closing instance would drop the links: this launch takes its place
    // once it has gone, and never hands them to a window that is going.
    if (outcome != HandOver::NoOwner && !waited)
      log_line(std::cout, outcome == HandOver::Closing
                              ? "🔁 The running instance is closing; waiting for it to end"
                              : "🔁 The running instance did not answer; waiting for it to end");
    // Also set after NoOwner, when the owner vanished between the claim and the call. The message
    // above is thus logged at most once.
    waited = true;
    // The deadline is a point in time, so further rounds share it rather than start a new wait.
    if (!wait_until_name_is_free(address, names, deadline)) return Launch::StillClosing;
  }
}

// False means that the arguments went to the running instance and this process should not open a
// window. The callback asks for the app handle when a launch arrives, not when the claim is made.
bool single_instance_check(const shell::AppConfig& config) {
  const BusNames names = single_instance_bus_names(config.identifier);
  Launch launch = claim_or_hand_over(
      "", names, own_argv(), own_cwd(),
      [](std::vector<std::string> argv, std::string cwd) {
        on_second_instance(shell::app_handle(), std::move(argv), std::move(cwd), std::cout);
      },
      std::chrono::steady_clock::now() + kClosingInstanceWait);
  if (launch == Launch::StillClosing) {
    log_line(std::cerr, std::string("⚠️ ") + kStillClosingText);
    std::fflush(nullptr);
    // _exit skips static destructors and does not flush stdio, hence the fflush before it.
    _exit(1);
  }
  // Stored before returning, so that setup_app can choose where to take the launch's links from.
  g_started_after_wait.store(launch == Launch::RunAfterWait);
  return launch != Launch::HandedOver;
}

}  // namespace quillory::lib
