/*
 * Tests how an instance owns a D-Bus name, how a second launch hands its arguments to that owner,
 * and what the launch does when the owner is closing, silent or absent. The bus tests start a
 * dbus-daemon of their own through PrivateBus and play both sides inside one process, which works
 * because the owner's calls are served on another thread. Received carries those calls back to the
 * test thread. SilentOwner holds a name but never replies, and Recorder replaces the app so that
 * focus, events and routed links end up in one ordered list. A claim is released without naming
 * it, so it belongs to the process, and the tests keep apart by using different bus names.
 */
#include "lib/single_instance.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>

#include "common/process.h"
#include "lib/test_env.h"

using namespace quillory;
using namespace quillory::lib;
using namespace quillory::testing;

namespace {

TEST(SingleInstance, BusNamesFromTheIdentifier) {
  auto n = single_instance_bus_names("com.ferrowyn.lumbra");
  EXPECT_EQ(n.name, "org.com_ferrowyn_lumbra.SingleInstance");
  EXPECT_EQ(n.path, "/org/com_ferrowyn_lumbra/SingleInstance");
  EXPECT_EQ(n.interface, "org.SingleInstance.DBus");
  // Dots and dashes both turn into underscores, which keeps the identifier a single element of the
  // bus name and valid in an object path, where D-Bus allows neither character.
  auto dashed = single_instance_bus_names("dev.my-app.x-y");
  EXPECT_EQ(dashed.name, "org.dev_my_app_x_y.SingleInstance");
  EXPECT_EQ(dashed.path, "/org/dev_my_app_x_y/SingleInstance");
}

// A private session bus for one test: dbus-daemon prints its address on stdout.
class PrivateBus {
 public:
  PrivateBus() {
    // With --nofork the daemon stays the direct child, so the destructor can signal and reap it.
    // The loop below blocks until the address line is complete. If the daemon can't be spawned, or
    // closes its output without printing, the address stays empty, and the tests assert on that
    // before they use the bus.
    auto child = spawn({.program = "dbus-daemon",
                        .args = {"--session", "--nofork", "--print-address=1"},
                        .in = Stdio::Null,
                        .out = Stdio::Pipe,
                        .err = Stdio::Null});
    if (!child.ok()) return;
    child_ = std::move(child.value());
    char c;
    while (::read(child_->out_fd(), &c, 1) == 1 && c != '\n') address_ += c;
  }
  ~PrivateBus() {
    if (child_) {
      child_->kill(SIGTERM);
      child_->wait();
    }
  }
  const std::string& address() const { return address_; }

 private:
  std::optional<ChildProcess> child_;
  std::string address_;
};

// Filled by the claim's callback on the serving thread and read by the test thread, both under m.
// The tests share it with the callback through a shared_ptr, since a claim that isn't released can
// keep its callback after the test body has returned.
struct Received {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::vector<std::string>, std::string>> calls;
  std::thread::id thread;

  bool wait_for(size_t n) {
    // The predicate is checked before the first sleep, so a call that came in earlier is not
    // missed. The result is false if fewer than n calls have arrived after ten seconds.
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(10), [&] { return calls.size() >= n; });
  }
};

