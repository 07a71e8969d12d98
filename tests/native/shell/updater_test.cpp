// The updater against keys and signatures made by the minisign tool and a
// local release feed: signature checks, the atomic install and its progress.
#include "shell/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/process.h"
#include "shell/updater_signature.h"
#include "support/http_fixtures.h"

namespace fs = std::filesystem;
using namespace quillory;
using namespace quillory::shell;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as empty
// text, so a vanished file shows up as a mismatch in the comparison that follows.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Truncating means the file holds exactly `text` afterwards, whatever it held before.
void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Standard padded base64: three bytes become four characters, so "Man" gives "TWFu", "Ma" gives
// "TWE=" and "M" gives "TQ==". Empty input gives empty output.
std::string base64_of(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size() because size() - 2 would wrap round to a huge number for inputs
  // shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte of 0x80 or more would otherwise be
    // sign-extended and spoil the bits of its neighbours.
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int s : {18, 12, 6, 0}) out += abc[(n >> s) & 63];
  }
  // One byte is left over: its 8 bits fill two characters, the second padded with zero bits, and
  // "==" completes the group of four.
  if (i + 1 == bytes.size()) {
    unsigned n = (unsigned char)bytes[i] << 16;
    out += abc[(n >> 18) & 63];
    out += abc[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes are left over: 16 bits need three characters, and one "=" completes the group.
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    for (int s : {18, 12, 6}) out += abc[(n >> s) & 63];
    out += "=";
  }
  return out;
}

// Gives each test its own folder with two key pairs, a feed folder to serve packages from and an
// app folder holding the installed program. Tests sign with "key" for the good case and with
// "other" for a signature that is well formed but made by the wrong key. The program starts out as
// "old program" with mode 0755, which is what the tests compare against after an install or a
// refusal.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/quillory-updater-XXXXXX";
    dir = mkdtemp(tmpl);
    // -W makes a key without a password; otherwise minisign would ask for one and the test could
    // not run unattended.
    minisign({"-G", "-W", "-p", (dir / "key.pub").string(), "-s", (dir / "key.sec").string()});
    minisign({"-G", "-W", "-p", (dir / "other.pub").string(), "-s", (dir / "other.sec").string()});
    fs::create_directory(dir / "feed");
    fs::create_directory(dir / "app");
    target = dir / "app" / "quillory";
    write_text(target, "old program");
    fs::permissions(target, fs::perms(0755));
  }
  void TearDown() override { fs::remove_all(dir); }

  // Returns void because the ASSERT macros need that. A failed one leaves just this helper, not
  // its caller, although the test is still marked as failed.
  void minisign(std::vector<std::string> args) {
    SpawnOptions o;
    o.program = "minisign";
    o.args = std::move(args);
    auto r = run_capture(o);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->status, 0) << r->err << r->out;
  }

  // Signs `file` with the named key and returns the signature file's text.
  std::string sign(const fs::path& file, const std::string& key = "key", bool legacy = false) {
    // The signature path depends on the file alone, so signing a file again replaces the earlier
    // signature on disk. Callers therefore keep the returned text and not the path.
    fs::path sig = file.string() + ".minisig";
    std::vector<std::string> args = {"-S",         "-s",          (dir / (key + ".sec")).string(),
                                     "-m",         file.string(), "-x",
                                     sig.string(), "-t",          "quillory test build"};
    // -l asks for the older format, which signs the file's bytes directly; without it minisign
    // signs a hash of them.
    if (legacy) args.push_back("-l");
    minisign(args);
    return read_text(sig);
  }

  // Encodes the whole .pub file, comment line included, and not just the key line.
  std::string pubkey(const std::string& key = "key") { return base64_of(read_text(dir / (key + ".pub"))); }

  // A package in the feed folder, signed; returns its signature text.
  std::string package(const std::string& name, const std::string& bytes) {
    write_text(dir / "feed" / name, bytes);
    return sign(dir / "feed" / name);
  }

  // True if the app folder holds anything besides the program itself, such as a partly written
  // download that an install left behind.
  bool leftovers() const {
    for (auto& e : fs::directory_iterator(dir / "app"))
      if (e.path().filename() != "quillory") return true;
    return false;
  }

  fs::path dir, target;
};

