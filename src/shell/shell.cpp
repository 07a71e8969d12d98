// Window "main", the loop and the application handle. Main thread, except
// post_to_main and the handle's methods, which any thread may call.
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "shell/gobject_ptr.h"
#include "shell/internal.h"
#include "shell/policy_address.h"
#include "shell/render_mode.h"

namespace quillory::shell {

namespace {

std::vector<std::string> g_launch_args;
// Cleared when window "main" is destroyed; read from any thread.
std::atomic<bool> g_main_window_gone{false};

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

class ShellHandle final : public AppHandleImpl {
 public:
  void emit(const std::string& event, const json& payload) override {
    post_to_main([event, payload] { deliver_event(event, payload); });
  }
  void emit_ordered(const std::string& event, const ojson& payload) override {
    post_to_main([event, payload] { deliver_event(event, payload); });
  }
  void emit_to(const std::string& window, const std::string& event, const json& payload) override {
    if (window != "main") return;
    post_to_main([event, payload] { deliver_event(event, payload); });
  }
  void emit_to_ordered(const std::string& window, const std::string& event, const ojson& payload) override {
    if (window != "main") return;
    post_to_main([event, payload] { deliver_event(event, payload); });
  }
  // Before the window is created it is about to be: the loop, and with it
  // every posted request, starts only once it exists.
  bool has_window(const std::string& label) override { return label == "main" && !g_main_window_gone.load(); }
  void post(std::function<void()> fn) override { post_to_main(std::move(fn)); }
  void eval_in_page(const std::string& script) override {
    post_to_main([script] { run_page_script(script); });
  }
  void focus_main_window() override {
    post_to_main([] {
      auto& s = state();
      if (!s.window || s.destroyed) return;
      gtk_widget_show(s.window);
      gtk_window_deiconify(GTK_WINDOW(s.window));
      gtk_window_present(GTK_WINDOW(s.window));
    });
  }
};

std::string data_home() {
  const char* x = std::getenv("XDG_DATA_HOME");
  if (x && x[0] == '/') return x;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share";
}

std::string cache_home() {
  const char* x = std::getenv("XDG_CACHE_HOME");
  if (x && x[0] == '/') return x;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.cache";
}

// Browser storage lives in the application's data folder, readable by the user alone.
WebKitWebsiteDataManager* make_data_manager(const std::string& identifier) {
  std::string base = data_home() + "/" + identifier;
  std::string web = web_data_folder(identifier);
  std::string cache = cache_home() + "/" + identifier + "/webview";
  g_mkdir_with_parents(base.c_str(), 0700);
  g_mkdir_with_parents(web.c_str(), 0700);
  chmod(web.c_str(), 0700);
  g_mkdir_with_parents(cache.c_str(), 0700);
  return webkit_website_data_manager_new("base-data-directory", web.c_str(), "base-cache-directory", cache.c_str(),
                                         nullptr);
}

bool automation_requested(int argc, char** argv) {
  const char* env = std::getenv("QUILLORY_AUTOMATION");
  if (!env || std::strcmp(env, "1") != 0) return false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) return true;
  return false;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) { return state().view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  auto& s = state();
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, s.config.product_name.c_str());
  webkit_application_info_set_version(info, 3, 1, 3);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

// The address an app document should open at under the stored mode, or none.
std::optional<std::string> address_for_mode(const char* uri) {
  auto& s = state();
  if (!is_app_uri(uri) || !s.hooks.strict_mode) return std::nullopt;
  auto strict = s.hooks.strict_mode();
  if (!strict) return std::nullopt;
  return policy_address(uri, *strict);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& s = state();
  if (s.page_ready || !is_app_uri(webkit_web_view_get_uri(view))) return;
  s.page_ready = true;
  while (!s.pending.empty()) {
    std::string script = std::move(s.pending.front());
    s.pending.pop_front();
    run_page_script(script);
  }
}

bool is_outside_link(const char* uri) {
  if (!uri) return false;
  for (const char* p : {"http://", "https://", "mailto:", "tel:"})
    if (g_ascii_strncasecmp(uri, p, std::strlen(p)) == 0) return true;
  return false;
}

// Client navigation between screens drops the query from the address, so a
// later whole-document load (a reload, the router's own, history) would open
// without the policy while the stored mode is strict, or keep it after it
// was turned off. Decided on the response, the one decision that tells the
// main frame's document from a subframe's; route and fragment changes of the
// same document never get here. The document refused is never committed.
gboolean keep_address_to_mode(WebKitWebView* view, WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
  auto target = address_for_mode(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision)));
  if (!target) return FALSE;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  webkit_web_view_load_uri(view, target->c_str());
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return keep_address_to_mode(view, WEBKIT_RESPONSE_POLICY_DECISION(decision));
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // A dropped file would replace the page; never navigate to local files.
  if (uri && g_str_has_prefix(uri, "file:")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  bool user_link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  guint mods = webkit_navigation_action_get_modifiers(action);
  bool with_modifier = (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  if (is_outside_link(uri) && (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (user_link && with_modifier))) {
    auto r = open_with_desktop(uri);
    if (!r.ok()) std::cerr << "⚠️ Failed to open link: " << r.error() << std::endl;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Under automation a session closes the window through the view; treat it as the user's close.
void on_view_close(WebKitWebView*, gpointer) {
  auto& s = state();
  if (s.window && !s.destroyed) gtk_window_close(GTK_WINDOW(s.window));
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer) {
  auto& s = state();
  if (s.hooks.window_event) s.hooks.window_event(WindowEvent::CloseRequested);
  return FALSE;  // let the window close
}

void on_destroy(GtkWidget*, gpointer) {
  auto& s = state();
  if (s.destroyed) return;
  s.destroyed = true;
  g_main_window_gone.store(true);
  if (s.hooks.window_event) s.hooks.window_event(WindowEvent::Destroyed);
  s.view = nullptr;
  s.window = nullptr;
  gtk_main_quit();
}

// One page that lives as long as the window: no back-forward page cache and
// small memory caches (the files come from the embedded table anyway), and
// the web and network processes give memory back early under pressure. The
// kill threshold stays off: the window is never ended for its size.
constexpr guint kWebProcessMemoryLimitMiB = 512;
constexpr guint kNetworkProcessMemoryLimitMiB = 128;
constexpr gdouble kPressurePollSeconds = 10;

WebKitMemoryPressureSettings* memory_settings(guint limit_mib) {
  WebKitMemoryPressureSettings* m = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(m, limit_mib);
  webkit_memory_pressure_settings_set_poll_interval(m, kPressurePollSeconds);
  return m;
}

// Must run before the first data manager is made.
void apply_network_memory_settings() {
  WebKitMemoryPressureSettings* m = memory_settings(kNetworkProcessMemoryLimitMiB);
  webkit_website_data_manager_set_memory_pressure_settings(m);
  webkit_memory_pressure_settings_free(m);
}

WebKitWebContext* make_web_context(WebKitWebsiteDataManager* manager) {
  WebKitMemoryPressureSettings* m = memory_settings(kWebProcessMemoryLimitMiB);
  auto* ctx = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, "memory-pressure-settings", m, nullptr));
  webkit_memory_pressure_settings_free(m);
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return ctx;
}

GtkWidget* create_main_window(const WindowConfig& wc, bool automation) {
  auto& s = state();
  apply_network_memory_settings();
  WebKitWebsiteDataManager* manager = make_data_manager(s.config.identifier);
  s.context = make_web_context(manager);
  g_object_unref(manager);
  if (automation) {
    webkit_web_context_set_automation_allowed(s.context, TRUE);
    g_signal_connect(s.context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  register_app_scheme(s.context);
  install_downloads(s.context);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  install_bridge(ucm);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, wc.devtools);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // WebGL, video and CSS transforms still work when drawn directly.
  if (software_gl_only("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE")))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context, "user-content-manager", ucm,
                                        "settings", settings, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                        nullptr));
  g_object_unref(ucm);
  g_object_unref(settings);
  install_dialogs(s.view);
  g_signal_connect(s.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  if (automation) g_signal_connect(s.view, "close", G_CALLBACK(on_view_close), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), wc.width, wc.height);
  GdkGeometry hints{};
  hints.min_width = wc.min_width;
  hints.min_height = wc.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), wc.resizable);
  if (wc.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(g_bytes_new(s.config.icon_rgba.data(), s.config.icon_rgba.size()),
                                              GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(s.view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);

  // The start page is the root of the app scheme, not "/index.html": the client router hydrates on "/".
  std::string start = "app://localhost/";
  if (wc.url != "index.html" && !wc.url.empty()) start += wc.url;
  if (auto target = address_for_mode(start.c_str())) start = *target;
  webkit_web_view_load_uri(s.view, start.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return window;
}

}  // namespace

ShellState& state() {
  static ShellState s;
  return s;
}

void post_to_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

std::string web_data_folder(const std::string& identifier) { return data_home() + "/" + identifier + "/webview"; }

const std::vector<std::string>& launch_args() { return g_launch_args; }

AppHandle app_handle() {
  static const AppHandle handle = std::make_shared<ShellHandle>();
  return handle;
}

std::vector<std::string> launch_deep_links(const std::vector<std::string>& args, const std::string& scheme) {
  if (args.size() != 1) return {};
  GError* error = nullptr;
  // The same lenient reading the router applies, so a link it accepts is not refused here.
  GUri* uri =
      g_uri_parse(args[0].c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), &error);
  if (!uri) {
    if (error) g_error_free(error);
    return {};
  }
  std::vector<std::string> out;
  if (g_ascii_strcasecmp(g_uri_get_scheme(uri), scheme.c_str()) == 0) {
    gchar_ptr text(g_uri_to_string(uri));
    out.emplace_back(text.get());
  }
  g_uri_unref(uri);
  return out;
}

