// The built-in configuration compiled into the program.
#pragma once

#include <string>
#include <vector>

#include "common/json_util.h"
#include "common/result.h"

namespace quillory::shell {

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool center = false;
  bool devtools = false;
  bool resizable = true;
};

// json's default constructor is noexcept and makes a null, which cannot throw; the check follows it into
// the library's type switch (which the library marks the same way).
// NOLINTNEXTLINE(bugprone-exception-escape)
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::vector<WindowConfig> windows;
  std::vector<std::string> icons;
  std::vector<unsigned char> icon_rgba;  // 32 x 32 RGBA
  json components;                       // settings by component name
  json grants;                           // capability grants document

  const WindowConfig* window(const std::string& label) const;
  json component(const std::string& name) const;
};

Result<AppConfig> build_app_config();

}  // namespace quillory::shell