// Pieces compare as numbers, so 3.1.10 is above 3.1.3. Missing pieces count as zero (3.2 equals
// 3.2.0) and a fourth piece is ignored. One leading "v" is dropped; after a second one the first
// piece reads as 0, which makes vv3.1.3 equal to 0.1.3.
TEST(UpdaterVersions, OrderIsNumericPerPiece) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"3.1.10", "3.1.3", 1}, {"v3.1.3", "3.1.3", 0},  {"3.2", "3.2.0", 0},     {"3-beta", "3.0.0", 0},
      {"3.1.3", "3.1.4", -1}, {"vv3.1.3", "0.1.3", 0}, {"3.1.3.9", "3.1.3", 0}, {"4", "3.99.99", 1},
  };
  for (auto& c : cases) {
    int r = compare_versions(c.a, c.b);
    // Reduces the result to -1, 0 or 1, so that compare_versions is held to its sign and not to a
    // particular magnitude.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

// read_feed has three outcomes: an offer, success without an offer when the version is not newer,
// and an error when the feed cannot be used. The offer carries the version without its "v".
TEST(UpdaterFeed, OffersOnlyANewerVersionWithAPackage) {
  json package = {{"url", "http://127.0.0.1:1/files/q"}, {"signature", "c2ln"}};
  json feed = {{"version", "v3.1.4"},
               {"notes", "n"},
               {"pub_date", "2026-01-01T00:00:00Z"},
               {"platforms", {{feed_platform(), package}}}};
  auto newer = read_feed(feed, "3.1.3");
  ASSERT_TRUE(newer.ok()) << newer.error();
  ASSERT_TRUE(newer->has_value());
  EXPECT_EQ((*newer)->version, "3.1.4");
  EXPECT_EQ((*newer)->url, "http://127.0.0.1:1/files/q");

  feed["version"] = "v3.1.3";
  auto same = read_feed(feed, "3.1.3");
  ASSERT_TRUE(same.ok());
  EXPECT_FALSE(same->has_value());

  // Moving to 3.2.0 makes the feed newer than 3.1.3 again, so the copies below are refused for the
  // one thing each changes: no signature, a URL that is not http, or no entry for this platform.
  feed["version"] = "3.2.0";
  json unsigned_feed = feed;
  unsigned_feed["platforms"][feed_platform()].erase("signature");
  EXPECT_FALSE(read_feed(unsigned_feed, "3.1.3").ok());
  json file_url = feed;
  file_url["platforms"][feed_platform()]["url"] = "file:///etc/passwd";
  EXPECT_FALSE(read_feed(file_url, "3.1.3").ok());
  json other_platform = feed;
  other_platform["platforms"] = {{"windows-x86_64", package}};
  auto none = read_feed(other_platform, "3.1.3");
  ASSERT_FALSE(none.ok());
  // The message has to name the platform that was looked for.
  EXPECT_NE(none.error().find(feed_platform()), std::string::npos);
}

TEST(UpdaterSettingsTest, EnvironmentReplacesTheConfiguredValues) {
  json component = {{"endpoints", {"https://example.invalid/latest.json"}}, {"pubkey", ""}};
  // A null address leaves the configured endpoint in force, which is the first entry of the list;
  // the second call replaces address and key together.
  auto plain = updater_settings(component, nullptr, "");
  EXPECT_EQ(plain.endpoint, "https://example.invalid/latest.json");
  EXPECT_EQ(plain.pubkey, "");
  auto over = updater_settings(component, "http://127.0.0.1:9/latest.json", "KEY");
  EXPECT_EQ(over.endpoint, "http://127.0.0.1:9/latest.json");
  EXPECT_EQ(over.pubkey, "KEY");
}

TEST_F(UpdaterTest, SignaturesMadeByMinisign) {
  const std::string bytes = "the new program\n";
  write_text(dir / "f", bytes);
  auto key = parse_minisign_public_key(pubkey());
  ASSERT_TRUE(key.ok()) << key.error();
  // The .pub text itself and its key line read the same key.
  auto from_text = parse_minisign_public_key(read_text(dir / "key.pub"));
  ASSERT_TRUE(from_text.ok());
  EXPECT_EQ(from_text->key, key->key);

  // The signature is parsed from base64 here and from minisign's plain text for the legacy one
  // below, so both spellings are covered.
  auto prehashed = parse_minisign_signature(base64_of(sign(dir / "f")));
  ASSERT_TRUE(prehashed.ok()) << prehashed.error();
  // The flag comes from the signature itself and tells verify_minisign whether to check against a
  // hash of the file or against its bytes.
  EXPECT_TRUE(prehashed->prehashed);
  EXPECT_TRUE(verify_minisign(bytes, *prehashed, *key).ok());

  auto legacy = parse_minisign_signature(sign(dir / "f", "key", true));
  ASSERT_TRUE(legacy.ok()) << legacy.error();
  EXPECT_FALSE(legacy->prehashed);
  EXPECT_TRUE(verify_minisign(bytes, *legacy, *key).ok());

  // Each refusal is matched against a piece of its message, so a case that fails for some other
  // reason does not pass as correct.
  struct Refused {
    const char* what;
    Result<void> result;
    const char* text;
  };
  // The file and its signature still agree in this copy; the refusal comes from the second
  // signature, which covers the trusted comment.
  auto tampered_comment = *prehashed;
  tampered_comment.trusted_comment += " (edited)";
  // Parsing succeeds with any well-formed signature. That it was made by a different key comes out
  // when it is verified.
  auto other = parse_minisign_signature(sign(dir / "f", "other"));
  ASSERT_TRUE(other.ok());
  Refused refused[] = {
      {"tampered file", verify_minisign("the new program!\n", *prehashed, *key), "does not match the downloaded file"},
      {"tampered legacy file", verify_minisign("x", *legacy, *key), "does not match the downloaded file"},
      {"tampered trusted comment", verify_minisign(bytes, tampered_comment, *key), "trusted comment"},
      {"other key", verify_minisign(bytes, *other, *key), "another key"},
  };
  for (auto& r : refused) {
    ASSERT_FALSE(r.result.ok()) << r.what;
    EXPECT_NE(r.result.error().find(r.text), std::string::npos) << r.what << ": " << r.result.error();
  }

  // Text that is not base64 and base64 that holds no complete signature both have to end in an
  // error result.
  for (const char* junk : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"})
    EXPECT_FALSE(parse_minisign_signature(junk).ok()) << junk;
  // Four characters with one "=" decode to two bytes, far too few for a key.
  EXPECT_FALSE(parse_minisign_public_key("RWQ=").ok());
}

TEST_F(UpdaterTest, InstallsAVerifiedPackageWithProgressThatSumsToItsLength) {
  // 307207 bytes: the 7 keeps the length from being a multiple of 1024, so a reader working in
  // such blocks ends on a short chunk that the progress sum must include.
  const std::string bytes(300 * 1024 + 7, 'n');
  std::string sig = package("quillory-3.1.4", bytes);
  // The server has to run before latest.json is written, because the feed names the package by the
  // address feed.url returns.
  quillory::testing::NodeFixture feed("updates/feed.mjs", {(dir / "feed").string()});
  write_text(
      dir / "feed" / "latest.json",
      json({{"version", "3.1.4"},
            {"notes", "Faster"},
            {"platforms",
             {{feed_platform(), {{"url", feed.url("/redirect/quillory-3.1.4")}, {"signature", base64_of(sig)}}}}}})
          .dump());

  UpdaterSettings settings{feed.url("/latest.json"), pubkey()};
  auto offer = check_for_update(settings, "3.1.3");
  ASSERT_TRUE(offer.ok()) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->notes, "Faster");

  std::vector<DownloadEvent> events;
  auto done =
      download_and_install(**offer, settings, target.string(), [&](const DownloadEvent& e) { events.push_back(e); });
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_text(target), bytes);
  // The downloaded package has no such mode of its own to rely on, so the installed program must
  // end up executable like the one it replaced.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_FALSE(leftovers());

  // An ASSERT, since front() and back() below need a non-empty list. Three is the least possible:
  // Started, one Progress, Finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
  EXPECT_EQ(events.front().content_length, bytes.size());
  EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
  std::uint64_t sum = 0;
  // Runs from the second event to the last but one, leaving out Started and Finished; whatever
  // lies between must be Progress.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, DownloadEvent::Kind::Progress);
    sum += events[i].chunk_length;
  }
  EXPECT_EQ(sum, bytes.size());

  // The same feed once the new version runs: nothing to offer.
  auto again = check_for_update(settings, "3.1.4");
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->has_value());
}

