/*
 * Turns the embedded JSON texts and icon bytes into one AppConfig, which the lookups then read.
 * Building is all or nothing: a parse error, a missing required member or a wrong type throws
 * inside build_app_config and comes back as an error result.
 */
#include "shell/config.h"

#include <cstddef>

namespace quillory::config_data {
// A const at namespace scope is otherwise private to its source file; `extern` lets these names
// link to definitions elsewhere.
extern const char kAppJson[];
extern const char kGrantsJson[];
extern const unsigned char kIconRgba[];
extern const std::size_t kIconRgbaSize;
}  // namespace quillory::config_data

namespace quillory::shell {

// The pointer refers into `windows`, so it must not outlive this config or a change to that
// vector. With duplicate labels the first wins.
const WindowConfig* AppConfig::window(const std::string& label) const {
  for (auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

json AppConfig::component(const std::string& name) const {
  return components.contains(name) ? components.at(name) : json(nullptr);
}

Result<AppConfig> build_app_config() {
  try {
    json doc = json::parse(config_data::kAppJson);
    AppConfig c;
    c.product_name = doc.at("productName").get<std::string>();
    c.version = doc.at("version").get<std::string>();
    c.identifier = doc.at("identifier").get<std::string>();
    c.description = doc.at("description").get<std::string>();
    for (auto& w : doc.at("windows")) {
      WindowConfig wc;
      wc.label = w.at("label").get<std::string>();
      wc.url = w.at("url").get<std::string>();
      wc.title = w.at("title").get<std::string>();
      wc.width = w.at("width").get<int>();
      wc.height = w.at("height").get<int>();
      // From here on a missing member takes the default given, but one of the wrong type still
      // throws.
      wc.min_width = w.value("minWidth", 0);
      wc.min_height = w.value("minHeight", 0);
      wc.center = w.value("center", false);
      wc.devtools = w.value("devtools", false);
      wc.resizable = w.value("resizable", true);
      c.windows.push_back(wc);
    }
    c.icons = doc.at("icons").get<std::vector<std::string>>();
    c.components = doc.at("components");
    c.grants = json::parse(config_data::kGrantsJson);
    c.icon_rgba.assign(config_data::kIconRgba, config_data::kIconRgba + config_data::kIconRgbaSize);
    // The icon must be exactly 4096 bytes, four for each of 1024 pixels.
    if (c.icon_rgba.size() != size_t{32} * 32 * 4) return Err("window icon is not 32 x 32 RGBA");
    return c;
  } catch (const std::exception& e) {
    return Err(e.what());
  }
}

}  // namespace quillory::shell
