// The program's command table: one row per command that has a handler.
//
// Row format:
//   {"name", args(arg::str("key"), ...), Runs::Main | Runs::Task, handler}
// - the name is matched byte for byte; a name without a row answers "Command {} not found";
// - args(...) lists the camelCase keys in the order they are read, with their types
//   (arg::str, opt_str, strings, opt_map, opt_json, port, opt_index, config); copy it
//   from kCommandSignatures in command_signatures.h, which a test compares with these rows;
// - Runs::Task runs the call (argument reading included) on a thread of its own;
// - the handler is `Result<ojson> (const Args&)`; a captureless lambda that unpacks the
//   arguments and calls the module function keeps the row one hop from the code.
#include "common/json_util.h"
#include "lib/app_commands.h"
#include "lib/browse.h"
#include "lib/dispatcher.h"
#include "lib/settings_file.h"
#include "lib/single_slot.h"
#include "lib/state.h"
#include "mcp/http_connection.h"
#include "mcp/http_proxy.h"
#include "mcp/log_store.h"
#include "mcp/oauth_discovery.h"
#include "mcp/stdio_connection.h"
#include "project/node_download.h"
#include "project/node_status.h"

namespace quillory::lib {

namespace {

template <class T>
Result<ojson> value_or_error(Result<T> r) {
  if (!r.ok()) return Err(r.error());
  return ojson(std::move(r.value()));
}

const CommandRow kRows[] = {
    {"get_home_dir", args(), Runs::Main, [](const Args&) { return value_or_error(get_home_dir()); }},
    {"browse_directory", args(arg::str("path")), Runs::Main,
     [](const Args& a) { return browse_directory(a.str("path")); }},
    {"validate_project", args(arg::str("path")), Runs::Main,
     [](const Args& a) { return Result<ojson>(validate_project(a.str("path"))); }},
    {"get_csp_mode", args(), Runs::Main, [](const Args&) { return value_or_error(get_csp_mode()); }},
    {"set_csp_mode", args(arg::str("mode")), Runs::Main,
     [](const Args& a) { return null_or_error(set_csp_mode(a.str("mode"))); }},
    {"open_in_finder", args(arg::str("path")), Runs::Main,
     [](const Args& a) { return null_or_error(open_in_finder(a.str("path"))); }},
    {"get_app_version", args(), Runs::Main, [](const Args&) { return Result<ojson>(ojson(kAppVersion)); }},
    {"is_desktop_app", args(), Runs::Main, [](const Args&) { return Result<ojson>(ojson(true)); }},
    {"get_oauth_redirect_uri", args(), Runs::Main,
     [](const Args&) { return Result<ojson>(ojson(kOAuthRedirectUri)); }},
    {"get_lumbra_port", args(), Runs::Main,
     [](const Args&) { return Result<ojson>(ojson(app_state().lumbra_port)); }},
    {"open_external_url", args(arg::str("url")), Runs::Main,
     [](const Args& a) { return null_or_error(open_external_url(a.str("url"))); }},
    {"start_mcp_server", args(arg::str("projectPath")), Runs::Main,
     [](const Args& a) { return value_or_error(start_mcp_server(app_state().mcp_process, a.str("projectPath"))); }},
    {"start_widget_server", args(arg::str("projectPath"), arg::port("port")), Runs::Main,
     [](const Args& a) {
       return value_or_error(start_widget_server(app_state().widget_process, a.str("projectPath"), a.port("port")));
     }},
    {"stop_servers", args(), Runs::Main,
     [](const Args&) {
       return Result<ojson>(ojson(stop_servers(app_state().mcp_process, app_state().widget_process)));
     }},
    // Stdio MCP connections, server logs, OAuth discovery (src/mcp).
    {"mcp_connect_stdio",
     args(arg::str("name"), arg::str("command"), arg::strings("args"), arg::opt_str("cwd"), arg::opt_map("env")),
     Runs::Main,
     [](const Args& a) {
       AppState& s = app_state();
       mcp::StdioConnectArgs c{a.str("name"), a.str("command"), a.strings("args"), a.opt_str("cwd"),
                               a.opt_map("env").value_or(mcp::EnvMap{})};
       AppHandle app = s.mcp_app_handle.lock()->value_or(nullptr);
       return value_or_error(mcp::mcp_connect_stdio({s.mcp_connections, s.stdio_connections}, c,
                                                    {s.mcp_logs, s.oauth_discoveries, app}));
     }},
    {"mcp_send_message",
     args(arg::str("connectionId"), arg::str("method"), arg::opt_json("params"), arg::opt_json("id")), Runs::Main,
     [](const Args& a) {
       return mcp::mcp_send_message(app_state().stdio_connections,
                                    {a.str("connectionId"), a.str("method"), a.opt_json("params"), a.opt_json("id")});
     }},
    {"mcp_disconnect", args(arg::str("connectionId")), Runs::Main,
     [](const Args& a) {
       AppState& s = app_state();
       mcp::mcp_disconnect({s.mcp_connections, s.stdio_connections}, a.str("connectionId"));
       return Result<ojson>(ojson(nullptr));
     }},
    {"mcp_list_connections", args(), Runs::Main,
     [](const Args&) { return Result<ojson>(mcp::mcp_list_connections(app_state().mcp_connections)); }},
    {"mcp_get_logs", args(arg::opt_index("sinceIndex")), Runs::Main,
     [](const Args& a) { return Result<ojson>(mcp::mcp_get_logs(*app_state().mcp_logs, a.opt_index("sinceIndex"))); }},
    {"mcp_clear_logs", args(), Runs::Main,
     [](const Args&) {
       mcp::mcp_clear_logs(*app_state().mcp_logs);
       return Result<ojson>(ojson(nullptr));
     }},
    {"get_oauth_discovery", args(arg::str("projectPath")), Runs::Main,
     [](const Args& a) {
       return Result<ojson>(mcp::get_oauth_discovery(*app_state().oauth_discoveries, a.str("projectPath")));
     }},
    {"get_all_oauth_discoveries", args(), Runs::Main,
     [](const Args&) { return Result<ojson>(mcp::get_all_oauth_discoveries(*app_state().oauth_discoveries)); }},
    // MCP over HTTP and the HTTP pass-through (src/mcp).
    {"mcp_connect_http", args(arg::str("url"), arg::opt_map("headers")), Runs::Task,
     [](const Args& a) {
       auto headers = a.opt_map("headers").value_or(std::map<std::string, std::string>{});
       return value_or_error(mcp::mcp_connect_http(http_state(), a.str("url"), headers));
     }},
    {"mcp_http_send",
     args(arg::str("connectionId"), arg::str("method"), arg::opt_json("params"), arg::opt_json("id")), Runs::Task,
     [](const Args& a) {
       return value_or_error(mcp::mcp_http_send(http_state(), a.str("connectionId"), a.str("method"),
                                                a.opt_json("params"), a.opt_json("id")));
     }},
    {"mcp_http_disconnect", args(arg::str("connectionId")), Runs::Task,
     [](const Args& a) {
       mcp::mcp_http_disconnect(http_state(), a.str("connectionId"));
       return Result<ojson>(ojson(nullptr));
     }},
    {"http_proxy", args(arg::str("url"), arg::str("method"), arg::opt_map("headers"), arg::opt_str("body")),
     Runs::Task,
     [](const Args& a) {
       return mcp::http_proxy(a.str("url"), a.str("method"), a.opt_map("headers"), a.opt_str("body"));
     }},
    // Node.js status and download (src/project).
    {"check_nodejs_installed", args(), Runs::Main,
     [](const Args&) { return Result<ojson>(project::check_nodejs_installed()); }},
    {"needs_nodejs_download", args(), Runs::Main,
     [](const Args&) { return Result<ojson>(ojson(project::needs_nodejs_download())); }},
    {"get_nodejs_setup_status", args(), Runs::Main,
     [](const Args&) { return Result<ojson>(project::get_nodejs_setup_status()); }},
    {"check_project_prerequisites", args(arg::str("path")), Runs::Main,
     [](const Args& a) { return Result<ojson>(project::check_project_prerequisites(a.str("path"))); }},
    {"download_nodejs", args(), Runs::Task,
     [](const Args&) {
       AppHandle app = app_state().mcp_app_handle.lock()->value_or(nullptr);
       return value_or_error(project::download_nodejs(app));
     }},
};

}  // namespace

std::span<const CommandRow> command_table() { return kRows; }

}  // namespace quillory::lib