TEST(SingleInstance, SecondLaunchHandsOverWhileTheMainThreadIsBusy) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  const BusNames names = single_instance_bus_names("test.quillory-si.one");
  auto received = std::make_shared<Received>();

  ASSERT_EQ(claim_single_instance(bus.address(), names,
                                  [received](std::vector<std::string> argv, std::string cwd) {
                                    std::lock_guard<std::mutex> g(received->m);
                                    received->thread = std::this_thread::get_id();
                                    received->calls.emplace_back(std::move(argv), std::move(cwd));
                                    received->cv.notify_all();
                                  }),
            Claim::Granted);

  // A second claimant finds the name taken and is answered at once, although
  // this (the "main") thread does not serve anything meanwhile.
  std::thread second([&] {
    EXPECT_EQ(claim_single_instance(bus.address(), names, [](auto, auto) {}), Claim::Taken);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hand_over_to_running_instance(bus.address(), names,
                                            {"/bin/quillory", "quillory://auth/?token=t", "bad\xFF"}, "/work"),
              HandOver::Delivered);
    // The main thread sits in join during all this, so a prompt answer has to come from some other
    // thread.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  });
  second.join();
  ASSERT_TRUE(received->wait_for(1));
  std::lock_guard<std::mutex> g(received->m);
  EXPECT_NE(received->thread, std::this_thread::get_id());
  // The byte FF is not valid UTF-8, which D-Bus requires of strings, so it arrives as EF BF BD,
  // the encoding of the replacement character U+FFFD. The other arguments come through unchanged.
  EXPECT_EQ(received->calls[0].first,
            (std::vector<std::string>{"/bin/quillory", "quillory://auth/?token=t", "bad\xEF\xBF\xBD"}));
  EXPECT_EQ(received->calls[0].second, "/work");
}

TEST(SingleInstance, ReleasedNameCanBeClaimedByTheNextProcess) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  const BusNames names = single_instance_bus_names("test.quillory-si.restart");
  ASSERT_EQ(claim_single_instance(bus.address(), names, [](auto, auto) {}), Claim::Granted);
  // Asking again from the process that holds the name also gives Taken, so the Granted further
  // down is due to the release alone.
  EXPECT_EQ(claim_single_instance(bus.address(), names, [](auto, auto) {}), Claim::Taken);
  // What a restart does before it runs the program again.
  release_single_instance();
  EXPECT_EQ(claim_single_instance(bus.address(), names, [](auto, auto) {}), Claim::Granted);
  release_single_instance();
  release_single_instance();  // a second release finds nothing held
}

TEST(SingleInstance, NoUsableBusMeansAnOrdinaryInstance) {
  const BusNames names = single_instance_bus_names("test.quillory-si.two");
  EXPECT_EQ(claim_single_instance("unix:path=/nonexistent/bus", names, [](auto, auto) {}), Claim::Unavailable);
  // Failed means that the bus itself could not be reached. A bus that works but has no owner for
  // the name gives NoOwner, as the next test shows.
  EXPECT_EQ(hand_over_to_running_instance("unix:path=/nonexistent/bus", names, {"x"}, ""), HandOver::Failed);
}

TEST(SingleInstance, HandOverWithoutARunningInstanceFindsNoOwner) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  EXPECT_EQ(hand_over_to_running_instance(bus.address(), single_instance_bus_names("test.nobody"), {"x"}, "",
                                          std::chrono::milliseconds(2000)),
            HandOver::NoOwner);
}

// A closing instance refuses the launch without taking it, and the launch
// can see the name free once the instance has gone.
TEST(SingleInstance, AClosingInstanceRefusesAndIsWaitedFor) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  const BusNames names = single_instance_bus_names("test.quillory-si.closing");
  auto received = std::make_shared<Received>();
  ASSERT_EQ(claim_single_instance(bus.address(), names,
                                  [received](std::vector<std::string> argv, std::string cwd) {
                                    std::lock_guard<std::mutex> g(received->m);
                                    received->calls.emplace_back(std::move(argv), std::move(cwd));
                                    received->cv.notify_all();
                                  }),
            Claim::Granted);
  // The name stays owned from here on, but a call is turned away before it reaches the callback.
  // The launch therefore learns that it should wait, and its arguments remain its own to route.
  refuse_second_launches();
  EXPECT_EQ(hand_over_to_running_instance(bus.address(), names, {"/bin/quillory", "quillory://auth/?token=t"}, "/"),
            HandOver::Closing);
  {
    std::lock_guard<std::mutex> g(received->m);
    EXPECT_TRUE(received->calls.empty());
  }
  // Still owned: the wait gives up at its deadline.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_until_name_is_free(bus.address(), names, start + std::chrono::milliseconds(300)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

  // The instance ends (its name goes with it) while the launch waits.
  std::thread ending([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    release_single_instance();
  });
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_until_name_is_free(bus.address(), names, start + std::chrono::seconds(20)));
  // The thread may start its 400 ms sleep slightly before the clock is read, so the floor is 350
  // ms, which leaves 50 ms for that gap.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
  ending.join();
  // The switch names no bus and no claim, so it is turned back off before this process claims
  // again.
  refuse_second_launches(false);
  EXPECT_EQ(claim_single_instance(bus.address(), names, [](auto, auto) {}), Claim::Granted);
  release_single_instance();
}

