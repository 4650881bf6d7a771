/*
 * Shows the native GTK chooser for opening files and hands the chosen paths to a callback.
 * openFiles builds the dialog and returns at once; the answer comes later through the response
 * signal, where onResponse collects the names. The chooser and its callback are held together as
 * the one request in flight, and a set chooser_ is what marks the plugin as busy.
 */
#include "plugins/file_selector_plugin.h"

#include <memory>
#include <utility>

#include "plugins/view_ref.h"
#include "toolkit/platform/desktop/file_selector.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/task.h"

namespace {

using tk::desktop::OpenFileOptions;

class FileSelectorPlugin final : public tk::desktop::FileSelector {
 public:
  explicit FileSelectorPlugin(GtkWidget* view) : view_(view) {}

  // The handler carries a raw pointer to this object, so it is cut before the dialog is destroyed.
  // A callback still pending is dropped without being called.
  ~FileSelectorPlugin() override {
    if (chooser_) {
      g_signal_handlers_disconnect_by_data(chooser_.get(), this);
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser_.get()));
    }
  }

  void openFiles(const OpenFileOptions& options, Done done) override {
    if (chooser_) {
      // A request made while a chooser is open gets an empty list at once, the same answer as a
      // cancel.
      if (done) done({});
      return;
    }
    chooser_ = Chooser::adopt(gtk_file_chooser_native_new(options.title.c_str(), view_.window(),
                                                          GTK_FILE_CHOOSER_ACTION_OPEN, options.acceptLabel.c_str(),
                                                          "_Cancel"));
    done_ = std::move(done);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser_.get());
    gtk_file_chooser_set_select_multiple(fc, options.multiple);
    // The answer is a list of file system paths, which a remote location may not have.
    gtk_file_chooser_set_local_only(fc, TRUE);
    for (const auto& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
      for (const auto& m : f.mimeTypes) gtk_file_filter_add_mime_type(filter, m.c_str());
      gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
    }
    if (!options.initialDirectory.empty()) gtk_file_chooser_set_current_folder(fc, options.initialDirectory.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser_.get()), TRUE);
    g_signal_connect(chooser_.get(), "response", G_CALLBACK(onResponse), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser_.get()));
  }

 private:
  using Chooser = tk::GObjectPtr<GtkFileChooserNative>;

  static void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* self = static_cast<FileSelectorPlugin*>(data);
    std::vector<std::string> paths;
    // Any other response, such as a cancel or a closed dialog, leaves the list empty, and the
    // callback still runs.
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* l = names; l != nullptr; l = l->next) paths.emplace_back(static_cast<char*>(l->data));
      g_slist_free_full(names, g_free);
    }
    // Forget the chooser before answering, so the callback may open the next one.
    g_signal_handlers_disconnect_by_data(dialog, self);
    // Moved to a local because the callback may call openFiles, which stores a new one in done_.
    Done done = std::move(self->done_);
    self->done_ = nullptr;
    // GTK may still touch the dialog after this signal: let it go on a later turn.
    tk::post([held = std::exchange(self->chooser_, {})] {});
    if (done) done(std::move(paths));
  }

  hv::plugins::ViewRef view_;
  Chooser chooser_;
  Done done_;
};

}  // namespace

void file_selector_plugin_register_with_registrar(TkPluginRegistrar* registrar) {
  registrar->registrar->registerPlugin(std::make_shared<FileSelectorPlugin>(registrar->view));
}