void run(int argc, char** argv, AppConfig config, Hooks hooks) {
  bool automation = automation_requested(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (automation && std::strcmp(argv[i], "--automation") == 0) continue;
    g_launch_args.emplace_back(argv[i]);
  }
  auto& s = state();
  s.config = std::move(config);
  s.hooks = std::move(hooks);
  auto grants = Grants::from_json(s.config.grants);
  if (!grants.ok()) {
    std::cerr << "error while running Quillory application: " << grants.error() << std::endl;
    std::exit(1);
  }
  s.grants = std::move(grants.value());

  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "error while running Quillory application: cannot open display" << std::endl;
    std::exit(1);
  }
  // Components in registration order; single instance first, before any window.
  if (s.hooks.single_instance && !s.hooks.single_instance(s.config)) {
    std::fflush(nullptr);
    _exit(0);
  }
  const WindowConfig* wc = s.config.window("main");
  if (!wc) {
    std::cerr << "error while running Quillory application: no window \"main\" configured" << std::endl;
    std::exit(1);
  }
  s.window = create_main_window(*wc, automation);

  auto handle = app_handle();
  post_to_main([handle] {
    auto& st = state();
    if (st.hooks.setup) st.hooks.setup(handle);
  });
  gtk_main();
  // Worker threads may still run; the records are left to the operating system.
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace quillory::shell