// An owner of the name that takes ExecuteCallback and never answers it, as an
// instance caught in its last moments does. Served on a thread of its own.
class SilentOwner {
 public:
  // The order matters: connect, register the object, start the loop, and only then ask for the
  // name. A caller that sees the name owned thus finds the object already there and served. If the
  // connection fails, the constructor returns early with owns_ false and the loop, node and thread
  // unset, which the destructor allows for.
  SilentOwner(const std::string& address, const BusNames& names) : ctx_(g_main_context_new()) {
    GError* error = nullptr;
    // Opens a connection of its own instead of the shared one from g_bus_get, so disconnect can
    // close it without touching other users. The message bus flag makes GIO send the Hello call
    // that a bus expects first.
    conn_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!conn_) {
      g_clear_error(&error);
      return;
    }
    // Keeps GIO from ending the whole test process when the bus closes this connection.
    g_dbus_connection_set_exit_on_close(conn_, FALSE);
    // GIO compares an incoming call with this description and rejects one whose argument types
    // differ, so the types here have to match what the hand-over sends: an array of strings and a
    // string.
    static const char* xml =
        "<node><interface name='org.SingleInstance.DBus'><method name='ExecuteCallback'>"
        "<arg name='argv' type='as' direction='in'/><arg name='cwd' type='s' direction='in'/>"
        "</method></interface></node>";
    node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    // The handler has no captures, so it converts to the plain function pointer GIO wants. The
    // owner reaches it through the user data given at registration.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* owner = static_cast<SilentOwner*>(self);
          std::lock_guard<std::mutex> g(owner->m_);
          owner->unanswered_.push_back(invocation);  // kept, never returned
          owner->cv_.notify_all();
        },
        nullptr,
        nullptr,
        {}};
    // GIO delivers calls to an object on the context that was thread-default when the object was
    // registered. Pushing ctx_ for just this call sends them to thread_; otherwise they would go
    // to the test thread's context, where no loop runs.
    g_main_context_push_thread_default(ctx_);
    g_dbus_connection_register_object(conn_, names.path.c_str(), node_->interfaces[0], &vtable, this, nullptr, nullptr);
    g_main_context_pop_thread_default(ctx_);
    loop_ = g_main_loop_new(ctx_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(ctx_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(ctx_);
    });
    GVariant* reply =
        g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", names.name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
      guint32 code = 0;
      g_variant_get(reply, "(u)", &code);
      // In a RequestName reply, 1 means that the caller is now the primary owner. With another
      // code, or with no reply at all, owns_ stays false and the tests stop at their assertion.
      owns_ = code == 1;
      g_variant_unref(reply);
    }
    name_ = names.name;
  }
  ~SilentOwner() {
    // Closing the connection comes first, then the loop is stopped and its thread joined. After
    // that no handler can run, so unanswered_ is read below without the lock.
    disconnect();
    if (loop_) {
      g_main_loop_quit(loop_);
      thread_.join();
      g_main_loop_unref(loop_);
    }
    // GIO passes the handler a reference to the invocation that sending a reply would use up. No
    // reply is ever sent, so the references are dropped here.
    for (auto* invocation : unanswered_) g_object_unref(invocation);
    if (node_) g_dbus_node_info_unref(node_);
    g_main_context_unref(ctx_);
  }
  bool owns() const { return owns_; }
  bool wait_for_call() {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::seconds(10), [&] { return !unanswered_.empty(); });
  }
  // Gives the name up but stays on the bus, the call still unanswered.
  void release_name() {
    GVariant* reply = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", name_.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  // Leaves the bus, as a process that ends does: the bus answers the pending call with NoReply.
  void disconnect() {
    // A test may have disconnected already; the destructor's call then finds null and does
    // nothing.
    if (!conn_) return;
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    conn_ = nullptr;
  }

 private:
  GMainContext* ctx_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::thread thread_;
  std::string name_;
  bool owns_ = false;
  std::mutex m_;
  std::condition_variable cv_;
  // Guarded by m_: the handler appends on thread_ while wait_for_call looks from the test thread.
  std::vector<GDBusMethodInvocation*> unanswered_;
};

