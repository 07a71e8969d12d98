/*
 * Builds two answers for the page, a report on the whole system and a list of the IDEs found. Both
 * walk the same IDE table and search the same folders, so they agree on what is installed; the
 * report names absent tools too, the list leaves them out. Node.js facts come from one lookup,
 * while Python and uv are each run once, one after the other, so their time limits add up.
 */
#include "project/tool_detection.h"

#include <sys/stat.h>

#include "common/text.h"

namespace quillory::project {

namespace {

ojson text_or_null(const std::optional<std::string>& t) { return t ? ojson(*t) : ojson(nullptr); }

std::string trim(std::string_view s) { return std::string(trim_ascii(s)); }

}  // namespace

ojson to_ojson(const ToolStatus& t) {
  ojson o = ojson::object();
  o["name"] = t.name;
  o["installed"] = t.installed;
  o["version"] = text_or_null(t.version);
  o["path"] = text_or_null(t.path);
  o["critical"] = t.critical;
  return o;
}

const std::vector<IdeEntry>& ide_table() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The order of file names is the order of preference.
  static const std::vector<IdeEntry> table{
      {"vscode", "VS Code", "Visual Studio Code", {"code", "vscode", "code-oss"}},
      {"cursor", "Cursor", "Cursor", {"cursor"}},
      {"antigravity", "Antigravity", "Antigravity", {"antigravity"}},
  };
  return table;
}

std::optional<std::string> find_tool_path(const std::vector<std::string>& names, const NodeEnv& env,
                                          const ToolDirs& dirs) {
  std::vector<std::string> folders = dirs.fixed;
  // Without HOME this becomes "/.local/bin" at the root, which is simply searched like the others.
  folders.push_back(env.get("HOME").value_or("") + "/.local/bin");
  // For VS Code, "/snap/bin/code" wins over "/usr/bin/vscode", because "code" is tried in all
  // folders first.
  for (const auto& name : names) {
    for (const auto& folder : folders) {
      std::string candidate = folder + "/" + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0) return candidate;
    }
  }
  return std::nullopt;
}

ToolStatus probe_tool_version(const std::string& program, const NodeEnv& env, std::chrono::milliseconds timeout) {
  ToolStatus t;
  t.name = program;
  SpawnOptions o;
  o.program = program;
  o.args = {"--version"};
  o.env = env.vars;
  o.in = Stdio::Null;
  o.new_process_group = true;  // the time limit reaches whatever it starts
  auto run = run_capture(o, std::nullopt, timeout);
  // A failed start, a run that did not complete and a non-zero exit all give the same record: the
  // name with installed false.
  if (!run.ok() || run.value().status != 0) return t;
  t.installed = true;
  t.path = program;
  std::string out = lossy_utf8(run.value().out);
  // Only the first line counts: "Python 3.12.1\n" gives "Python 3.12.1". Without a newline, find
  // answers npos and substr takes the whole text. A tool that prints nothing is still installed,
  // with a null version.
  std::string first = trim(out.substr(0, out.find('\n')));
  if (!first.empty()) t.version = first;
  return t;
}

ojson check_system_environment(const NodeEnv& env, const ToolDirs& dirs) {
  NodejsStatus node = find_node(env);
  ToolStatus nodejs{"Node.js", node.installed, node.version, node.path, true};
  ToolStatus npm{"npm", node.npm_version.has_value(), node.npm_version, std::nullopt, true};
  // npx is not run or searched for: it counts as present when Node.js is, and shows npm's version.
  ToolStatus npx{"npx", node.installed, node.installed ? node.npm_version : std::nullopt, std::nullopt, true};
  ToolStatus python = probe_tool_version("python3", env);
  ToolStatus uv = probe_tool_version("uv", env);

  ojson r = ojson::object();
  r["nodejs"] = to_ojson(nodejs);
  r["npm"] = to_ojson(npm);
  r["npx"] = to_ojson(npx);
  r["python3"] = to_ojson(python);
  r["uv"] = to_ojson(uv);
  bool any_ide = false;
  for (const auto& ide : ide_table()) {
    auto found = find_tool_path(ide.file_names, env, dirs);
    any_ide = any_ide || found.has_value();
    r[ide.id] = to_ojson(ToolStatus{ide.tool_name, found.has_value(), std::nullopt, found, false});
  }
  // Python and uv carry no weight here, and their critical flag stays false. Node.js without npm
  // is already a missing dependency, whatever IDEs were found.
  bool critical_ok = node.installed && node.npm_version.has_value();
  if (!critical_ok)
    r["overall_status"] = "Missing critical dependencies";
  else if (!any_ide)
    r["overall_status"] = "Core tools ready, but no IDE detected";
  else
    r["overall_status"] = "Ready to create projects";
  r["critical_tools_ok"] = critical_ok;
  return r;
}

ojson detect_installed_ides(const NodeEnv& env, const ToolDirs& dirs) {
  ojson list = ojson::array();
  for (const auto& ide : ide_table()) {
    auto found = find_tool_path(ide.file_names, env, dirs);
    if (!found) continue;
    ojson e = ojson::object();
    e["id"] = ide.id;
    e["name"] = ide.ide_name;
    e["installed"] = true;
    e["path"] = *found;
    list.push_back(std::move(e));
  }
  return list;
}

}  // namespace quillory::project
