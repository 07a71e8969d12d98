// Downloads started in the window. A file the page made (a blob, a data URL or
// one of the app's own files) is saved where the user picks in a save dialog,
// which asks before replacing a file; anything else is refused, since the page
// never offers files from elsewhere. Under automation the file goes to
// QUILLORY_DOWNLOAD_DIR under a name not yet taken, so tests can read it.
// Main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>

#include "common/download_name.h"
#include "shell/gobject_ptr.h"
#include "shell/internal.h"

namespace quillory::shell {

bool under_automation() {
  auto& s = state();
  return s.view && webkit_web_view_is_controlled_by_automation(s.view);
}

namespace {

// Logged always; shown as a dialog when someone is there to read it.
void report(const char* heading, const std::string& detail) {
  std::cerr << "⚠️ " << heading << ": " << detail << std::endl;
  auto& s = state();
  if (!s.window || s.destroyed || under_automation()) return;
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(s.window), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_CLOSE, "%s", heading);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(box), s.config.product_name.c_str());
  g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(box);
}

std::string default_folder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  return g_get_home_dir();
}

void save_to(WebKitDownload* download, const std::string& path) {
  gchar_ptr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) {
    webkit_download_cancel(download);
    report("Download failed", "Cannot save to " + path);
    return;
  }
  webkit_download_set_destination(download, uri.get());
}

void save_without_asking(WebKitDownload* download, const std::string& name) {
  const char* dir = std::getenv("QUILLORY_DOWNLOAD_DIR");
  auto path = free_file_path(dir && dir[0] ? dir : default_folder(), name);
  if (!path.ok()) {
    webkit_download_cancel(download);
    report("Download failed", path.error());
    return;
  }
  save_to(download, path.value());
}

struct SaveDialog {
  gobject_ptr<WebKitDownload> download;
  gobject_ptr<GtkFileChooserNative> chooser;
};

void on_save_response(GtkNativeDialog*, gint response, gpointer data) {
  auto* dialog = static_cast<SaveDialog*>(data);
  WebKitDownload* download = dialog->download.get();
  gchar_ptr path;
  if (response == GTK_RESPONSE_ACCEPT)
    path.reset(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog->chooser.get())));
  if (!path) {
    webkit_download_cancel(download);
  } else {
    // The dialog has asked before accepting a name that is taken.
    if (g_file_test(path.get(), G_FILE_TEST_EXISTS)) webkit_download_set_allow_overwrite(download, TRUE);
    save_to(download, path.get());
  }
  delete dialog;
}

void ask_where(WebKitDownload* download, const std::string& name) {
  auto& s = state();
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new("Save File", s.window ? GTK_WINDOW(s.window) : nullptr,
                                                              GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), default_folder().c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
  auto* dialog = new SaveDialog{gobject_ptr<WebKitDownload>(WEBKIT_DOWNLOAD(g_object_ref(download))),
                                gobject_ptr<GtkFileChooserNative>(chooser)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_save_response), dialog);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Answered later for the save dialog: the download waits until a destination is set or it is cancelled.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (!uri || !is_page_made_download(uri)) {
    webkit_download_cancel(download);
    report("Download refused", "Only files the app makes can be saved from this window.");
    return TRUE;
  }
  std::string name = download_file_name(suggested ? suggested : "");
  if (under_automation())
    save_without_asking(download, name);
  else
    ask_where(download, name);
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer) {
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
  report("Download failed", error && error->message ? error->message : "unknown error");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

void install_downloads(WebKitWebContext* ctx) {
  g_signal_connect(ctx, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace quillory::shell