// A launch in the last moments of a shutdown: the owner takes the call and
// never answers. The launch does not count its links as handed over: it waits
// for the name, takes it, and routes them itself.
TEST(SingleInstance, AnOwnerThatNeverAnswersIsWaitedForAndTheLaunchTakesItsPlace) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  const std::vector<std::string> argv = {"/bin/quillory", "quillory://oauth/callback?code=late&state=s"};
  struct Case {
    const char* what;
    bool leaves_the_bus;  // true: the bus answers NoReply; false: the call times out
  };
  for (const Case c :
       {Case{"the owner ends mid-call", true}, Case{"the owner lets the name go, still silent", false}}) {
    // The two rounds use names ending in 1 and 2, so the second cannot meet anything left over
    // from the first.
    const BusNames names =
        single_instance_bus_names(std::string("test.quillory-si.silent") + (c.leaves_the_bus ? "1" : "2"));
    SilentOwner owner(bus.address(), names);
    ASSERT_TRUE(owner.owns()) << c.what;
    auto received = std::make_shared<Received>();
    // Stays at -1 until claim_or_hand_over returns on the other thread.
    std::atomic<int> launch{-1};
    std::thread second([&] {
      // Two limits apply: 20 seconds for the launch as a whole and 1500 ms for one unanswered
      // call. In the second case the name is let go while the call is pending, so the launch sits
      // out the 1500 ms before it can take the name.
      launch = static_cast<int>(claim_or_hand_over(
          bus.address(), names, argv, "/work",
          [received](std::vector<std::string> got, std::string cwd) {
            std::lock_guard<std::mutex> g(received->m);
            received->calls.emplace_back(std::move(got), std::move(cwd));
            received->cv.notify_all();
          },
          std::chrono::steady_clock::now() + std::chrono::seconds(20), std::chrono::milliseconds(1500)));
    });
    // The owner may only go once the call is pending. Were it to leave earlier, the launch could
    // find the name free at once and the wait would not be tested.
    ASSERT_TRUE(owner.wait_for_call()) << c.what;
    if (c.leaves_the_bus)
      owner.disconnect();
    else
      owner.release_name();
    second.join();
    EXPECT_EQ(launch.load(), static_cast<int>(Launch::RunAfterWait)) << c.what;
    // It serves the name now: the next launch hands over to it.
    EXPECT_EQ(hand_over_to_running_instance(bus.address(), names, {"/bin/quillory", "quillory://auth/?token=t"}, "/"),
              HandOver::Delivered)
        << c.what;
    ASSERT_TRUE(received->wait_for(1)) << c.what;
    // The claim belongs to the process, which claims another name in the next round.
    release_single_instance();
    // And it routes what it was launched with, as the setup step does after a wait.
    EXPECT_EQ(links_of_launch_after_wait({argv.begin() + 1, argv.end()}),
              (std::vector<std::string>{"quillory://oauth/callback?code=late&state=s"}))
        << c.what;
  }
}

