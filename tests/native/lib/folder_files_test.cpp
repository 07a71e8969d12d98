/*
 * Reads real temporary folders into a JSON listing and checks the exact output, the limits and the
 * error texts. The trees hold hidden files, links, a pipe, bytes that are not text and folders
 * without permissions, since these decide what is listed, left out or given null content. Each
 * test builds its own tree, so they share no state and can run in any order.
 */
#include "lib/folder_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text_file.h"
#include "lib/test_env.h"

using namespace quillory;
using namespace quillory::lib;
using namespace quillory::testing;

TEST(FolderFiles, EveryFileUnderTheFolderByItsOwnNameWithTextOrNull) {
  TempDir t;
  std::string skill = t / "pdf-skill";
  write_file(skill + "/SKILL.md", "---\nname: pdf\n---\nRead PDFs.");
  write_file(skill + "/scripts/run.sh", "echo hi\n");
  write_file(skill + "/.hidden", "kept");
  // The length is given because the data contains a zero byte, where a plain literal would be cut
  // off: one byte, "PNG", then 0 and 1 make 6.
  write_file(skill + "/logo.png", std::string("\x89PNG\0\1", 6));
  // A lone 0xE9 at the end is not valid UTF-8, so the file is listed with its size of 4 but with
  // null content.
  write_file(skill + "/latin1.txt", "caf\xe9");
  write_file(t / "outside.md", "linked in");
  ASSERT_EQ(::symlink((t / "outside.md").c_str(), (skill + "/link.md").c_str()), 0);
  ASSERT_EQ(::symlink(skill.c_str(), (skill + "/loop").c_str()), 0);
  ASSERT_EQ(::mkfifo((skill + "/pipe").c_str(), 0600), 0);

  // The trailing slash must not leave the folder's name empty: the paths below still start with
  // "pdf-skill". They are in byte order, which puts SKILL.md before latin1.txt.
  auto r = read_folder_files(skill + "/");
  ASSERT_TRUE(r.ok()) << r.error();
  // A linked folder (here a loop) and the pipe are left out; a linked file is read.
  EXPECT_EQ(dump_safe(r.value()),
            R"({"name":"pdf-skill","files":[)"
            R"({"path":"pdf-skill/.hidden","size":4,"content":"kept"},)"
            R"({"path":"pdf-skill/SKILL.md","size":28,"content":"---\nname: pdf\n---\nRead PDFs."},)"
            R"({"path":"pdf-skill/latin1.txt","size":4,"content":null},)"
            R"({"path":"pdf-skill/link.md","size":9,"content":"linked in"},)"
            R"({"path":"pdf-skill/logo.png","size":6,"content":null},)"
            R"({"path":"pdf-skill/scripts/run.sh","size":8,"content":"echo hi\n"}]})");
}

TEST(FolderFiles, LimitsAreCheckedBeforeAnythingIsReadAndNamed) {
  TempDir t;
  write_file(t / "s/a.md", "12345");
  write_file(t / "s/b.md", "67890");
  write_file(t / "s/deep/er/c.md", "x");
  struct Case {
    FolderLimits limits;
    const char* error;
  };
  // The tree holds 3 files of 5 + 5 + 1 = 11 bytes, two folders deep. Each case sets one limit
  // just below the real figure and leaves the others at their defaults.
  for (const auto& c : {
           Case{{.max_files = 2}, "Folder has more than 2 files"},
           Case{{.max_bytes = 10}, "Folder's files hold more than 10 bytes"},
           Case{{.max_depth = 1}, "Folder is nested more than 1 levels deep"},
       }) {
    auto r = read_folder_files(t / "s", c.limits);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
  // Limits equal to the real figures pass, so each one is the largest amount allowed.
  EXPECT_TRUE(read_folder_files(t / "s", {.max_files = 3, .max_bytes = 11, .max_depth = 2}).ok());

  // Each file is read under what is left of the bound, so one that grew after the walk cannot overrun it.
  EXPECT_EQ(read_file_bytes(t / "s/a.md", 5).value(), "12345");
  EXPECT_EQ(read_file_bytes(t / "s/a.md", 4).error(), "file holds more than 4 bytes");
}

TEST(FolderFiles, AFolderThatIsNotThereOrNotAFolderOrUnreadableFailsWithItsCause) {
  TempDir t;
  write_file(t / "file", "x");
  EXPECT_EQ(read_folder_files(t / "gone").error(), "Directory does not exist: " + (t / "gone"));
  EXPECT_EQ(read_folder_files(t / "file").error(), "Path is not a directory: " + (t / "file"));
  // Permission bits do not stop root, so the checks below would fail for it.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any folder";
  fs::create_directories(t / "locked/inner");
  write_file(t / "locked/ok.md", "fine");
  ::chmod((t / "locked/inner").c_str(), 0);
  // A folder inside that cannot be read is logged and left out; the rest is read.
  auto r = read_folder_files(t / "locked");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["files"].size(), 1u);
  ::chmod((t / "locked").c_str(), 0);
  // The outer folder gets its permissions back before the inner one, because the inner path can
  // only be reached through it.
  EXPECT_EQ(read_folder_files(t / "locked").error(), "Failed to read directory: Permission denied (os error 13)");
  ::chmod((t / "locked").c_str(), 0700);
  ::chmod((t / "locked/inner").c_str(), 0700);
}
