// Every command of the program with its arguments in read order and where it
// runs. command_table.cpp holds the rows that have handlers; a new row copies
// its name, args(...) and Runs from here, and a test checks the two agree.
#pragma once

#include <array>

#include "lib/dispatcher.h"

namespace quillory::lib {

struct CommandSignature {
  std::string_view name;
  ArgList args;
  Runs runs;
};

inline constexpr std::array<CommandSignature, 56> kCommandSignatures = {{
    // Application core
    {"get_home_dir", args(), Runs::Main},
    {"browse_directory", args(arg::str("path")), Runs::Main},
    {"validate_project", args(arg::str("path")), Runs::Main},
    {"get_csp_mode", args(), Runs::Main},
    {"set_csp_mode", args(arg::str("mode")), Runs::Main},
    {"open_in_finder", args(arg::str("path")), Runs::Main},
    {"get_app_version", args(), Runs::Main},
    {"is_desktop_app", args(), Runs::Main},
    {"get_oauth_redirect_uri", args(), Runs::Main},
    {"get_lumbra_port", args(), Runs::Main},
    {"open_external_url", args(arg::str("url")), Runs::Main},
    {"start_mcp_server", args(arg::str("projectPath")), Runs::Main},
    {"start_widget_server", args(arg::str("projectPath"), arg::port("port")), Runs::Main},
    {"stop_servers", args(), Runs::Main},
    // A task: it waits for the user's choice in a native dialog, then reads the folder.
    {"choose_skill_folder", args(), Runs::Task},
    // The page asks after its writes whether the web view could put them on disk.
    {"web_storage_space", args(), Runs::Main},
    // MCP client
    {"mcp_connect_stdio",
     args(arg::str("name"), arg::str("command"), arg::strings("args"), arg::opt_str("cwd"), arg::opt_map("env")),
     Runs::Main},
    // A task: it waits on its server, and must not hold the window's thread meanwhile.
    {"mcp_send_message",
     args(arg::str("connectionId"), arg::str("method"), arg::opt_json("params"), arg::opt_json("id")), Runs::Task},
    {"mcp_disconnect", args(arg::str("connectionId")), Runs::Main},
    {"mcp_list_connections", args(), Runs::Main},
    {"mcp_get_logs", args(arg::opt_index("sinceIndex")), Runs::Main},
    {"mcp_clear_logs", args(), Runs::Main},
    {"get_oauth_discovery", args(arg::str("projectPath")), Runs::Main},
    {"get_all_oauth_discoveries", args(), Runs::Main},
    {"mcp_connect_http", args(arg::str("url"), arg::opt_map("headers")), Runs::Task},
    {"mcp_http_send", args(arg::str("connectionId"), arg::str("method"), arg::opt_json("params"), arg::opt_json("id")),
     Runs::Task},
    {"mcp_http_disconnect", args(arg::str("connectionId")), Runs::Task},
    {"http_proxy", args(arg::str("url"), arg::str("method"), arg::opt_map("headers"), arg::opt_str("body")),
     Runs::Task},
    // Project and Node.js environment
    {"open_in_terminal", args(arg::str("path")), Runs::Main},
    {"check_nodejs_installed", args(), Runs::Main},
    {"needs_nodejs_download", args(), Runs::Main},
    {"get_nodejs_setup_status", args(), Runs::Main},
    {"check_project_prerequisites", args(arg::str("path")), Runs::Main},
    {"run_diagnostics", args(), Runs::Main},
    {"check_system_environment", args(), Runs::Main},
    {"detect_installed_ides", args(), Runs::Main},
    {"open_in_ide", args(arg::str("ide"), arg::str("projectPath")), Runs::Main},
    {"load_project_env", args(arg::str("projectPath")), Runs::Main},
    {"scrape_env_vars", args(arg::str("projectPath")), Runs::Main},
    {"prepare_deployment_package", args(arg::str("projectPath")), Runs::Task},
    {"remove_deployment_package", args(arg::str("archivePath")), Runs::Main},
    {"download_nodejs", args(), Runs::Task},
    {"install_project_dependencies", args(arg::str("path")), Runs::Task},
    {"install_project_dependencies_streaming", args(arg::str("projectPath")), Runs::Task},
    {"create_zandor_project",
     args(arg::str("projectName"), arg::str("template"), arg::str("directory"), arg::opt_str("author"),
          arg::opt_str("description")),
     Runs::Task},
    {"verify_zandor_project", args(arg::str("projectPath")), Runs::Task},
    // Dev servers and file watching
    {"widgets_start_server", args(arg::str("projectPath"), arg::str("widgetsPath"), arg::port("preferredPort")),
     Runs::Main},
    {"widgets_stop_server", args(arg::str("projectPath")), Runs::Main},
    {"widgets_stop_all", args(), Runs::Main},
    {"widgets_list_servers", args(), Runs::Main},
    {"start_file_watcher", args(arg::str("projectPath")), Runs::Main},
    {"stop_file_watcher", args(arg::str("projectPath")), Runs::Main},
    {"stop_all_file_watchers", args(), Runs::Main},
    {"is_watching_project", args(arg::str("projectPath")), Runs::Main},
    {"get_watched_projects", args(), Runs::Main},
    // API-spec code generation
    {"generate_from_spec", args(arg::config("config")), Runs::Task},
}};

}  // namespace quillory::lib
