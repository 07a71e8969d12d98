/*
 * Checks when software_gl_only asks for software rendering, given a folder of device nodes and an
 * override string, by filling one temporary folder step by step so that each check builds on the
 * nodes made before it.
 */
#include "shell/render_mode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quillory::shell {
namespace {

namespace fs = std::filesystem;

struct Dri {
  fs::path dir = fs::temp_directory_path() / ("render-mode-" + std::to_string(::getpid()));
  Dri() { fs::create_directories(dir); }
  ~Dri() { fs::remove_all(dir); }
  // A plain one-byte file is enough to pass for a device node here.
  void node(const std::string& name) { std::ofstream(dir / name).put('x'); }
};

TEST(RenderMode, SoftwareWithoutAUsableRenderNode) {
  Dri dri;
  EXPECT_TRUE(software_gl_only((dri.dir / "missing").string(), nullptr));
  EXPECT_TRUE(software_gl_only(dri.dir.string(), nullptr));  // empty folder
  dri.node("card0");                                         // display node only
  EXPECT_TRUE(software_gl_only(dri.dir.string(), nullptr));
  dri.node("renderD128");
  EXPECT_FALSE(software_gl_only(dri.dir.string(), nullptr));
  // Empty and "0" act like null, leaving the decision to the folder; "1" and "true" force software
  // despite renderD128.
  EXPECT_FALSE(software_gl_only(dri.dir.string(), ""));
  EXPECT_FALSE(software_gl_only(dri.dir.string(), "0"));
  EXPECT_TRUE(software_gl_only(dri.dir.string(), "1"));
  EXPECT_TRUE(software_gl_only(dri.dir.string(), "true"));
}

}  // namespace
}  // namespace quillory::shell