// All cases share one installed program, which works because a refused download must not touch it.
// Each starts from the same "old program" the previous one has to leave behind.
TEST_F(UpdaterTest, EveryRefusedDownloadLeavesTheProgramAsItWas) {
  const std::string good = "good package";
  std::string sig = package("good", good);
  // Both texts are 12 bytes long, so the length gives nothing away and the signature check has to
  // catch the change.
  write_text(dir / "feed" / "tampered", "evil package");  // carries good's signature
  // This overwrites good.minisig on disk, but `sig` already holds the text of the first signature.
  std::string other_sig = sign(dir / "feed" / "good", "other");
  quillory::testing::NodeFixture feed("updates/feed.mjs", {(dir / "feed").string()});

  // Each row departs from a working download in one respect: the path served, the signature or the
  // configured key. The last column is the part of the message that shows the refusal had the
  // expected cause.
  struct Case {
    const char* what;
    std::string path, signature, key, error;
  } cases[] = {
      {"tampered package", "/files/tampered", sig, pubkey(), "does not match the downloaded file"},
      {"other key", "/files/good", other_sig, pubkey(), "another key"},
      {"unsigned", "/files/good", "", pubkey(), "not a minisign signature"},
      {"no key configured", "/files/good", sig, "", "No public key is configured"},
      {"404", "/files/missing", sig, pubkey(), "404"},
      {"truncated", "/truncated/good", sig, pubkey(), "Download"},
      {"stalled", "/stall/good", sig, pubkey(), "Download stalled"},
  };
  for (auto& c : cases) {
    UpdateOffer offer;
    offer.version = "3.1.4";
    offer.url = feed.url(c.path);
    offer.signature = c.signature;
    // The third member is set to 300 ms so that the stalled row is given up quickly.
    UpdaterSettings settings{feed.url("/latest.json"), c.key, std::chrono::milliseconds(300)};
    bool finished = false;
    auto r = download_and_install(offer, settings, target.string(), [&](const DownloadEvent& e) {
      finished = finished || e.kind == DownloadEvent::Kind::Finished;
    });
    // Must be an ASSERT: the next line reads r.error(), which has a meaning only when the install
    // failed.
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
    EXPECT_EQ(read_text(target), "old program") << c.what;
    EXPECT_FALSE(leftovers()) << c.what;
  }

  // A feed that cannot be fetched is an error and must not look like "no update available", which
  // is a success with an empty offer.
  UpdaterSettings no_feed{feed.url("/nothing.json"), pubkey()};
  auto missing = check_for_update(no_feed, "3.1.3");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("404"), std::string::npos) << missing.error();
}

}  // namespace
