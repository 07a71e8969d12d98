/*
 * Follows a deep link from its raw URL through classification, query parsing and logging to the
 * script that hands the answer to the page. A recording application object notes each request the
 * router makes, and route returns that record with the log text. Captured scripts are then run in
 * node by run_in_fake_page, which reports the resulting storage, events and console lines. Scripts
 * given to one such run share their storage, so their order decides the queue they leave behind.
 * The page tests need a node program that can be started.
 */
#include "lib/deep_link.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include "common/process.h"
#include "lib/single_instance.h"
#include "lib/test_env.h"
#include "shell/shell.h"

using namespace quillory;
using namespace quillory::lib;
using namespace quillory::testing;

namespace {

// Every request the router makes of the shell, in order, as one text each.
class CallLog : public AppHandleImpl {
 public:
  // Passing false plays an application without a main window, which makes the router take its
  // shorter path.
  explicit CallLog(bool window = true) : window_(window) {}
  // Plain and ordered payloads are logged in the same form. Plain JSON objects sort their keys, so
  // a payload sent through the wrong variant shows up as a changed field order.
  void emit(const std::string& event, const json& payload) override { add("emit " + event + " " + dump_safe(payload)); }
  void emit_ordered(const std::string& event, const ojson& payload) override {
    add("emit " + event + " " + dump_safe(payload));
  }
  void emit_to(const std::string& w, const std::string& event, const json& payload) override {
    add("emit_to " + w + " " + event + " " + dump_safe(payload));
  }
  void emit_to_ordered(const std::string& w, const std::string& event, const ojson& payload) override {
    add("emit_to " + w + " " + event + " " + dump_safe(payload));
  }
  // Runs the function at once on the calling thread, so everything is recorded by the time the
  // router returns and no event loop is needed.
  void post(std::function<void()> fn) override { fn(); }
  // The log gets only a short marker, which keeps the order of calls easy to compare; the script
  // text is stored separately so that it can be run later.
  void eval_in_page(const std::string& script) override {
    add("eval");
    scripts.push_back(script);
  }
  void focus_main_window() override { add("focus"); }
  bool has_window(const std::string& label) override { return window_ && label == "main"; }

  // Returns a copy made under the lock, so a caller can walk it without holding anything.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> g(m_);
    return calls_;
  }
  std::vector<std::string> scripts;

 private:
  void add(std::string s) {
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back(std::move(s));
  }
  bool window_;
  std::mutex m_;
  std::vector<std::string> calls_;
};

// Shares ownership of the recorder, so its calls and scripts can still be read after route has
// returned.
struct Routed {
  std::shared_ptr<CallLog> app;
  std::string log;
};

// Uses a fresh recorder and log for one URL, so exact call counts and full log texts can be
// compared without leftovers from earlier routing.
Routed route(const std::string& url, bool window = true) {
  auto app = std::make_shared<CallLog>(window);
  std::ostringstream log;
  route_deep_link(app, url, log);
  return {app, log.str()};
}

