/*
 * Edits the application module's source as a string: the example module is cut out, import lines
 * go in after the last existing one, and class names are appended to the imports list.
 * update_app_module puts this between a read and a write and returns a distinct error for the step
 * that failed, so nothing is written unless the read succeeded.
 */
#include "generate_spec/app_module.h"

#include <sys/stat.h>

#include "common/atomic_file.h"
#include "common/text_file.h"

namespace quillory::generate_spec {

namespace {

// Scans left to right and resumes after each match, so inserted text is not searched again. from
// must not be empty, or find would match at the same place forever.
std::string replace_all(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  size_t start = 0, at;
  while ((at = text.find(from, start)) != std::string::npos) {
    out.append(text, start, at - start);
    out += to;
    start = at + from.size();
  }
  out.append(text, start);
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string updated_app_module_text(std::string text, const std::vector<ModuleRecord>& modules) {
  text = replace_all(text, "import { CalculatorModule } from './modules/calculator/calculator.module.js';\n", "");
  // The import line has to go first, as this removal would break its match. "[A, CalculatorModule,
  // B]" becomes "[A, , B]" here and "[A, B]" below.
  text = replace_all(text, "CalculatorModule", "");
  text = replace_all(text, "[ ,", "[");
  text = replace_all(text, ", ,", ",");
  text = replace_all(text, ", ]", "]");
  // The example module first in a longer list leaves "[," behind.
  text = replace_all(text, "imports: [,", "imports: [");

  std::string imports;
  for (const auto& m : modules)
    imports += "import { " + m.class_prefix + "Module } from './modules/" + m.module_name + "/" + m.module_name +
               ".module.js';\n";
  // The trailing space keeps "imports: [" from matching.
  size_t last_import = text.rfind("import ");
  if (last_import != std::string::npos) {
    size_t eol = text.find('\n', last_import);
    if (eol != std::string::npos) text.insert(eol + 1, imports);
  }

  if (modules.empty()) return text;
  size_t list = text.find("imports: [");
  if (list == std::string::npos) return text;
  size_t close = text.find(']', list);
  if (close == std::string::npos) return text;
  std::string names;
  for (size_t i = 0; i < modules.size(); ++i) {
    if (i) names += ",\n    ";
    names += modules[i].class_prefix + "Module";
  }
  size_t end = close;
  while (end > 0 && is_space(text[end - 1])) --end;
  // No comma is wanted after "[" or an existing trailing comma: "[]" becomes "[PetModule]", while
  // "[A]" gets a comma and a line break before "PetModule".
  bool bare = end > 0 && (text[end - 1] == '[' || text[end - 1] == ',');
  text.insert(close, bare ? names : ",\n    " + names);
  return text;
}

Result<void> update_app_module(const std::string& project_folder, const std::vector<ModuleRecord>& modules) {
  std::string path = project_folder + "/src/app.module.ts";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Result<void>::err("src/app.module.ts not found");

  auto text = read_text_file(path);
  if (!text.ok()) return Result<void>::err("Failed to read app.module.ts: " + text.error());
  std::string updated = updated_app_module_text(std::move(text.value()), modules);

  auto written = write_file_atomically(path, updated);
  if (!written.ok()) return Result<void>::err("Failed to update app.module.ts: " + written.error());
  return {};
}

}  // namespace quillory::generate_spec
