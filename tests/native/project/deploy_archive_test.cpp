#include "project/deploy_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>

#include "project/project_test_util.h"

namespace quillory::project {
namespace {

using namespace testing;

struct Entry {
  std::string data;
  zip_uint16_t method = 0;
  zip_uint32_t attributes = 0;
  zip_uint8_t opsys = 0;
};

// Every entry of the archive, read back with libzip.
std::map<std::string, Entry> read_archive(const std::string& path) {
  std::map<std::string, Entry> out;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(za, nullptr) << "not a valid archive: " << path << " (" << err << ")";
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    Entry e;
    e.method = st.comp_method;
    zip_file_get_external_attributes(za, i, 0, &e.opsys, &e.attributes);
    if (zip_file_t* f = zip_fopen_index(za, i, 0)) {
      char buf[4096];
      zip_int64_t n;
      while ((n = zip_fread(f, buf, sizeof buf)) > 0) e.data.append(buf, static_cast<size_t>(n));
      zip_fclose(f);
    }
    out[st.name] = e;
  }
  zip_discard(za);
  return out;
}

// The archives in `dir`, newest last.
std::vector<std::string> archives(const std::string& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("zandor_deploy_", 0) == 0) files.push_back(e.path());
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return fs::last_write_time(a) < fs::last_write_time(b); });
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.string());
  return out;
}

std::vector<std::string> names(const std::map<std::string, Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& [k, v] : entries) out.push_back(k);
  return out;
}