TEST(DeepLink, ClassifiesByRawPrefixInOrder) {
  struct Case {
    const char* url;
    DeepLinkKind kind;
  };
  // The comparison is case-sensitive and made on the raw text. Sign-in links need "auth" to end
  // there or be followed by "/", so "auth?token=t" and "authx" are unknown. The callback link is a
  // bare prefix, so "callbackXYZ" still counts. The path auth/oauth/callback stays a sign-in link,
  // as its start decides.
  const Case cases[] = {
      {"quillory://auth", DeepLinkKind::CloudSignIn},
      {"quillory://auth/", DeepLinkKind::CloudSignIn},
      {"quillory://auth/?token=t", DeepLinkKind::CloudSignIn},
      {"quillory://auth/oauth/callback?code=c", DeepLinkKind::CloudSignIn},
      {"quillory://auth?token=t", DeepLinkKind::Unknown},
      {"quillory://authx", DeepLinkKind::Unknown},
      {"quillory://authx/?token=t", DeepLinkKind::Unknown},
      {"QUILLORY://auth/?token=t", DeepLinkKind::Unknown},
      {"Quillory://oauth/callback?code=c", DeepLinkKind::Unknown},
      {"quillory://oauth/callback", DeepLinkKind::OAuthCallback},
      {"quillory://oauth/callbackXYZ?code=c", DeepLinkKind::OAuthCallback},
      {"quillory://oauth/callback/more?code=c", DeepLinkKind::OAuthCallback},
      {"quillory://oauth/call", DeepLinkKind::Unknown},
      {"quillory:/auth", DeepLinkKind::Unknown},
      {"https://auth/", DeepLinkKind::Unknown},
      {"", DeepLinkKind::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_deep_link(c.url), c.kind) << c.url;
}

TEST(DeepLink, ReadsFormEncodedQueries) {
  struct Case {
    const char* query;
    std::map<std::string, std::string> expected;
  };
  // Pairs are split before decoding, so "e%3Dq=1" has the key "e=q", and only the first "="
  // divides: "a=1=2" gives "1=2". The last duplicate wins, empty pieces are dropped, and a key
  // without "=" gets an empty value. A malformed escape such as "%zz" stays as written, while each
  // byte that is invalid UTF-8 turns into one U+FFFD.
  const Case cases[] = {
      {"state=a&state=b", {{"state", "b"}}},
      {"code=a+b%20c%2Bd", {{"code", "a b c+d"}}},
      {"st%61te=x&e%3Dq=1", {{"state", "x"}, {"e=q", "1"}}},
      {"code=&state", {{"code", ""}, {"state", ""}}},
      {"a=1=2&&b=%zz&c=%4", {{"a", "1=2"}, {"b", "%zz"}, {"c", "%4"}}},
      {"code=%FF%FEx", {{"code", "\xEF\xBF\xBD\xEF\xBF\xBDx"}}},
      {"k=%E2%9C%93", {{"k", "\xE2\x9C\x93"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_form_query(c.query), c.expected) << c.query;
}

TEST(DeepLink, PayloadsKeepFieldOrderAndUseNullForMissingKeys) {
  struct Case {
    const char* url;
    const char* payload;
  };
  // A missing key becomes null, but "code=" stays an empty string, so the page can tell them
  // apart. Keys outside the fixed set are dropped, the second state wins over the first, and
  // "code" in the fragment is not read.
  const Case cases[] = {
      {"quillory://auth", R"({"token":null,"apiUrl":null,"error":null,"error_description":null})"},
      {"quillory://auth/?apiUrl=http%3A%2F%2Flocalhost%3A1&token=t1",
       R"({"token":"t1","apiUrl":"http://localhost:1","error":null,"error_description":null})"},
      {"quillory://oauth/callback", R"({"code":null,"state":null,"error":null,"error_description":null})"},
      {"quillory://oauth/callbackXYZ?state=s1&code=c1&state=s2&x=y#code=frag",
       R"({"code":"c1","state":"s2","error":null,"error_description":null})"},
      {"quillory://oauth/callback?error=access_denied&error_description=User+said+no&code=",
       R"({"code":"","state":null,"error":"access_denied","error_description":"User said no"})"},
      {"quillory://oauth/callback?code=%FF", R"({"code":"�","state":null,"error":null,"error_description":null})"},
  };
  for (const auto& c : cases) {
    auto r = route(c.url);
    auto calls = r.app->calls();
    // Stops the test before the indexing below could run past a shorter list.
    ASSERT_EQ(calls.size(), 4u) << c.url << "\n" << r.log;
    const std::string event =
        classify_deep_link(c.url) == DeepLinkKind::CloudSignIn ? "vantrel-auth-callback" : "oauth-callback";
    // Focus, the page script (park + page event), then the window and the global emission.
    EXPECT_EQ(calls[0], "focus");
    // The script comes before both emissions, so the answer is already parked when a listener
    // hears of it.
    EXPECT_EQ(calls[1], "eval");
    EXPECT_EQ(calls[2], "emit_to main " + event + " " + c.payload) << c.url;
    EXPECT_EQ(calls[3], "emit " + event + " " + c.payload) << c.url;
  }
}

TEST(DeepLink, UnknownUrlsReachNothing) {
  // These links differ from valid ones only slightly, in a missing slash, an extra letter,
  // capitals or another host. The log may name the link but must cut it before the query.
  for (const char* url : {"quillory://auth?token=SECRET", "quillory://authx?token=SECRET",
                          "QUILLORY://auth/?token=SECRET", "quillory://other"}) {
    auto r = route(url);
    EXPECT_TRUE(r.app->calls().empty()) << url;
    EXPECT_NE(r.log.find("🔗 Unknown deep link URL: "), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("SECRET"), std::string::npos) << r.log;
  }
}

// With no window there is nothing to focus and no page to run a script in, so a single global
// emission remains.
TEST(DeepLink, WithoutTheWindowEmitsOnceThroughTheApplication) {
  auto r = route("quillory://oauth/callback?code=c&state=s", false);
  auto calls = r.app->calls();
  ASSERT_EQ(calls.size(), 1u);
  // rfind with start 0 can match only at the beginning, which makes it a prefix test.
  EXPECT_EQ(calls[0].rfind("emit oauth-callback ", 0), 0u);
  EXPECT_EQ(r.log.find("Main window focused"), std::string::npos);
  EXPECT_EQ(r.log.find("Event emitted to window"), std::string::npos);
  EXPECT_NE(r.log.find("🔗 Event emitted globally successfully!"), std::string::npos);
}

TEST(DeepLink, LogsNeverShowCodesTokensOrQueries) {
  auto oauth = route("quillory://oauth/callback?code=CODE-4711&state=st-1#frag-TOKEN-9");
  // The full log is compared, so any added line has to be checked here for what it reveals.
  // Present values are shown as "***" and absent ones as null, which still tells a maintainer
  // which fields arrived. The fragment is cut along with the query.
  EXPECT_EQ(oauth.log,
            "🔗 Routing URL: quillory://oauth/callback\n"
            "🔗 Processing URL: quillory://oauth/callback\n"
            "🔗 OAuth callback URL detected!\n"
            "🔗 Parsed code: true\n"
            "🔗 Parsed state: ***\n"
            "🔗 Emitting oauth-callback event with payload: "
            "{\"code\":\"***\",\"state\":\"***\",\"error\":null,\"error_description\":null}\n"
            "🔗 Main window focused\n"
            "🔗 JavaScript executed to store callback\n"
            "🔗 Event emitted to window successfully!\n"
            "🔗 Event emitted globally successfully!\n");

  auto cloud = route("quillory://auth/?token=TOKEN-0815");
  // Sign-in logging reports only whether a token is present and omits the payload; an absent
  // apiUrl is written as "(none)".
  EXPECT_EQ(cloud.log,
            "🔗 Routing URL: quillory://auth/\n"
            "🔐 Vantrel auth callback URL detected!\n"
            "🔐 Parsed token present: true\n"
            "🔐 Parsed apiUrl: (none)\n"
            "🔐 Emitting vantrel-auth-callback event\n"
            "🔐 Main window focused\n"
            "🔐 JavaScript executed to store Vantrel auth callback\n"
            "🔐 Event emitted to window successfully!\n"
            "🔐 Event emitted globally successfully!\n");

  // The launch of a second instance logs its arguments the same way.
  auto app = std::make_shared<CallLog>();
  std::ostringstream log;
  // The values sit in a query, behind an upper-case scheme and in a fragment. Cutting only at "?",
  // or only for recognised links, would leave one of them in the log.
  on_second_instance(app,
                     {"/usr/bin/quillory", "quillory://oauth/callback?code=CODE-1", "QUILLORY://auth/?token=TOKEN-2",
                      "quillory://auth/#token=TOKEN-3"},
                     "/home/u", log);
  for (const char* secret : {"CODE-1", "TOKEN-2", "TOKEN-3"})
    EXPECT_EQ(log.str().find(secret), std::string::npos) << log.str();
}

// Runs the page script in node with a fake window and storage; answers what the page saw.
// Several scripts run one after another in the same page, as the window
// runs them before the page has begun to listen. `stored` seeds the storage.
json run_in_fake_page(const std::vector<std::string>& scripts, const json& stored = json::object()) {
  TempDir dir;
  // Files are numbered from 0 without gaps, because the harness stops at the first number it does
  // not find.
  for (size_t i = 0; i < scripts.size(); ++i) write_file(dir / ("page" + std::to_string(i) + ".js"), scripts[i]);
  write_file(dir / "stored.json", stored.dump());
  // With "node -e" the first extra argument is argv[1], here the folder. The indirect call (0,
  // eval) runs each script in the global scope, as a page would, not inside the harness. The
  // console is replaced so that its lines are collected and standard output carries nothing but
  // the final JSON. Events are recorded without any listener, and values are stored as strings, as
  // real localStorage does.
  const std::string harness = R"JS(
    const fs = require("fs");
    const path = require("path");
    const seen = { stored: JSON.parse(fs.readFileSync(path.join(process.argv[1], "stored.json"), "utf8")), events: [], logs: [], errors: [] };
    global.CustomEvent = class { constructor(type, init) { this.type = type; this.detail = init && init.detail; } };
    global.window = {
      localStorage: {
        getItem(k) { return k in seen.stored ? seen.stored[k] : null; },
        setItem(k, v) { seen.stored[k] = String(v); },
      },
      dispatchEvent(e) { seen.events.push({ type: e.type, detail: e.detail }); return true; },
    };
    global.console = { log: (...a) => seen.logs.push(a.join(" ")), error: (...a) => seen.errors.push(a.join(" ")) };
    for (let i = 0; fs.existsSync(path.join(process.argv[1], `page${i}.js`)); i++)
      (0, eval)(fs.readFileSync(path.join(process.argv[1], `page${i}.js`), "utf8"));
    process.stdout.write(JSON.stringify(seen));
  )JS";
  auto r = run_capture({.program = "node", .args = {"-e", harness, dir.str()}, .out = Stdio::Pipe, .err = Stdio::Pipe},
                       std::nullopt, std::chrono::seconds(20));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  // A failed run answers null, and unparsable output gives a discarded value since parsing is told
  // not to throw. Neither is an object, so a caller can test is_object() before reading fields.
  if (!r.ok()) return nullptr;
  EXPECT_EQ(r->status, 0) << r->err;
  return json::parse(r->out, nullptr, false);
}

TEST(DeepLink, HostileValuesCannotBreakThePageScript) {
  // The values probe different ends of the embedding: closing the string and call, closing the
  // script element, Unicode line separators, backslashes with all three quote styles, and control
  // characters with comment marks.
  const std::string hostile[] = {
      "\"); alert(1); (\"",
      "</script><script>alert(1)</script>",
      "line\xE2\x80\xA8sep\xE2\x80\xA9para",
      "back\\slash'quote`tick${x}",
      "\n\r\t\x01 <!-- -->",
  };
  for (const auto& value : hostile) {
    // Through the whole road: URL-encode the value, route it, run the script.
    std::string enc;
    // The unsigned type matters: a signed E2 would widen to FFFFFFE2 when printed. As it is, each
    // byte gives exactly "%E2", which with the terminator fills the four bytes of the buffer.
    for (unsigned char c : value) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      enc += buf;
    }
    auto r = route("quillory://oauth/callback?code=" + enc + "&state=" + enc);
    ASSERT_EQ(r.app->scripts.size(), 1u);
    const std::string& script = r.app->scripts[0];
    // Node would run a script containing these sequences without complaint, so the text has to be
    // checked separately from its behaviour.
    EXPECT_EQ(script.find("</script"), std::string::npos);
    EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
    json seen = run_in_fake_page({script});
    ASSERT_TRUE(seen.is_object());
    ASSERT_TRUE(seen["errors"].empty()) << seen.dump();
    // Storage holds text, so the queue needs a second parse after the harness output has been
    // read.
    json queue = json::parse(seen["stored"]["pending_oauth_callback"].get<std::string>());
    ASSERT_EQ(queue.size(), 1u);
    json parked = queue[0];
    EXPECT_EQ(parked["code"], value);
    EXPECT_EQ(parked["state"], value);
    // The URL carries no timestamp; the script adds it, and the event detail must include it too,
    // since it is compared with the whole parked record.
    EXPECT_TRUE(parked["timestamp"].is_number_integer());
    ASSERT_EQ(seen["events"].size(), 1u);
    EXPECT_EQ(seen["events"][0]["type"], "oauth-callback");
    EXPECT_EQ(seen["events"][0]["detail"], parked);
    EXPECT_EQ(seen["logs"], json::array({"[OAuth] Callback received and stored"}));
  }
}

TEST(DeepLink, CloudScriptParksUnderItsOwnKeyAndReportsFailures) {
  auto r = route("quillory://auth/?token=t&apiUrl=http%3A%2F%2Flocalhost");
  ASSERT_EQ(r.app->scripts.size(), 1u);
  json seen = run_in_fake_page({r.app->scripts[0]});
  // The sign-in answer has a key of its own, so it cannot mix with a queued OAuth callback. The
  // value is an array here as well, hence the index.
  json parked = json::parse(seen["stored"]["pending_vantrel_auth_callback"].get<std::string>())[0];
  EXPECT_EQ(parked["token"], "t");
  EXPECT_EQ(parked["apiUrl"], "http://localhost");
  EXPECT_EQ(seen["events"][0]["type"], "vantrel-auth-callback");
  EXPECT_EQ(seen["logs"], json::array({"[Vantrel Auth] Callback received and stored"}));

  // Storage that throws: the error line, nothing escapes the script, and a
  // listening page still hears of the answer.
  std::string throwing = "window.localStorage.setItem = () => { throw new Error('quota'); };\n" + r.app->scripts[0];
  // The replaced setItem runs in front of the real script in the same page. The success line must
  // then be missing, since nothing was stored, while the event still goes out with the token.
  json failed = run_in_fake_page({throwing});
  EXPECT_EQ(failed["errors"], json::array({"[Vantrel Auth] Error processing callback: quota"}));
  ASSERT_EQ(failed["events"].size(), 1u);
  EXPECT_EQ(failed["events"][0]["detail"]["token"], "t");
  EXPECT_TRUE(failed["logs"].empty());
}

TEST(DeepLink, AnswersParkedBeforeThePageListensQueueInOrder) {
  auto first = route("quillory://oauth/callback?code=CODE-1&state=s1");
  auto second = route("quillory://oauth/callback?code=CODE-2&state=s2");
  // Wall-clock milliseconds, the same unit as the timestamps in the parked records, so that their
  // age can be worked out from them.
  const long now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  struct Case {
    const char* what;
    // Null means the key is left out of storage; otherwise this is the raw stored text, which need
    // not be valid JSON.
    json held;  // what the key held before
    std::vector<std::string> codes;
  };
  // A single object is taken over as the first element of the queue. A record 300001 ms old, just
  // over five minutes, is dropped, while one stamped now survives. Unreadable text is replaced
  // without an error line.
  const Case cases[] = {
      {"nothing parked", nullptr, {"CODE-1", "CODE-2"}},
      {"one record an older build parked",
       json({{"code", "OLD"}, {"timestamp", now_ms}}).dump(),
       {"OLD", "CODE-1", "CODE-2"}},
      {"a stale answer gives way",
       json::array({{{"code", "STALE"}, {"timestamp", now_ms - 300001}}}).dump(),
       {"CODE-1", "CODE-2"}},
      {"an unreadable value gives way", "{not json", {"CODE-1", "CODE-2"}},
  };
  for (const auto& c : cases) {
    json stored = json::object();
    if (!c.held.is_null()) stored["pending_oauth_callback"] = c.held;
    json seen = run_in_fake_page({first.app->scripts[0], second.app->scripts[0]}, stored);
    ASSERT_TRUE(seen.is_object()) << c.what;
    EXPECT_TRUE(seen["errors"].empty()) << c.what << seen.dump();
    std::vector<std::string> codes;
    for (const auto& parked : json::parse(seen["stored"]["pending_oauth_callback"].get<std::string>()))
      codes.push_back(parked["code"]);
    EXPECT_EQ(codes, c.codes) << c.what;
    // Each script announces its own answer only, so there are two events even when an earlier
    // record was already queued.
    ASSERT_EQ(seen["events"].size(), 2u) << c.what;
    EXPECT_EQ(seen["events"][1]["detail"]["state"], "s2") << c.what;
  }

  // Only the newest are held.
  std::vector<std::string> many(kParkedAnswersHeld + 3, first.app->scripts[0]);
  // The run holds four scripts more than the limit, so the four oldest answers must fall out and
  // the last one must be at the back.
  many.push_back(second.app->scripts[0]);
  json seen = run_in_fake_page(many);
  json queue = json::parse(seen["stored"]["pending_oauth_callback"].get<std::string>());
  ASSERT_EQ(queue.size(), kParkedAnswersHeld);
  EXPECT_EQ(queue.back()["code"], "CODE-2");
}

TEST(DeepLink, ScriptJsonEscapesEverythingThatCouldEndAScript) {
  ojson v = {{"k", "</script>&\xE2\x80\xA8\xE2\x80\xA9\xFF"}};
  EXPECT_EQ(script_json(v), R"({"k":"\u003c/script\u003e\u0026\u2028\u2029�"})");
}

TEST(DeepLink, WithoutQueryCutsQueryAndFragment) {
  // Either mark ends the visible part, and a URL with neither comes back whole.
  EXPECT_EQ(without_query("quillory://auth/?token=x"), "quillory://auth/");
  EXPECT_EQ(without_query("quillory://auth/#token=x"), "quillory://auth/");
  EXPECT_EQ(without_query("quillory://auth"), "quillory://auth");
}

TEST(DeepLink, LaunchRuleTakesExactlyOneArgumentOfOurScheme) {
  using V = std::vector<std::string>;
  struct Case {
    V args;
    V urls;
  };
  // The arguments come without the program name, unlike those of the second launch above. A
  // further argument, before or after the link, cancels the whole launch link. Accepted URLs are
  // returned in parsed form, so a space comes back as "%20".
  const Case cases[] = {
      {{"quillory://oauth/callback?code=c&state=s"}, {"quillory://oauth/callback?code=c&state=s"}},
      {{"quillory://auth"}, {"quillory://auth"}},
      // The parser lower-cases the scheme; the router then sees our own spelling.
      {{"QUILLORY://auth/?token=x"}, {"quillory://auth/?token=x"}},
      {{"quillory://auth/?token=a b"}, {"quillory://auth/?token=a%20b"}},
      {{"quillory://auth/?token=x", "other"}, {}},
      {{"other", "quillory://auth/?token=x"}, {}},
      {{"https://localhost/"}, {}},
      {{"not a url"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::launch_deep_links(c.args, "quillory"), c.urls) << ::testing::PrintToString(c.args);
}

}  // namespace

namespace quillory::lib {
namespace {

TEST(DeepLink, OutgoingSignInUrlsAreLoggedWithoutStateOrCode) {
  // Only the exact keys are masked, so "xstate" keeps its value, and a bare "state" without "="
  // has nothing to hide. Other parameters, their order and the fragment stay as they were.
  const std::pair<std::string, std::string> cases[] = {
      {"http://a/authorize?client_id=c&state=S3CR3T&scope=x", "http://a/authorize?client_id=c&state=***&scope=x"},
      {"http://a/cb?code=C0DE&state=S#frag", "http://a/cb?code=***&state=***#frag"},
      {"http://a/?xstate=1&state", "http://a/?xstate=1&state"},
      {"https://a/plain", "https://a/plain"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(with_masked_sign_in_values(url), shown);
}

}  // namespace
}  // namespace quillory::lib