TEST(SingleInstance, AnOwnerThatNeverAnswersNorEndsGivesUpAtTheDeadline) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  const BusNames names = single_instance_bus_names("test.quillory-si.hung");
  SilentOwner owner(bus.address(), names);
  ASSERT_TRUE(owner.owns());
  EXPECT_EQ(hand_over_to_running_instance(bus.address(), names, {"/bin/quillory"}, "", std::chrono::milliseconds(300)),
            HandOver::Unanswered);
  // An unanswered call uses up 300 ms of the 500 ms, which leaves about 200 ms of waiting for a
  // name that never comes free.
  EXPECT_EQ(claim_or_hand_over(
                bus.address(), names, {"/bin/quillory", "quillory://auth/?token=t"}, "", [](auto, auto) {},
                std::chrono::steady_clock::now() + std::chrono::milliseconds(500), std::chrono::milliseconds(300)),
            Launch::StillClosing);
}

TEST(SingleInstance, ALaunchAfterTheWaitRoutesEveryLinkItCarries) {
  EXPECT_EQ(links_of_launch_after_wait({"quillory://auth/?token=a", "--x", "quillory://oauth/callback?code=b",
                                        "https://example.invalid/", "quillory:/auth"}),
            (std::vector<std::string>{"quillory://auth/?token=a", "quillory://oauth/callback?code=b"}));
  EXPECT_TRUE(links_of_launch_after_wait({}).empty());
  // 100 links are more than the default bound of 64 allows, so 36 of them are not routed.
  std::vector<std::string> many(100, "quillory://oauth/callback?code=c");
  EXPECT_EQ(links_of_launch_after_wait(many).size(), SecondLaunchBound{}.links);
}

// Writes each call down as a short text, so a test can compare the order across focus, script and
// event calls. Both global emit forms give the same text, and the window-bound ones leave out
// window and payload, so a test depends on neither. It has no lock: a test must read calls only
// after the thread that made them is done.
class Recorder : public AppHandleImpl {
 public:
  explicit Recorder(bool window) : window_(window) {}
  void emit(const std::string& e, const json& p) override { calls.push_back("emit " + e + " " + p.dump()); }
  void emit_ordered(const std::string& e, const ojson& p) override { calls.push_back("emit " + e + " " + p.dump()); }
  void emit_to(const std::string&, const std::string& e, const json&) override { calls.push_back("emit_to " + e); }
  void emit_to_ordered(const std::string&, const std::string& e, const ojson&) override {
    calls.push_back("emit_to " + e);
  }
  // Runs the function at once instead of queuing it, so its effects are in calls by the time the
  // tested function returns.
  void post(std::function<void()> fn) override { fn(); }
  void eval_in_page(const std::string&) override { calls.push_back("eval"); }
  void focus_main_window() override { calls.push_back("focus"); }
  bool has_window(const std::string&) override { return window_; }
  std::vector<std::string> calls;

 private:
  bool window_;
};