// Points TMPDIR at a folder of our own for the test's length.
struct TempDirScope {
  TempDir dir;  // made before TMPDIR changes, so later TempDirs are not inside it
  std::optional<std::string> old;
  TempDirScope() {
    if (const char* o = ::getenv("TMPDIR")) old = o;
    ::setenv("TMPDIR", dir.str().c_str(), 1);
  }
  ~TempDirScope() {
    if (old)
      ::setenv("TMPDIR", old->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
};

TEST(DeployArchive, ExclusionsModesAndMethods) {
  TempDirScope tmp;
  TempDir p;
  for (const char* f : {"node_modules/x/index.js", "dist/main.js", ".next/build", ".git/config", ".env",
                        "src/widgets/node_modules/y.js", "src/widgets/out/index.html", "src/widgets/.next/z",
                        // kept: only the exact paths are left out
                        ".env.local", ".envrc", "src/.env", "dist2/main.js", "packages/app/node_modules/x.js",
                        "src/widgets/src/App.tsx", "src/index.ts", "package.json", "Distribution/readme"})
    write_file(p / f, std::string("content of ") + f);
  mkdirs(p / "empty");

  auto r = prepare_deployment_package(p.str());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(std::regex_match(
      r.value(),
      std::regex(std::regex_replace(tmp.dir.str(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                 "/zandor_deploy_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.zip")))
      << r.value();
  struct stat st {};
  ASSERT_EQ(::stat(r.value().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto entries = read_archive(r.value());
  EXPECT_EQ(names(entries), (std::vector<std::string>{
                                ".env.local", ".envrc", "Distribution/", "Distribution/readme", "dist2/",
                                "dist2/main.js", "empty/", "package.json", "packages/", "packages/app/",
                                "packages/app/node_modules/", "packages/app/node_modules/x.js", "src/", "src/.env",
                                "src/index.ts", "src/widgets/", "src/widgets/src/", "src/widgets/src/App.tsx"}));
  for (const auto& [name, e] : entries) {
    SCOPED_TRACE(name);
    EXPECT_EQ(e.opsys, ZIP_OPSYS_UNIX);
    if (name.back() == '/') {
      EXPECT_EQ(e.method, ZIP_CM_STORE);
      EXPECT_EQ(e.attributes, 040755u << 16);
      EXPECT_EQ(e.data, "");
    } else {
      EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
      EXPECT_EQ(e.attributes, 0100644u << 16);
      EXPECT_EQ(e.data, "content of " + name);
    }
  }

  // Every call makes a new file; both stay.
  auto again = prepare_deployment_package(p.str());
  ASSERT_TRUE(again.ok());
  EXPECT_NE(again.value(), r.value());
  EXPECT_TRUE(fs::exists(r.value()));
  EXPECT_TRUE(fs::exists(again.value()));
}

TEST(DeployArchive, ExcludedNamesAreFilesToo) {
  TempDirScope tmp;
  TempDir p;
  write_file(p / "dist", "a file called dist");
  write_file(p / ".git", "gitdir: elsewhere");
  write_file(p / "keep.txt", "k");
  auto r = prepare_deployment_package(p.str());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names(read_archive(r.value())), (std::vector<std::string>{"keep.txt"}));
}

TEST(DeployArchive, OddRoots) {
  TempDirScope tmp;
  TempDir t;
  EXPECT_EQ(prepare_deployment_package(t / "missing").error(), "Project path does not exist");
  EXPECT_TRUE(archives(tmp.dir.str()).empty());  // nothing was created

  write_file(t / "file.txt", "x");
  auto r = prepare_deployment_package(t / "file.txt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(read_archive(r.value()).empty());  // a valid archive with no entries
}

TEST(DeployArchive, Links) {
  TempDirScope tmp;
  {
    TempDir p;
    write_file(p / "target.txt", "target bytes");
    fs::create_symlink(p / "target.txt", p / "link.txt");
    auto r = prepare_deployment_package(p.str());
    ASSERT_TRUE(r.ok()) << r.error();
    auto entries = read_archive(r.value());
    ASSERT_TRUE(entries.count("link.txt"));
    EXPECT_EQ(entries["link.txt"].data, "target bytes");
    EXPECT_EQ(entries["link.txt"].attributes, 0100644u << 16);
  }
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string error;
  };
  std::vector<Case> cases{
      {"link to a folder", [](const std::string& l) { fs::create_symlink("/", l); },
       "File read error: Is a directory (os error 21)"},
      {"dangling link", [](const std::string& l) { fs::create_symlink("/nonexistent/target", l); },
       "File open error: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir p;
    c.make(p / "the-link");
    size_t before = archives(tmp.dir.str()).size();
    auto r = prepare_deployment_package(p.str());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    // The archive stays, valid, with the entry that was begun left empty.
    auto files = archives(tmp.dir.str());
    ASSERT_EQ(files.size(), before + 1);
    auto entries = read_archive(files.back());
    ASSERT_TRUE(entries.count("the-link"));
    EXPECT_EQ(entries["the-link"].data, "");
  }
}

// Runs `fn` in a child process under an unprivileged user when we are root
// (root reads every folder); answers what it returned.
std::string as_unprivileged(const std::function<std::string()>& fn) {
  if (::geteuid() != 0) return fn();
  int p[2];
  if (::pipe(p) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    std::string out = (::setgid(65534) == 0 && ::setuid(65534) == 0) ? fn() : "setuid failed";
    (void)::write(p[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(p[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

TEST(DeployArchive, UnreadableFolderEndsTheWalkWithAValidPartialArchive) {
  TempDirScope tmp;
  TempDir p;
  write_file(p / "a.txt", "a");
  mkdirs(p / "locked/inner");
  for (const std::string& d : {tmp.dir.str(), p.str()}) ::chmod(d.c_str(), 0777);
  ::chmod((p / "a.txt").c_str(), 0644);
  ::chmod((p / "locked").c_str(), 0);
  std::string error = as_unprivileged([&] {
    auto r = prepare_deployment_package(p.str());
    return r.ok() ? "ok: " + r.value() : r.error();
  });
  ::chmod((p / "locked").c_str(), 0755);
  EXPECT_EQ(error, "WalkDir error: IO error for operation on " + p / "locked" + ": Permission denied (os error 13)");
  auto files = archives(tmp.dir.str());
  ASSERT_EQ(files.size(), 1u);
  auto entries = read_archive(files[0]);
  // What came before the folder in listing order is in; the folder's own entry too.
  EXPECT_TRUE(entries.count("locked/"));
  EXPECT_FALSE(entries.count("locked/inner/"));
}

TEST(DeployArchive, FifoDoesNotHang) {
  TempDirScope tmp;
  TempDir p;
  ASSERT_EQ(::mkfifo((p / "pipe").c_str(), 0644), 0);
  auto r = prepare_deployment_package(p.str());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_archive(r.value())["pipe"].data, "");
}

TEST(DeployArchive, ExclusionTest) {
  for (const char* in : {"node_modules", "node_modules/a", ".env", "src/widgets/out", "src/widgets/out/x", ".git/HEAD"})
    EXPECT_TRUE(is_excluded_from_deployment(in)) << in;
  for (const char* out : {"node_modules2", ".env.local", "src/.env", "Dist", "src/widgets/outx", "a/node_modules"})
    EXPECT_FALSE(is_excluded_from_deployment(out)) << out;
}

}  // namespace
}  // namespace quillory::project
