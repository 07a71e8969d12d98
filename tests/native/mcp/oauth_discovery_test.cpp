/*
 * Checks how a server's OAuth discovery data is read from its output and kept per project. The
 * first tests cover pure parsing: a JSON block, the markers around it, and the one-sentence
 * announcement that carries little more than a port. The recording tests then pass the same kinds
 * of text to handlers that write into a locked map keyed by project path and notify an app handle.
 * The last test enters one level higher, with a whole stderr line that must also reach the log
 * store.
 */
#include "mcp/oauth_discovery.h"

#include <gtest/gtest.h>

#include "mcp/stderr_reader.h"
#include "mcp_test_util.h"

namespace quillory::mcp {
namespace {

// Written in the same compact form and key order that to_json().dump() gives, so a test can
// compare output with it as text. Its type is "oauth", while a record made from an announcement
// has "oauth_discovery"; that difference shows which of the two is stored.
const char* kValidBlock =
    R"({"type":"oauth","port":4000,"resourceUri":"http://localhost:4000/mcp","authorizationServers":["http://a"],)"
    R"("scopesSupported":["read"],"wellKnownEndpoints":{"authorizationServer":"http://a/as","protectedResource":"http://a/pr"}})";

// Changes the first occurrence only. A fragment that is not in the block cannot pass unnoticed:
// the EXPECT reports it, and replace then throws out_of_range because npos lies past the end.
std::string block_with(const std::string& from, const std::string& to) {
  std::string s = kValidBlock;
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return s.replace(at, from.size(), to);
}

TEST(DiscoveryBlock, ParseTable) {
  struct Case {
    std::string text;
    bool ok;
  };
  // A port must be written as an integer from 0 to 65535, so 4000.0 fails although its value is
  // whole. Unknown keys are let through, but a known key given twice fails, at the top level and
  // inside wellKnownEndpoints alike. Spaces around the object are accepted and other trailing text
  // is not.
  const Case cases[] = {
      {kValidBlock, true},
      {std::string("  ") + kValidBlock + "  ", true},
      {block_with(R"("type":"oauth",)", R"("type":"oauth","extra":{"x":1},)"), true},
      {block_with(R"("port":4000)", R"("port":0)"), true},
      {block_with(R"("port":4000)", R"("port":65535)"), true},
      {block_with(R"("port":4000)", R"("port":70000)"), false},
      {block_with(R"("port":4000)", R"("port":4000.5)"), false},
      {block_with(R"("port":4000)", R"("port":4000.0)"), false},
      {block_with(R"("port":4000)", R"("port":"4000")"), false},
      {block_with(R"("port":4000)", R"("port":-1)"), false},
      {block_with(R"("scopesSupported":["read"],)", ""), false},
      {block_with(R"("scopesSupported":["read"])", R"("scopesSupported":[1])"), false},
      {block_with(R"("type":"oauth")", R"("type":"oauth","type":"again")"), false},
      {block_with(R"("protectedResource":"http://a/pr")",
                  R"("protectedResource":"http://a/pr","protectedResource":"x")"),
       false},
      {block_with(R"(,"protectedResource":"http://a/pr")", ""), false},
      {block_with(R"("authorizationServers":["http://a"])", R"("authorizationServers":"http://a")"), false},
      {std::string(kValidBlock) + " trailing", false},
      {"[1,2]", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = parse_discovery_json(c.text);
    // error() is read only when parsing failed, so a case that wrongly succeeds prints just its
    // text.
    EXPECT_EQ(r.ok(), c.ok) << c.text << (r.ok() ? "" : " -> " + r.error());
  }
}

TEST(DiscoveryBlock, WritesExactlySixKeysInRecordOrder) {
  // The unknown key stands first here, so output that copied the input's keys or their order would
  // differ from the expected text.
  auto r = parse_discovery_json(block_with(R"("type":"oauth",)", R"("zzz":1,"type":"oauth",)"));
  ASSERT_TRUE(r.ok());
  // Comparing dumped text rather than JSON values makes the key order part of the check.
  EXPECT_EQ(
      r->to_json().dump(),
      R"({"type":"oauth","port":4000,"resourceUri":"http://localhost:4000/mcp","authorizationServers":["http://a"],)"
      R"("scopesSupported":["read"],"wellKnownEndpoints":{"authorizationServer":"http://a/as","protectedResource":"http://a/pr"}})");
}

TEST(DiscoveryBlock, MarkersTakeFirstOpenAndFirstCloseAfterIt) {
  EXPECT_EQ(discovery_block_json("x [FERROWYN_OAUTH]{a}[/FERROWYN_OAUTH] y"), "{a}");
  // Once a block is open, a second open marker is ordinary content. The block runs on to the first
  // close marker and keeps the inner marker in its text.
  EXPECT_EQ(discovery_block_json("[FERROWYN_OAUTH]{a}[FERROWYN_OAUTH]{b}[/FERROWYN_OAUTH]"), "{a}[FERROWYN_OAUTH]{b}");
  // A close marker ahead of the open one is skipped, since the search for the close starts after
  // the open.
  EXPECT_EQ(discovery_block_json("[/FERROWYN_OAUTH][FERROWYN_OAUTH]{c}[/FERROWYN_OAUTH]"), "{c}");
  EXPECT_EQ(discovery_block_json("[FERROWYN_OAUTH]{no close"), std::nullopt);
}

TEST(DiscoveryAnnouncement, PortTable) {
  struct Case {
    const char* message;
    std::optional<uint16_t> port;
  };
  const Case cases[] = {
      {"OAuth discovery server running at http://localhost:4000", 4000},
      {"OAuth discovery server running at http://127.0.0.1:5000/x", 5000},
      {"OAuth discovery server running at http://localhost:99999", std::nullopt},
      {"OAuth discovery server running at http://localhost:99999 (127.0.0.1:6000)", 6000},
      {"OAuth discovery server running at localhost:abc, also localhost:7000", std::nullopt},  // first only
      {"OAuth discovery server running at host ON PORT 8080", 8080},
      {"OAuth discovery server running at http://localhost:"
       "123456789012345678901234567890",
       std::nullopt},
      {"OAuth discovery server running at http://localhost:0", 0},
      {"OAuth discovery server running at http://localhost:65535", 65535},
      {"OAuth discovery server running at somewhere", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(announcement_port(c.message), c.port) << c.message;
  EXPECT_TRUE(is_discovery_announcement("OAuth discovery server running at x"));
  EXPECT_TRUE(is_discovery_announcement("discovery server running at http://localhost:1"));
  EXPECT_FALSE(is_discovery_announcement("discovery server running at http://127.0.0.1:1"));
}

TEST(DiscoveryRecording, StoresReplacesAndEmits) {
  auto app = std::make_shared<test::RecordingAppHandle>();
  auto map = std::make_shared<Locked<DiscoveryMap>>();
  DiscoverySink sink{map, std::string("/proj"), app};

  handle_announcement("OAuth discovery server running at http://localhost:4000", sink);
  ASSERT_EQ(get_oauth_discovery(*map, "/proj"), announced_discovery(4000).to_json());
  EXPECT_EQ(
      announced_discovery(4000).to_json().dump(),
      R"({"type":"oauth_discovery","port":4000,"resourceUri":"http://localhost:4000",)"
      R"("authorizationServers":["http://localhost:4000"],"scopesSupported":["read","write"],)"
      R"("wellKnownEndpoints":{"authorizationServer":"http://localhost:4000/.well-known/oauth-authorization-server",)"
      R"("protectedResource":"http://localhost:4000/.well-known/oauth-protected-resource"}})");

  handle_discovery_block(std::string("[FERROWYN_OAUTH]") + kValidBlock + "[/FERROWYN_OAUTH]", sink);
  EXPECT_EQ(get_oauth_discovery(*map, "/proj")["type"], "oauth");  // the later record replaced the first
  // Paths are matched as plain text: a trailing slash makes another key, and an unknown key reads
  // as JSON null.
  EXPECT_EQ(get_oauth_discovery(*map, "/proj/"), nullptr);
  EXPECT_EQ(get_all_oauth_discoveries(*map).size(), 1u);

  auto events = app->events();
  // One event for each record stored, the replacement included. The ASSERT guards the indexing of
  // events[1] below.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].first, "oauth-discovery");
  EXPECT_EQ(events[1].second,
            (json{{"projectPath", "/proj"}, {"discovery", json(parse_discovery_json(kValidBlock)->to_json())}}));

  // A bad block changes nothing.
  handle_discovery_block("[FERROWYN_OAUTH]{\"port\":1}[/FERROWYN_OAUTH]", sink);
  // That block has a port but none of the other required keys, so it fails to parse and no third
  // event is sent.
  EXPECT_EQ(app->events().size(), 2u);
}

TEST(DiscoveryRecording, NoPathStoresNothingNoHandleStoresSilently) {
  auto app = std::make_shared<test::RecordingAppHandle>();
  auto map = std::make_shared<Locked<DiscoveryMap>>();
  // Without a project path there is no key to store under, and the event is left out too although
  // a handle is present.
  handle_announcement("OAuth discovery server running at http://localhost:4000", {map, std::nullopt, app});
  EXPECT_TRUE(map->lock()->empty());
  EXPECT_TRUE(app->events().empty());

  // A null handle only suppresses the event; the record is still stored under its project.
  handle_announcement("OAuth discovery server running at http://localhost:4001", {map, std::string("/a"), nullptr});
  handle_announcement("OAuth discovery server running at http://localhost:4002", {map, std::string("/b"), nullptr});
  // The first 17 characters reach just into the type value, which shows that "/a" comes first and
  // that its record still begins with "type".
  EXPECT_EQ(get_all_oauth_discoveries(*map).dump().substr(0, 17), R"({"/a":{"type":"oa)");
  EXPECT_EQ(get_all_oauth_discoveries(*map)["/b"]["port"], 4002);
  EXPECT_EQ(get_all_oauth_discoveries(*std::make_shared<Locked<DiscoveryMap>>()).dump(), "{}");
}

TEST(DiscoveryRecording, StructuredAnnouncementStillLogged) {
  auto logs = std::make_shared<Locked<LogStore>>();
  auto map = std::make_shared<Locked<DiscoveryMap>>();
  // The line is passed in as text, so the context can hold an empty descriptor.
  StderrReaderContext ctx{UniqueFd(), logs, map, std::string("/p"), nullptr};
  handle_stderr_line(
      R"(ZANDOR_LOG::{"message":"OAuth discovery server running at http://localhost:4321","level":"info"})", ctx);
  EXPECT_EQ(logs->lock()->size(), 1u);
  EXPECT_EQ(get_oauth_discovery(*map, "/p")["port"], 4321);
  // Without a project path the record is logged but no discovery is kept.
  StderrReaderContext no_path{UniqueFd(), logs, map, std::nullopt, nullptr};
  // Both contexts share one log store and one map, so the counts below add up: two log entries,
  // but still the single discovery from "/p". This line also has no level and is logged all the
  // same.
  handle_stderr_line(R"(ZANDOR_LOG::{"message":"OAuth discovery server running at http://localhost:1"})", no_path);
  EXPECT_EQ(logs->lock()->size(), 2u);
  EXPECT_EQ(map->lock()->size(), 1u);
}

}  // namespace
}  // namespace quillory::mcp
