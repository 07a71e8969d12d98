// A native chooser for folders, which the web view's own chooser cannot pick
// (it opens files only). The dialog lives on the main thread; the asking task
// thread waits for the choice. Under automation the chooser still opens, and
// is answered as a user would: it goes to QUILLORY_FOLDER_CHOICE and presses
// Select.
#include <gtk/gtk.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>

#include "shell/gobject_ptr.h"
#include "shell/internal.h"

namespace quillory::shell {

namespace {

using Choice = Result<std::optional<std::string>>;

struct Ask {
  std::promise<Choice> answer;
  gobject_ptr<GtkFileChooserNative> chooser;
  std::string automated;  // the folder to choose under automation
  int ticks = 0;
  bool shown = false;
};

bool chooser_open = false;  // main thread

void settle(Ask* ask, Choice choice) {
  g_signal_handlers_disconnect_by_data(ask->chooser.get(), ask);
  ask->answer.set_value(std::move(choice));
  chooser_open = false;
  delete ask;
}

void on_response(GtkNativeDialog*, gint response, gpointer data) {
  auto* ask = static_cast<Ask*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar_ptr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(ask->chooser.get())));
    if (path) chosen = path.get();
  }
  settle(ask, chosen);
}

// Without a portal the native chooser is a file chooser dialog over the window.
GtkWidget* shown_chooser_dialog() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    auto* window = GTK_WIDGET(w->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_mapped(window) &&
        gtk_window_get_transient_for(GTK_WINDOW(window)) == GTK_WINDOW(state().window))
      found = window;
  }
  g_list_free(windows);
  return found;
}

// Once the chooser shows: go to the folder, and once it is there, press Select.
gboolean answer_as_user(gpointer data) {
  auto* ask = static_cast<Ask*>(data);
  GtkWidget* dialog = shown_chooser_dialog();
  if (dialog) {
    ask->shown = true;
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gchar_ptr current(gtk_file_chooser_get_current_folder(chooser));
    if (!current || ask->automated != current.get()) {
      gtk_file_chooser_set_current_folder(chooser, ask->automated.c_str());
    } else {
      std::cout << "[Skills] Folder chooser answered for automation: " << ask->automated << std::endl;
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);  // settles and frees `ask`
      return G_SOURCE_REMOVE;
    }
  }
  if (++ask->ticks < 200) return G_SOURCE_CONTINUE;
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(ask->chooser.get()));
  settle(ask, Choice::err(ask->shown ? "The folder chooser could not open " + ask->automated
                                     : "The folder chooser did not show"));
  return G_SOURCE_REMOVE;
}

void show_chooser(const std::string& title, std::promise<Choice> answer) {
  auto& s = state();
  if (!s.window || s.destroyed) return answer.set_value(Choice::err("The window is closed"));
  if (chooser_open) return answer.set_value(Choice::err("A folder chooser is already open"));
  bool automated = under_automation();
  const char* choice = std::getenv("QUILLORY_FOLDER_CHOICE");
  if (automated && (!choice || !choice[0])) return answer.set_value(std::optional<std::string>());

  auto* ask =
      new Ask{std::move(answer),
              gobject_ptr<GtkFileChooserNative>(gtk_file_chooser_native_new(
                  title.c_str(), GTK_WINDOW(s.window), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel")),
              automated ? choice : ""};
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(ask->chooser.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(ask->chooser.get()), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  g_signal_connect(ask->chooser.get(), "response", G_CALLBACK(on_response), ask);
  chooser_open = true;
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(ask->chooser.get()));
  if (automated) g_timeout_add(50, answer_as_user, ask);
}

}  // namespace

Choice choose_folder(const std::string& title) {
  if (g_main_context_is_owner(g_main_context_default()))
    return Choice::err("The folder chooser was asked for on the window's thread");
  std::promise<Choice> answer;
  auto choice = answer.get_future();
  post_to_main([title, answer = std::make_shared<std::promise<Choice>>(std::move(answer))]() mutable {
    show_chooser(title, std::move(*answer));
  });
  try {
    return choice.get();
  } catch (const std::future_error&) {
    return Choice::err("The window is closed");  // the loop ended before the chooser could show
  }
}

}  // namespace quillory::shell
