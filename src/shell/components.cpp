// The shell component operations the page may call once the grants allow
// them. Granted operations this program has no use for answer that they are
// not supported. Main thread.
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "common/process.h"
#include "shell/internal.h"

namespace quillory::shell {

namespace {

// GLib allocates the encoded text, so it is copied into the returned string and then released with
// g_free.
std::string base64(const std::string& bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// Opens the canonical path that fs_scope_check returns, so links and ".." in the request are
// already resolved; only the error text uses the page's own spelling.
Result<ojson> read_file_op(const json& args) {
  if (!args.contains("path") || !args["path"].is_string()) return Err("missing path");
  auto scoped = fs_scope_check(args["path"].get<std::string>(), temp_dir());
  if (!scoped.ok()) return Err(scoped.error());
  std::ifstream in(scoped.value(), std::ios::binary);
  if (!in) return Err("failed to read file: " + args["path"].get<std::string>());
  std::ostringstream ss;
  // For an empty file this insertion sets failbit on `ss`, but str() still gives "", so the page
  // gets an empty string and not an error.
  ss << in.rdbuf();
  return ojson(base64(ss.str()));
}

// `key` names both the argument to read and the one reported missing. `allowed` runs before
// anything is started, and success is answered with null.
Result<ojson> string_arg_op(const json& args, const char* key, bool (*allowed)(const std::string&)) {
  if (!args.contains(key) || !args[key].is_string()) return Err(std::string("missing ") + key);
  std::string url = args[key].get<std::string>();
  if (!allowed(url)) return Err("Not allowed to open " + url);
  auto r = open_with_desktop(url);
  if (!r.ok()) return Err(r.error());
  return ojson(nullptr);
}

}  // namespace

Result<void> open_with_desktop(const std::string& target) {
  SpawnOptions o;
  o.program = "xdg-open";
  o.args = {target};
  o.in = Stdio::Null;
  auto child = spawn(o);
  if (!child.ok()) return Result<void>::err(child.error());
  // The child is handed over here, so success means that xdg-open was started, not that it managed
  // to open the target.
  reap_detached(std::move(child.value()));
  return {};
}

void run_component_op(const std::string& op, const json& args, CommandReply reply) {
  auto& s = state();
  // Ids count up from 1 for the life of the process. No listener is recorded here, which is why
  // unlisten can answer null without looking at its id.
  static int next_listener = 1;
  if (op == "event:listen") return reply(ojson(next_listener++));
  if (op == "event:unlisten" || op == "resources:close") return reply(ojson(nullptr));
  if (op == "opener:open_url") return reply(string_arg_op(args, "url", url_in_opener_scope));
  if (op == "shell:open") return reply(string_arg_op(args, "path", shell_open_allowed));
  if (op == "fs:read_file") return reply(read_file_op(args));
  if (op == "app:version") return reply(ojson(s.config.version));
  if (op == "app:name") return reply(ojson(s.config.product_name));
  if (op == "app:identifier") return reply(ojson(s.config.identifier));
  if (op == "deep-link:get_current") {
    auto links = launch_deep_links(launch_args(), "quillory");
    return reply(links.empty() ? ojson(nullptr) : ojson(links));
  }
  if (op == "window:set_focus") {
    if (s.window) gtk_window_present(GTK_WINDOW(s.window));
    return reply(ojson(nullptr));
  }
  if (op == "window:title") return reply(ojson(s.window ? gtk_window_get_title(GTK_WINDOW(s.window)) : ""));
  if (op == "window:is_maximized") return reply(ojson(s.window && gtk_window_is_maximized(GTK_WINDOW(s.window))));
  // Without a window this test fails and the call falls through to the "not supported" reply at
  // the end, unlike the title and maximized queries, which answer "" and false.
  if (op == "window:inner_size" && s.window) {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(s.window), &w, &h);
    return reply(ojson{{"width", w}, {"height", h}});
  }
  // The whole family is passed on by prefix, and `reply` moves with it, so it must not be used
  // here afterwards.
  if (op.rfind("updater:", 0) == 0) return run_updater_op(op, args, std::move(reply));
  if (op == "process:restart") return reply(Result<ojson>::err(restart_program()));
  if (op == "process:exit") {
    // _exit skips exit handlers, static destructors and the flushing of stdio buffers, so buffered
    // output would be lost without this call first. A missing "code" exits with 0.
    std::fflush(nullptr);
    _exit(args.value("code", 0));
  }
  reply(Result<ojson>::err("operation " + op + " is not supported"));
}

}  // namespace quillory::shell
