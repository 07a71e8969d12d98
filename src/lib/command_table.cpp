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
#include "file_watcher/watchers.h"
#include "generate_spec/pipeline.h"
#include "lib/app_commands.h"
#include "lib/browse.h"
#include "lib/dispatcher.h"
#include "lib/folder_files.h"
#include "lib/settings_file.h"
#include "lib/single_slot.h"
#include "lib/state.h"
#include "lib/storage_space.h"
#include "mcp/http_connection.h"
#include "mcp/http_proxy.h"
#include "mcp/log_store.h"
#include "mcp/oauth_discovery.h"
#include "mcp/stdio_connection.h"
#include "project/dependency_install.h"
#include "project/deploy_archive.h"
#include "project/diagnostics.h"
#include "project/launching.h"
#include "project/node_download.h"
#include "project/node_status.h"
#include "project/project_create.h"
#include "project/project_env.h"
#include "project/tool_detection.h"
#include "widgets/widget_servers.h"
#include "widgets/widget_start.h"

namespace quillory::lib {

namespace {

// Turns a typed result into the JSON result a handler must return; T has to be convertible to
// ojson. The error text passes through unchanged, and the value is moved out, which is fine
// because r is this function's own copy.
template <class T>
Result<ojson> value_or_error(Result<T> r) {
  if (!r.ok()) return Err(r.error());
  return ojson(std::move(r.value()));
}

// The keys a handler reads repeat those in its args(...), and the compiler does not tie the two
// together, so change both at once. A Runs::Main handler holds the window's thread until it
// returns; work that waits on a server, a download or an install belongs in a Runs::Task row.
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
       // The handler passes the locked slot itself, not the child inside it, so
       // start_widget_server decides when to take the lock and for how long.
       return value_or_error(start_widget_server(app_state().widget_process, a.str("projectPath"), a.port("port")));
     }},
    {"stop_servers", args(), Runs::Main,
     [](const Args&) {
       // Gets the two single slots only. Servers held in the widget_servers registry are not
       // passed here; the widgets_stop rows deal with those.
       return Result<ojson>(ojson(stop_servers(app_state().mcp_process, app_state().widget_process)));
     }},
    {"choose_skill_folder", args(), Runs::Task, [](const Args&) { return choose_skill_folder(); }},
    {"web_storage_space", args(), Runs::Main, [](const Args&) { return web_storage_space(); }},
    // Stdio MCP connections, server logs, OAuth discovery (src/mcp).
    {"mcp_connect_stdio",
     args(arg::str("name"), arg::str("command"), arg::strings("args"), arg::opt_str("cwd"), arg::opt_map("env")),
     Runs::Main,
     [](const Args& a) {
       AppState& s = app_state();
       // The fields are filled by position, so their order must follow the struct. A missing env
       // becomes an empty map, while a missing cwd is passed on as missing.
       mcp::StdioConnectArgs c{a.str("name"), a.str("command"), a.strings("args"), a.opt_str("cwd"),
                               a.opt_map("env").value_or(mcp::EnvMap{})};
       // Copies the handle out under the lock. The guard is a temporary that ends with this
       // statement, so the lock is not held during the connect call. An empty slot gives a null
       // handle.
       AppHandle app = s.mcp_app_handle.lock()->value_or(nullptr);
       // The logs and discoveries go in as shared pointers, because the stderr readers keep their
       // own references to them. The two connection maps stay owned by AppState.
       return value_or_error(mcp::mcp_connect_stdio({s.mcp_connections, s.stdio_connections}, c,
                                                    {s.mcp_logs, s.oauth_discoveries, app}));
     }},
    {"mcp_send_message",
     args(arg::str("connectionId"), arg::str("method"), arg::opt_json("params"), arg::opt_json("id")), Runs::Task,
     [](const Args& a) {
       // Needs only the map with the live pipes, not the descriptions. params and id get no
       // default here, so a call without an id, which JSON-RPC treats as a notification, can still
       // be told from one that has it.
       return mcp::mcp_send_message(app_state().stdio_connections,
                                    {a.str("connectionId"), a.str("method"), a.opt_json("params"), a.opt_json("id")});
     }},
    {"mcp_disconnect", args(arg::str("connectionId")), Runs::Main,
     [](const Args& a) {
       AppState& s = app_state();
       // Takes both maps, since a connection has its description in one and its live pipes in the
       // other.
       mcp::mcp_disconnect({s.mcp_connections, s.stdio_connections}, a.str("connectionId"));
       // Nothing from the disconnect call reaches the page: the answer is null whether or not the
       // id was known.
       return Result<ojson>(ojson(nullptr));
     }},
    {"mcp_list_connections", args(), Runs::Main,
     [](const Args&) { return Result<ojson>(mcp::mcp_list_connections(app_state().mcp_connections)); }},
    {"mcp_get_logs", args(arg::opt_index("sinceIndex")), Runs::Main,
     [](const Args& a) { return Result<ojson>(mcp::mcp_get_logs(*app_state().mcp_logs, a.opt_index("sinceIndex"))); }},
    {"mcp_clear_logs", args(), Runs::Main,
     [](const Args&) {
       // Passes the store behind the shared pointer and leaves the pointer alone, so the stderr
       // readers go on writing to the same store that mcp_get_logs reads.
       mcp::mcp_clear_logs(*app_state().mcp_logs);
       return Result<ojson>(ojson(nullptr));
     }},
    {"get_oauth_discovery", args(arg::str("projectPath")), Runs::Main,
     [](const Args& a) {
       // The pointer can be dereferenced without a check because AppState creates the map in its
       // member initializer.
       return Result<ojson>(mcp::get_oauth_discovery(*app_state().oauth_discoveries, a.str("projectPath")));
     }},
    {"get_all_oauth_discoveries", args(), Runs::Main,
     [](const Args&) { return Result<ojson>(mcp::get_all_oauth_discoveries(*app_state().oauth_discoveries)); }},
    // MCP over HTTP and the HTTP pass-through (src/mcp).
    {"mcp_connect_http", args(arg::str("url"), arg::opt_map("headers")), Runs::Task,
     [](const Args& a) {
       // Missing headers and an empty header map are the same thing from here on.
       auto headers = a.opt_map("headers").value_or(std::map<std::string, std::string>{});
       AppHandle app = app_state().mcp_app_handle.lock()->value_or(nullptr);
       // Captures the handle by value, so the callback stays valid after this handler has
       // returned, when a connection may still be lost. Without a handle there is nobody to tell
       // and it does nothing.
       auto lost = [app](const std::string& id, const std::string& cause) {
         // Both inner lists are pairs that start with a string, so json builds an object with the
         // keys "connectionId" and "error", not an array. The id lets the receiver tell which
         // connection was lost.
         if (app) app->emit(mcp::kConnectionLostEvent, json{{"connectionId", id}, {"error", cause}});
       };
       // HTTP connections live in http_state(), apart from the stdio maps in AppState. The log
       // store is the shared one, the same that mcp_get_logs reads and mcp_clear_logs clears.
       return value_or_error(
           mcp::mcp_connect_http(http_state(), a.str("url"), headers, {}, lost, app_state().mcp_logs));
     }},
    {"mcp_http_send",
     args(arg::str("connectionId"), arg::str("method"), arg::opt_json("params"), arg::opt_json("id")), Runs::Task,
     [](const Args& a) {
       // The id is looked up in http_state(), so it has to come from mcp_connect_http; ids from
       // mcp_connect_stdio belong to mcp_send_message.
       return value_or_error(mcp::mcp_http_send(http_state(), a.str("connectionId"), a.str("method"),
                                                a.opt_json("params"), a.opt_json("id")));
     }},
    {"mcp_http_disconnect", args(arg::str("connectionId")), Runs::Task,
     [](const Args& a) {
       // A task, unlike the stdio disconnect, so it can overlap an mcp_http_send for the same id
       // that runs on another thread.
       mcp::mcp_http_disconnect(http_state(), a.str("connectionId"));
       return Result<ojson>(ojson(nullptr));
     }},
    {"http_proxy", args(arg::str("url"), arg::str("method"), arg::opt_map("headers"), arg::opt_str("body")),
     Runs::Task,
     [](const Args& a) {
       // Missing headers or body are passed on as missing, with no empty default as in
       // mcp_connect_http. The result is already JSON and needs no wrapping.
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
       // This runs on the task's own thread, while the slot belongs to state shared with other
       // threads, so the handle is copied out under the lock before the long call starts.
       AppHandle app = app_state().mcp_app_handle.lock()->value_or(nullptr);
       return value_or_error(project::download_nodejs(app));
     }},
    // Project services: creation, installs, env files, diagnostics, tools, archive (src/project).
    {"open_in_terminal", args(arg::str("path")), Runs::Main,
     [](const Args& a) { return null_or_error(project::open_in_terminal(a.str("path"))); }},
    {"run_diagnostics", args(), Runs::Main, [](const Args&) { return Result<ojson>(project::run_diagnostics()); }},
    {"check_system_environment", args(), Runs::Main,
     [](const Args&) { return Result<ojson>(project::check_system_environment()); }},
    {"detect_installed_ides", args(), Runs::Main,
     [](const Args&) { return Result<ojson>(project::detect_installed_ides()); }},
    {"open_in_ide", args(arg::str("ide"), arg::str("projectPath")), Runs::Main,
     [](const Args& a) { return null_or_error(project::open_in_ide(a.str("ide"), a.str("projectPath"))); }},
    {"load_project_env", args(arg::str("projectPath")), Runs::Main,
     [](const Args& a) { return Result<ojson>(ojson(project::load_project_env(a.str("projectPath")))); }},
    {"scrape_env_vars", args(arg::str("projectPath")), Runs::Main,
     [](const Args& a) { return Result<ojson>(ojson(project::scrape_env_vars(a.str("projectPath")))); }},
    {"prepare_deployment_package", args(arg::str("projectPath")), Runs::Task,
     [](const Args& a) { return value_or_error(project::prepare_deployment_package(a.str("projectPath"))); }},
    {"remove_deployment_package", args(arg::str("archivePath")), Runs::Main,
     [](const Args& a) { return null_or_error(project::remove_deployment_package(a.str("archivePath"))); }},
    {"install_project_dependencies", args(arg::str("path")), Runs::Task,
     [](const Args& a) {
       AppHandle app = app_state().mcp_app_handle.lock()->value_or(nullptr);
       // This row reads "path", while the streaming install reads "projectPath"; the two commands
       // do not take the same arguments.
       return value_or_error(project::install_project_dependencies(app, a.str("path")));
     }},
    {"install_project_dependencies_streaming", args(arg::str("projectPath")), Runs::Task,
     [](const Args& a) {
       AppHandle app = app_state().mcp_app_handle.lock()->value_or(nullptr);
       // Returned as it is, because this function builds its own JSON answer, whereas the plain
       // install gives a typed value that value_or_error converts.
       return project::install_project_dependencies_streaming(app, a.str("projectPath"));
     }},
    {"create_zandor_project",
     args(arg::str("projectName"), arg::str("template"), arg::str("directory"), arg::opt_str("author"),
          arg::opt_str("description")),
     Runs::Task,
     [](const Args& a) {
       AppHandle app = app_state().mcp_app_handle.lock()->value_or(nullptr);
       // Filled by position: the first three fields are all strings and the last two both optional
       // strings, so a swapped pair would still compile. Keep the order of the struct.
       project::CreateProjectArgs c{a.str("projectName"), a.str("template"), a.str("directory"), a.opt_str("author"),
                                    a.opt_str("description")};
       return project::create_zandor_project(app, c);
     }},
    {"verify_zandor_project", args(arg::str("projectPath")), Runs::Task,
     [](const Args& a) {
       AppHandle app = app_state().mcp_app_handle.lock()->value_or(nullptr);
       // The handle may be null here, as in the other rows that copy it from its slot, so the
       // called function has to accept a null one.
       return project::verify_zandor_project(app, a.str("projectPath"));
     }},
    // Widget dev servers and project file watchers (src/widgets, src/file_watcher).
    {"widgets_start_server", args(arg::str("projectPath"), arg::str("widgetsPath"), arg::port("preferredPort")),
     Runs::Main,
     [](const Args& a) {
       // Servers started here go into the widget_servers registry, which can hold one per project,
       // and not into the single widget_process slot that start_widget_server uses.
       return widgets::spawn_widget_server(app_state().widget_servers, a.str("projectPath"), a.str("widgetsPath"),
                                           a.port("preferredPort"));
     }},
    {"widgets_stop_server", args(arg::str("projectPath")), Runs::Main,
     [](const Args& a) {
       // The registry is keyed by the path as sent, so stopping needs the same spelling as
       // starting: "/p/a" and "/p/a/" are two different keys.
       return null_or_error(widgets::widgets_stop_server(app_state().widget_servers, a.str("projectPath")));
     }},
    {"widgets_stop_all", args(), Runs::Main,
     [](const Args&) { return null_or_error(widgets::stop_all_widget_servers(app_state().widget_servers)); }},
    {"widgets_list_servers", args(), Runs::Main,
     [](const Args&) { return widgets::widgets_list_servers(app_state().widget_servers); }},
    {"start_file_watcher", args(arg::str("projectPath")), Runs::Main,
     [](const Args& a) {
       AppState& s = app_state();
       // Passes the handle's locked slot instead of a copy, so the lock is taken inside the
       // watcher code. The slot is watcher_app_handle, not the mcp_app_handle the other rows read.
       return null_or_error(
           file_watcher::start_file_watcher(s.file_watchers, s.watcher_app_handle, a.str("projectPath")));
     }},
    {"stop_file_watcher", args(arg::str("projectPath")), Runs::Main,
     [](const Args& a) {
       return null_or_error(file_watcher::stop_file_watcher(app_state().file_watchers, a.str("projectPath")));
     }},
    {"stop_all_file_watchers", args(), Runs::Main,
     [](const Args&) {
       auto r = file_watcher::stop_all_watchers(app_state().file_watchers);
       // Success is answered with null, whatever r holds; a failure keeps its error text.
       return r.ok() ? Result<ojson>(ojson(nullptr)) : Result<ojson>::err(r.error());
     }},
    {"is_watching_project", args(arg::str("projectPath")), Runs::Main,
     [](const Args& a) {
       return Result<ojson>(ojson(file_watcher::is_watching_project(app_state().file_watchers, a.str("projectPath"))));
     }},
    {"get_watched_projects", args(), Runs::Main,
     [](const Args&) { return Result<ojson>(ojson(file_watcher::get_watched_projects(app_state().file_watchers))); }},
    // Project generation from an API description (src/generate_spec).
    {"generate_from_spec", args(arg::config("config")), Runs::Task,
     [](const Args& a) -> Result<ojson> {
       // The args list only says that "config" is a configuration object; this step turns it into
       // the typed record and can still reject its contents.
       auto config = generate_spec::read_generation_config(a.config("config"));
       // Worded as an argument error, with the key and the command name, so a bad field reads like
       // any other invalid argument. The lambda spells out its return type because this return and
       // the last one have different types.
       if (!config.ok()) return Err(invalid_args_text("config", a.command(), config.error()));
       // Taken only after the configuration is accepted, so a rejected call never touches the
       // lock.
       AppHandle app = app_state().mcp_app_handle.lock()->value_or(nullptr);
       return generate_spec::generate_project_from_spec(app, config.value());
     }},
};

}  // namespace

// The span points into a static array, so callers may keep it for the whole run. Its length comes
// from the array itself: a new row needs no count here, unlike the fixed size of
// kCommandSignatures.
std::span<const CommandRow> command_table() { return kRows; }

}  // namespace quillory::lib
