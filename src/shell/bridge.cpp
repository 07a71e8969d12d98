// The page bridge. A relay in an isolated script world of the top frame is
// the only holder of the message handler, so widget frames and other
// documents cannot reach native code; the page's main world talks to the
// relay through DOM events. Main thread.
#include <webkit2/webkit2.h>

#include <iostream>

#include "shell/gobject_ptr.h"
#include "shell/internal.h"
#include "shell/page_message.h"

namespace quillory::shell {

namespace {

constexpr const char* kWorld = "quillory-bridge";
constexpr const char* kHandler = "quillory";

// Isolated world, top frame only. The request and the reply pass through as
// the texts they are: the native side reads the call, echoes its id and
// writes the envelope, so no payload is parsed or written again here.
constexpr const char* kRelay = R"JS((() => {
  if (window.top !== window || location.protocol !== "app:") return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillory;
  if (!handler) return;
  document.addEventListener("quillory:ipc-request", (e) => {
    const text = e.detail;
    if (typeof text !== "string") return;
    const answer = (reply) => document.dispatchEvent(new CustomEvent("quillory:ipc-response", { detail: reply }));
    const fail = (message) => {
      let id;
      try { id = JSON.parse(text).id; } catch (_) { return; }
      answer(JSON.stringify({ id, err: message }));
    };
    // The native side's reply arrives as the message of the rejection: an
    // envelope always starts with "{", WebKit's own failures never do.
    Promise.resolve()
      .then(() => handler.postMessage(text))
      .then(() => fail("invalid reply from the native side"),
            (err) => {
              const reply = err && err.message;
              if (typeof reply === "string" && reply.charCodeAt(0) === 123) answer(reply);
              else fail(String(reply || err));
            });
  });
})();)JS";

// Main world, top frame only: the mark the page's bridge looks for.
constexpr const char* kMark =
    R"JS(if (window.top === window && location.protocol === "app:") { Object.defineProperty(window, "__QUILLORY_SHELL__", { value: Object.freeze({ version: 1 }), configurable: false }); })JS";

// A reply travels as the text of a rejection: a plain string over WebKit's
// IPC, with no JavaScript value made on this side. Holding the message's
// context until a long command answers tore down WebKit's shared VM from our
// callback; values made in a context of our own corrupted WebKit's string
// tables once its collector ran (after a few hundred large replies). Both
// crashed the program.
void send_reply(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// Settles a page call once, on the main thread; a reply for a page that has gone is dropped by WebKit.
CommandReply make_reply(WebKitScriptMessageReply* reply, std::optional<std::string> id) {
  webkit_script_message_reply_ref(reply);
  struct Holder {
    WebKitScriptMessageReply* reply;
    bool done = false;
    std::optional<std::string> id;
    Holder(WebKitScriptMessageReply* r, std::optional<std::string> i) : reply(r), id(std::move(i)) {}
    Holder(const Holder&) = delete;
    // The last owner may be a task thread: WebKit objects are only touched on the main thread.
    ~Holder() {
      WebKitScriptMessageReply* r = reply;
      bool answered = done;
      std::string dropped = answered ? "" : reply_envelope(id, Result<ojson>::err("the call was dropped"));
      post_to_main([r, answered, dropped] {
        if (!answered) send_reply(r, dropped);
        webkit_script_message_reply_unref(r);
      });
    }
  };
  auto holder = std::make_shared<Holder>(reply, std::move(id));
  return [holder](const Result<ojson>& result) {
    auto text = std::make_shared<const std::string>(reply_envelope(holder->id, result));
    post_to_main([holder, text] {
      if (holder->done) return;
      holder->done = true;
      send_reply(holder->reply, *text);
    });
  };
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  auto& s = state();
  auto call = std::make_shared<PageCall>();
  bool bytes_payload = false;
  std::optional<std::string> read_error;
  if (jsc_value_is_string(value)) {
    gchar_ptr text(jsc_value_to_string(value));
    auto read = read_page_call(text.get());
    if (read.ok())
      *call = std::move(read.value());
    else
      read_error = read.error();
  } else {
    bytes_payload = true;
  }
  CommandReply answer = make_reply(reply, call->id);
  // Only the app's own page in window "main" may call in.
  if (!s.view || !is_app_uri(webkit_web_view_get_uri(s.view))) {
    answer(Result<ojson>::err("calls are accepted only from the app's own page"));
    return TRUE;
  }
  if (read_error) {
    answer(Result<ojson>::err(*read_error));
    return TRUE;
  }
  // A task command only hands the call to a thread, which is safe inside
  // WebKit's signal and saves a pass of the loop; one that waits behind a
  // queued call keeps its place in the order.
  if (s.calls_queued == 0 && s.hooks.command && s.hooks.starts_task && s.hooks.starts_task(call->cmd)) {
    s.hooks.command(call->cmd, call->args, bytes_payload, answer);
    return TRUE;
  }
  // Anything else runs from the loop, not inside WebKit's signal: a handler
  // may run the page's scripts or a dialog's loop.
  ++s.calls_queued;
  post_to_main([call, bytes_payload, answer] {
    auto& st = state();
    --st.calls_queued;
    const std::string& cmd = call->cmd;
    const ojson& args = call->args;
    if (cmd.find(':') != std::string::npos) {
      if (!st.grants.allows("main", true, cmd)) {
        answer(Result<ojson>::err("operation " + cmd + " not allowed by the window's capabilities"));
        return;
      }
      run_component_op(cmd, json(args), answer);
      return;
    }
    if (st.hooks.command)
      st.hooks.command(cmd, args, bytes_payload, answer);
    else
      answer(Result<ojson>::err("Command " + cmd + " not found"));
  });
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* ucm) {
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandler, kWorld);
  g_signal_connect(ucm, "script-message-with-reply-received::quillory", G_CALLBACK(on_message), nullptr);
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(kRelay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, relay);
  webkit_user_script_unref(relay);
  WebKitUserScript* mark = webkit_user_script_new(kMark, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, mark);
  webkit_user_script_unref(mark);
}

void run_page_script(const std::string& script) {
  auto& s = state();
  if (!s.view || s.destroyed) return;
  if (!s.page_ready) {
    s.pending.push_back(script);
    return;
  }
  webkit_web_view_evaluate_javascript(s.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void deliver_event(const std::string& event, const json& payload) { deliver_event(event, ojson(payload)); }

void deliver_event(const std::string& event, const ojson& payload) {
  // JSON is valid script text, U+2028 included, so the payload cannot break out of the call.
  ojson detail = {{"event", event}, {"payload", payload}};
  run_page_script("window.dispatchEvent(new CustomEvent(\"quillory:event\", {detail: " + dump_safe(detail) + "}));");
}

}  // namespace quillory::shell
