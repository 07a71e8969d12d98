/*
 * Checks the free-space answer through the dispatched command, whose folder follows XDG_DATA_HOME,
 * and through a direct call on a small tmpfs that is filled and then emptied. The second test
 * skips itself without root or where the mount fails.
 */
#include "lib/storage_space.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "lib/test_env.h"

using namespace quillory;
using namespace quillory::lib;
using namespace quillory::testing;

namespace {

TEST(StorageSpace, TheWebViewsFolderIsAskedAndAMissingOneIsNamed) {
  TempDir dir;
  ScopedEnv xdg("XDG_DATA_HOME", dir.str());
  const std::string folder = dir.str() + "/com.ferrowyn.lumbra/webview";
  std::string missing = call("web_storage_space", json::object());
  EXPECT_EQ(missing.rfind("err:Could not read the free space of " + folder + ": No such file or directory", 0), 0u)
      << missing;

  fs::create_directories(folder);
  // Drops the leading "ok:". An error answer would leave text that json::parse throws on, which
  // fails the test.
  json answer = json::parse(call("web_storage_space", json::object()).substr(3));
  EXPECT_EQ(answer["folder"], folder);
  EXPECT_GT(answer["availableBytes"].get<uint64_t>(), 0u);
}

// A small file system of the test's own, filled to the last block: the
// answer is what is left, nothing.
TEST(StorageSpace, AFullDiskHasNothingLeft) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TempDir dir;
  if (::mount("tmpfs", dir.str().c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
  // Declared after dir and so destroyed before it: the mount is detached before the folder's own
  // cleanup, also when an ASSERT returns early.
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{dir.str()};

  auto before = storage_space_of(dir.str());
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_GT(before.value().available_bytes, 128u * 1024);
  {
    std::ofstream fill(dir / "fill", std::ios::binary);
    const std::string block(4096, 'x');
    // 128 blocks of 4096 bytes are 512 KiB, twice the mount's size, so a write fails on the way
    // and ends the loop.
    for (int i = 0; i < 128 && fill.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
    }
  }
  auto after = storage_space_of(dir.str());
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after.value().available_bytes, 0u);
  fs::remove(dir / "fill");
  EXPECT_EQ(storage_space_of(dir.str()).value().available_bytes, before.value().available_bytes);
}

}  // namespace