TEST(SingleInstance, CallbackFocusesAnnouncesAndRoutesOurLinksInOrder) {
  auto app = std::make_shared<Recorder>(true);
  std::ostringstream log;
  on_second_instance(app,
                     {"/usr/bin/quillory", "quillory://oauth/callback?code=c1", "quillory:/auth", "https://x/",
                      "quillory://oauth/callback?code=c2"},
                     "/home/u", log);
  ASSERT_GE(app->calls.size(), 2u);
  EXPECT_EQ(app->calls[0], "focus");
  auto ev = json::parse(app->calls[1].substr(std::string("emit second-instance ").size()));
  // Compared as text because args has to be the first key, and a parsed object would not show the
  // order in which the keys were written.
  EXPECT_EQ(app->calls[1].rfind("emit second-instance {\"args\":[", 0), 0u) << app->calls[1];
  // The event carries all five arguments, even the program path and the foreign address; only the
  // routing further down filters them.
  EXPECT_EQ(ev["args"].size(), 5u);
  EXPECT_EQ(ev["cwd"], "/home/u");
  // A current time in seconds is around 1.7 billion and falls between the two limits. In
  // milliseconds it would be around 1.7 trillion, above the upper one.
  EXPECT_GT(ev["timestamp"].get<int64_t>(), 1600000000);
  EXPECT_LT(ev["timestamp"].get<int64_t>(), 100000000000);  // seconds, not milliseconds
  // Two routed links: focus, script, window and global emission each, c1 before c2.
  std::vector<std::string> rest(app->calls.begin() + 2, app->calls.end());
  EXPECT_EQ(rest, (std::vector<std::string>{
                      "focus", "eval", "emit_to oauth-callback",
                      R"(emit oauth-callback {"code":"c1","state":null,"error":null,"error_description":null})",
                      "focus", "eval", "emit_to oauth-callback",
                      R"(emit oauth-callback {"code":"c2","state":null,"error":null,"error_description":null})"}));
  const std::string out = log.str();
  // A position of 0 means the log begins with exactly this text. Links are logged without their
  // query, so the codes c1 and c2 don't show up here although the routed events carry them.
  EXPECT_EQ(
      out.find("🔁 Single instance callback triggered\n"
               "🔁 Args: [\"/usr/bin/quillory\", \"quillory://oauth/callback\", \"quillory:/auth\", \"https://x/\", "
               "\"quillory://oauth/callback\"]\n"
               "🔁 CWD: /home/u\n"
               "🔁 Focusing main window\n"
               "🔁 Second-instance event emitted successfully\n"
               "🔁 Processing argument: quillory://oauth/callback\n"
               "🔗 Deep link detected: quillory://oauth/callback\n"),
      0u)
      << out;
  // Both are logged as arguments, yet no detection line follows them: they are looked at but not
  // routed.
  EXPECT_NE(out.find("🔁 Processing argument: quillory:/auth\n🔁 Processing argument: https://x/\n"), std::string::npos);
  EXPECT_EQ(out.find("Deep link detected: quillory:/auth"), std::string::npos);
}

TEST(SingleInstance, CallbackWithoutWindowStillEmitsAndRoutes) {
  auto app = std::make_shared<Recorder>(false);
  std::ostringstream log;
  on_second_instance(app, {"/usr/bin/quillory", "quillory://auth/?token=t"}, "", log);
  // Without a window there is no focus, script or window-bound call, which leaves the announcement
  // and one global emission for the link.
  ASSERT_EQ(app->calls.size(), 2u);
  EXPECT_EQ(app->calls[0].rfind("emit second-instance ", 0), 0u);
  EXPECT_EQ(app->calls[1].rfind("emit vantrel-auth-callback ", 0), 0u);
  EXPECT_NE(log.str().find("⚠️ Main window not found\n"), std::string::npos);
  EXPECT_EQ(log.str().find("Focusing"), std::string::npos);
}

TEST(SingleInstance, TakesALaunchUpToItsBound) {
  // Small limits, so that a short list is enough to reach each one.
  const SecondLaunchBound bound{.arguments = 6, .links = 2, .bytes = 100, .cwd_bytes = 10};
  const std::string link = "quillory://oauth/callback?code=";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string cwd;
    size_t taken;
    bool cwd_dropped;
  };
  // For the byte case, 2 + 60 + 38 makes exactly 100 and still fits, so the program path counts
  // too; "cc" would make 102 and ends the taking after 3 arguments. In the link case the third
  // link stops it at 5, and the "c" behind it is lost as well. A link in the place of the program
  // path doesn't count towards the link limit.
  const Case cases[] = {
      {"within every limit", {"/q", link + "1", "x", link + "2"}, "/home", 4, false},
      {"too many arguments", {"/q", "1", "2", "3", "4", "5", "6", "7"}, "/", 6, false},
      {"a third link ends what is taken", {"/q", link + "1", "a", link + "2", "b", link + "3", "c"}, "/", 5, false},
      {"the program path is no link", {"quillory://x", link + "1", link + "2"}, "/", 3, false},
      {"too many bytes", {"/q", std::string(60, 'a'), std::string(38, 'b'), "cc", "d"}, "/", 3, false},
      {"one argument over the whole budget", {"/q", std::string(101, 'a'), "b"}, "/", 1, false},
      {"a working folder longer than any", {"/q"}, std::string(11, 'w'), 1, true},
  };
  for (const auto& c : cases) {
    TakenLaunch t = take_second_launch(c.argv, c.cwd, bound);
    // What is taken is a prefix of the list: the first argument that doesn't fit ends it, and
    // later ones are not picked even if they are small enough.
    EXPECT_EQ(t.argv, std::vector<std::string>(c.argv.begin(), c.argv.begin() + c.taken)) << c.what;
    EXPECT_EQ(t.dropped_args, c.argv.size() - c.taken) << c.what;
    EXPECT_EQ(t.dropped_cwd, c.cwd_dropped) << c.what;
    // A folder of 11 bytes against a limit of 10 is dropped whole, not cut, since a shortened path
    // would name a different folder.
    EXPECT_EQ(t.cwd, c.cwd_dropped ? "" : c.cwd) << c.what;
  }
}

