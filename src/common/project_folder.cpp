/*
 * Reads package.json whole and searches it for four quoted spellings; the closing quote belongs to
 * each, so a file naming only "ferrowyn-extra" does not match.
 */
#include "common/project_folder.h"

#include "common/text_file.h"

namespace quillory {

bool is_ferrowyn_project(const std::string& folder) {
  std::string file = folder.empty() || folder.back() == '/' ? folder + "package.json" : folder + "/package.json";
  auto text = read_text_file(file);
  if (!text.ok()) return false;
  const std::string& t = text.value();
  for (const char* needle : {"\"ferrowyn\"", "'ferrowyn'", "\"@ferrowyn/core\"", "'@ferrowyn/core'"})
    if (t.find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace quillory
