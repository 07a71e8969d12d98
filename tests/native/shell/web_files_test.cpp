/*
 * Checks the table of web files against the export directory it must mirror, and the rules that
 * turn a request into a table key and a key into a content type. The serving-rule tests only pair
 * strings with results, while the table tests walk the keys and bodies themselves. Two of those
 * read the files under QUILLORY_WEB_OUT, so that directory has to be the very export the table was
 * made from. Order counts as well as content: keys must come back sorted, and script hashes must
 * follow key order.
 */
#include "shell/web_files.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using quillory::shell::content_type_for;
using quillory::shell::resolve_app_path;
using quillory::shell::script_hashes;
using quillory::shell::web_file;
using quillory::shell::web_file_keys;

namespace {

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string, so
// it shows up as a mismatch in the caller.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// Query and fragment are cut before the lookup, "/chat" finds its index page and "/404" its
// ".html" file. A path that matches nothing falls back to "/index.html" instead of failing.
TEST(ServingRule, RequestsMapToTableKeys) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"index.html", "/index.html"},
      {"/chat", "/chat/index.html"},
      {"/chat/index.txt?x", "/chat/index.txt"},
      {"/chat/index.txt#frag", "/chat/index.txt"},
      {"/chat/", "/index.html"},  // a trailing slash matches none of the three candidates
      {"/favicon.ico", "/favicon.ico"},
      {"/favicon.ico?v=1", "/favicon.ico"},
      {"/no/such/file.js", "/index.html"},
      {"/404", "/404.html"},
      {"/CHAT", "/index.html"},  // keys are case-sensitive
  };
  for (auto& c : cases) EXPECT_EQ(resolve_app_path(c.path), c.key) << "request " << c.path;
}

TEST(ServingRule, ContentTypesFollowTheExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/chat/index.txt"), "text/plain; charset=utf-8");
  EXPECT_EQ(content_type_for("/_next/static/chunks/a.js"), "application/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/_next/static/css/a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/_next/static/media/f.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/assets/in-app.png"), "image/png");
  EXPECT_EQ(content_type_for("/favicon.ico"), "image/x-icon");
}

TEST(WebFileTable, HoldsExactlyTheExportDecompressed) {
  fs::path out = QUILLORY_WEB_OUT;
  ASSERT_TRUE(fs::is_directory(out));
  std::vector<std::string> expected;
  for (auto& e : fs::recursive_directory_iterator(out))
    if (e.is_regular_file()) expected.push_back("/" + fs::relative(e.path(), out).generic_string());
  // Directory iteration has no fixed order, and web_file_keys() must return byte order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(web_file_keys(), expected);
  for (auto& key : expected) {
    auto body = web_file(key);
    ASSERT_TRUE(body.has_value()) << key;
    // The leading "/" is dropped because joining an absolute path would replace `out` altogether.
    EXPECT_EQ(*body, read_file(out / key.substr(1))) << key;
  }
  EXPECT_FALSE(web_file("/not-there").has_value());
  EXPECT_FALSE(web_file("index.html").has_value());  // keys carry their leading "/"
}

TEST(WebFileTable, ServesTheDocumentIconAndTheTextFonts) {
  auto icon = web_file("/favicon.ico");
  ASSERT_TRUE(icon.has_value());
  // The explicit length is needed: without it the string would end at the first zero byte.
  EXPECT_EQ(icon->substr(0, 4), std::string("\0\0\1\0", 4));  // an icon directory, not a page
  // Space Grotesk 400 to 700 and IBM Plex Sans's one variable face, from the program's own files.
  std::vector<std::string> faces = {"space-grotesk-latin-400", "space-grotesk-latin-500", "space-grotesk-latin-600",
                                    "space-grotesk-latin-700", "ibm-plex-sans-latin-wght"};
  auto keys = web_file_keys();
  for (auto& face : faces) {
    bool found = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
      return key.starts_with("/_next/static/media/" + face + "-normal.") && key.ends_with(".woff2");
    });
    EXPECT_TRUE(found) << face;
  }
}

TEST(WebFileTable, ScriptHashesAreTheDigestsOfEveryScript) {
  fs::path out = QUILLORY_WEB_OUT;
  std::vector<std::string> expected;
  for (auto& key : web_file_keys()) {
    if (!key.ends_with(".js")) continue;
    std::string plain = read_file(out / key.substr(1));
    // GLib's checksum: independent of the digest the build tool uses.
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(plain.data()), plain.size());
    // A SHA-256 digest is 32 bytes; `len` passes the buffer size in and the digest length out.
    guint8 digest[32];
    gsize len = sizeof digest;
    g_checksum_get_digest(sum, digest, &len);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, len);
    expected.push_back(std::string("'sha256-") + b64 + "'");
    g_free(b64);
  }
  auto hashes = script_hashes();
  EXPECT_EQ(hashes, expected);
  // 8 characters of "'sha256-", 44 of base64 for 32 bytes, and the closing quote make 53.
  for (auto& h : hashes) EXPECT_EQ(h.size(), 53u);
}