TEST(SingleInstance, AHugeSecondLaunchIsTakenUpToTheBoundWithOneLine) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  const BusNames names = single_instance_bus_names("test.quillory-si.bound");
  auto app = std::make_shared<Recorder>(true);
  auto log = std::make_shared<std::ostringstream>();
  auto received = std::make_shared<Received>();
  ASSERT_EQ(claim_single_instance(bus.address(), names,
                                  [=](std::vector<std::string> argv, std::string cwd) {
                                    // Runs before the entry in calls is added. Once wait_for(1)
                                    // returns, the recorder and the log are complete, and the test
                                    // thread can read both without a lock of their own.
                                    on_second_instance(app, std::move(argv), std::move(cwd), *log);
                                    std::lock_guard<std::mutex> g(received->m);
                                    received->calls.emplace_back();
                                    received->cv.notify_all();
                                  }),
            Claim::Granted);

  // 100,000 arguments, every other one a link, handed over by a real call.
  std::vector<std::string> argv = {"/usr/bin/quillory"};
  // Odd values of i give links, and the program path shifts each argument by one, so link number k
  // has i = 2k - 1 and stands at index 2k.
  for (int i = 0; i < 100000; ++i) {
    argv.push_back(i % 2 ? "quillory://oauth/callback?code=c" + std::to_string(i) : "--plain-" + std::to_string(i));
  }
  std::thread second(
      [&] { EXPECT_EQ(hand_over_to_running_instance(bus.address(), names, argv, "/work"), HandOver::Delivered); });
  second.join();
  ASSERT_TRUE(received->wait_for(1));

  // The 64th link is argument 128; the 65th, argument 130, ends what is taken.
  const SecondLaunchBound bound;
  // One focus and one announcement, then four records for each of the 64 links: 2 + 4 * 64 = 258.
  ASSERT_EQ(app->calls.size(), 2 + 4 * bound.links);
  auto ev = json::parse(app->calls[1].substr(std::string("emit second-instance ").size()));
  // Indexes 0 to 129 are taken: the program path, 64 links and 65 plain arguments.
  ASSERT_EQ(ev["args"].size(), 130u);
  EXPECT_EQ(ev["args"][128], "quillory://oauth/callback?code=c127");
  EXPECT_EQ(ev["args"][129], "--plain-128");
  EXPECT_EQ(app->calls.back(),
            R"(emit oauth-callback {"code":"c127","state":null,"error":null,"error_description":null})");
  const std::string out = log->str();
  // 100001 arguments less the 130 taken leaves 99871. The link limit ends the taking here, well
  // before the 256 arguments are reached.
  const std::string line =
      "⚠️ Second launch too large: 99871 of 100001 arguments dropped (taken: at most 256 "
      "arguments, 64 links and 1048576 bytes)\n";
  EXPECT_NE(out.find(line), std::string::npos) << out.substr(0, 400);
  // The first and the last match are at the same place, so the line occurs once and not once per
  // dropped argument.
  EXPECT_EQ(out.find("Second launch too large"), out.rfind("Second launch too large")) << "one line";
  EXPECT_NE(out.find("🔁 Processing argument: --plain-128\n"), std::string::npos);
  EXPECT_EQ(out.find("--plain-130"), std::string::npos);
}

}  // namespace
