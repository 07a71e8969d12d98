/*
 * Pins down how a suggested download name becomes a usable path: the name is cleaned and cut to
 * the byte limit, a number is added when it is taken, and the folder is probed for a free result.
 * The cleaning, numbering and URI cases work on plain strings, while the free-path case builds a
 * real folder under /tmp.
 */
#include "common/download_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace quillory;

namespace {

TEST(DownloadName, SuggestedNamesBecomePlainFileNames) {
  // Separators become underscores before leading dots and blanks go: "../../.bashrc" turns into
  // ".._.._.bashrc" and then "_.._.bashrc". A name with nothing left falls back to "download". The
  // NUL case passes its length, 12, because the literal would otherwise end at the NUL.
  struct Case {
    std::string suggested;
    std::string expected;
  } cases[] = {
      {"lumbra-logs-2026-03-02T09:05:07.json", "lumbra-logs-2026-03-02T09:05:07.json"},
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"dir\\file.txt", "dir_file.txt"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"  \t ", "download"},
      {".hidden", "hidden"},
      {" . .env ", "env"},
      {"line\nbreak\r.json", "line_break_.json"},
      {std::string("nul\0byte.txt", 12), "nul_byte.txt"},
      {"del\x7f.txt", "del_.txt"},
      {"c1\xc2\x85.txt", "c1_.txt"},
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
      {"bad\xff.txt", "bad\xef\xbf\xbd.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(download_file_name(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadName, LongNamesAreCutKeepingTheExtensionAndWholeCharacters) {
  std::string name = download_file_name(std::string(300, 'a') + ".json");
  EXPECT_EQ(name.size(), kMaxFileNameBytes);
  EXPECT_TRUE(name.ends_with("a.json"));

  // Two-byte characters: the cut never leaves half of one.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xc3\xa9";
  std::string cut = download_file_name(wide + ".txt");
  EXPECT_LE(cut.size(), kMaxFileNameBytes);
  EXPECT_TRUE(cut.ends_with("\xc3\xa9.txt"));
  // Taking off the four bytes of ".txt" leaves the stem, and an even count there means whole
  // two-byte characters.
  EXPECT_EQ((cut.size() - 4) % 2, 0u);

  // A very long tail after the last dot is not treated as an extension.
  std::string tail = download_file_name("x." + std::string(300, 'b'));
  EXPECT_EQ(tail.size(), kMaxFileNameBytes);
  EXPECT_TRUE(tail.starts_with("x.bbb"));
}

TEST(DownloadName, NumberedNames) {
  EXPECT_EQ(numbered_file_name("logs.json", 1), "logs (1).json");
  EXPECT_EQ(numbered_file_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_file_name("README", 3), "README (3)");
  // The input is 251 + 5 = 256 bytes and " (12)" adds five more, so the stem has to give way while
  // number and extension survive.
  std::string numbered = numbered_file_name(std::string(251, 'a') + ".json", 12);
  EXPECT_EQ(numbered.size(), kMaxFileNameBytes);
  EXPECT_TRUE(numbered.ends_with("a (12).json"));
}

TEST(DownloadName, FreePathNeverNamesAnExistingFile) {
  // mkdtemp writes the chosen name over the Xs, so this must be a writable array.
  char tmpl[] = "/tmp/quillory-dl-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  auto path_of = [&](std::string_view name) { return free_file_path(dir.string(), name); };

  auto first = path_of("logs.json");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), (dir / "logs.json").string());

  std::ofstream(dir / "logs.json") << "kept";
  fs::create_symlink(dir / "missing-target", dir / "logs (1).json");  // dangling links count as taken
  auto next = path_of("logs.json");
  ASSERT_TRUE(next.ok()) << next.error();
  // The file takes the plain name and the link takes number 1, which leaves 2 as the first free
  // one.
  EXPECT_EQ(next.value(), (dir / "logs (2).json").string());

  auto missing = free_file_path((dir / "nope").string(), "logs.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Download folder " + (dir / "nope").string() + " does not exist");
  fs::remove_all(dir);
}

TEST(DownloadName, PageMadeDownloads) {
  // The whole scheme counts, in either case: "DATA:" matches, but "blobby:" does not pass for
  // "blob:".
  struct Case {
    const char* uri;
    bool page_made;
  } cases[] = {
      {"blob:app://localhost/2f1c0e9a", true},
      {"data:application/json,%7B%7D", true},
      {"DATA:text/plain,x", true},
      {"app://localhost/logs/sample.json", true},
      {"https://example.com/file.zip", false},
      {"http://127.0.0.1:8080/x", false},
      {"file:///etc/passwd", false},
      {"blobby:x", false},
      {"no-scheme", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_page_made_download(c.uri), c.page_made) << c.uri;
}

}  // namespace
