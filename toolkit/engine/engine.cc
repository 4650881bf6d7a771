/*
 * Finds the application bundle beside the running executable, loads its library and runs its entry
 * point inside a GTK widget. Realizing the view queues an idle callback that opens the module and
 * passes the view's host to the entry point. The application answers through setRoot, which swaps
 * the widget's child and queues the single first-frame signal. The project must be attached before
 * the view is realized, because loading and the host's accessors read their paths and arguments
 * from it.
 */
#include "toolkit/engine/engine.h"

#include <gmodule.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <new>

#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/task.h"

#ifndef TK_ASSET_FOLDER
#define TK_ASSET_FOLDER "halvane_assets"
#endif

namespace tk::engine {

// For /opt/app the library is /opt/app/lib/libapplication.so and, with the default folder name,
// the assets are in /opt/app/data/halvane_assets/assets. Nothing is checked on disk here.
BundlePaths bundleAround(const std::filesystem::path& executableDir) {
  return {executableDir, executableDir / "lib" / kAppLibraryName,
          executableDir / "data" / TK_ASSET_FOLDER / "assets"};
}

static std::filesystem::path executableDir() {
  std::array<char, 4096> buf{};
  // readlink writes no terminator, so the string is built from the returned length. An error or
  // empty result falls back to the current directory.
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::filesystem::current_path();
  return std::filesystem::path(std::string(buf.data(), static_cast<size_t>(n))).parent_path();
}

}  // namespace tk::engine

struct _TkProject {
  GObject parent_instance;
  // Raw pointers, since GObject zero-fills the instance without running C++ constructors: init
  // allocates both and finalize deletes them.
  tk::engine::BundlePaths* paths;
  std::vector<std::string>* args;
};

G_DEFINE_TYPE(TkProject, tk_project, G_TYPE_OBJECT)

static void tk_project_finalize(GObject* object) {
  auto* self = TK_PROJECT(object);
  delete self->paths;
  delete self->args;
  G_OBJECT_CLASS(tk_project_parent_class)->finalize(object);
}

static void tk_project_class_init(TkProjectClass* klass) { G_OBJECT_CLASS(klass)->finalize = tk_project_finalize; }

static void tk_project_init(TkProject* self) {
  self->paths = new tk::engine::BundlePaths(tk::engine::bundleAround(tk::engine::executableDir()));
  self->args = new std::vector<std::string>();
}

TkProject* tk_project_new(void) { return TK_PROJECT(g_object_new(TK_TYPE_PROJECT, nullptr)); }

void tk_project_set_entrypoint_arguments(TkProject* project, char** argv) {
  g_return_if_fail(TK_IS_PROJECT(project));
  // Clearing first makes a repeated call replace the earlier arguments instead of appending to
  // them.
  project->args->clear();
  for (char** a = argv; a != nullptr && *a != nullptr; ++a) project->args->emplace_back(*a);
}

namespace {

class ViewHost;

}  // namespace

struct _TkView {
  GtkBin parent_instance;
  TkProject* project;
  GdkRGBA background;
  tk::engine::PluginRegistry* registry;
  ViewHost* host;
  GModule* module;
  // Constructed in place in init and destroyed in finalize: GObject zero-fills, never constructs.
  tk::SourcePtr start_source;
  tk::SourcePtr frame_source;
  gboolean first_frame_sent;
};

enum { SIGNAL_FIRST_FRAME, N_SIGNALS };
static guint view_signals[N_SIGNALS];

G_DEFINE_TYPE(TkView, tk_view, GTK_TYPE_BIN)

namespace {

class ViewHost final : public tk::engine::Host {
 public:
  explicit ViewHost(TkView* view) : view_(view) {}
  const std::vector<std::string>& entrypointArguments() const override { return *view_->project->args; }
  const std::filesystem::path& assetDir() const override { return view_->project->paths->assetDir; }
  tk::engine::PluginRegistry& plugins() override { return *view_->registry; }
  void setRoot(GtkWidget* root) override;
  GtkWidget* toplevel() override { return gtk_widget_get_toplevel(GTK_WIDGET(view_)); }

 private:
  TkView* view_;
};

void emit_first_frame(TkView* view) {
  view->frame_source.reset();
  if (!view->first_frame_sent) {
    // Set before emitting, so a handler that calls setRoot does not queue a second signal.
    view->first_frame_sent = TRUE;
    g_signal_emit(view, view_signals[SIGNAL_FIRST_FRAME], 0);
  }
}

void ViewHost::setRoot(GtkWidget* root) {
  // A GtkBin holds one child, so the old root has to leave before the new one is added.
  GtkWidget* old = gtk_bin_get_child(GTK_BIN(view_));
  if (old != nullptr) gtk_container_remove(GTK_CONTAINER(view_), old);
  gtk_container_add(GTK_CONTAINER(view_), root);
  gtk_widget_show(root);
  // The first frame is ready once GTK has had a turn to size the new root.
  if (!view_->first_frame_sent && !view_->frame_source) {
    // Low priority lets GTK's pending resize and redraw work run first. A second setRoot before
    // this fires finds frame_source set and queues nothing more.
    view_->frame_source = tk::idle([view = view_] { emit_first_frame(view); }, G_PRIORITY_LOW);
  }
}

// The message goes up through setRoot, so first-frame is emitted even when loading failed.
void show_load_failure(TkView* view, const char* why) {
  g_warning("Could not start the application: %s", why);
  GtkWidget* label = gtk_label_new("Halvane could not start. Run it from a terminal to see why.");
  view->host->setRoot(label);
}

void start_application(TkView* view) {
  view->start_source.reset();
  const std::string path = view->project->paths->libraryPath.string();
  // Local binding keeps the library's symbols from resolving references in modules loaded later;
  // the entry point is looked up through the module handle.
  view->module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
  if (view->module == nullptr) {
    show_load_failure(view, g_module_error());
    return;
  }
  gpointer symbol = nullptr;
  if (!g_module_symbol(view->module, tk::engine::kAppEntrySymbol, &symbol) || symbol == nullptr) {
    show_load_failure(view, "the library has no entry point");
    return;
  }
  auto entry = reinterpret_cast<tk::engine::AppEntry>(symbol);
  int rc = entry(view->host);
  // A nonzero result is only logged: the module stays loaded and any root already set stays up.
  if (rc != 0) g_warning("The application's entry point returned %d", rc);
}

}  // namespace

// A widget can be realized more than once. The module and start_source checks keep the entry point
// from being queued twice, while a library that failed to open leaves module null and is tried
// again on the next realize.
static void tk_view_realize(GtkWidget* widget) {
  GTK_WIDGET_CLASS(tk_view_parent_class)->realize(widget);
  auto* view = TK_VIEW(widget);
  // The entry point runs from the main loop, after the host has finished activation.
  if (view->module == nullptr && !view->start_source) view->start_source = tk::idle([view] { start_application(view); });
}

static gboolean tk_view_draw(GtkWidget* widget, cairo_t* cr) {
  auto* view = TK_VIEW(widget);
  // Painted before the parent draws, so the child lands on top of the background.
  gdk_cairo_set_source_rgba(cr, &view->background);
  cairo_paint(cr);
  return GTK_WIDGET_CLASS(tk_view_parent_class)->draw(widget, cr);
}

// Dispose may run more than once; g_clear_object nulls project, so its reference is dropped just
// once. The sources go here because their callbacks hold the view as a plain pointer.
static void tk_view_dispose(GObject* object) {
  auto* view = TK_VIEW(object);
  view->start_source.reset();
  view->frame_source.reset();
  g_clear_object(&view->project);
  G_OBJECT_CLASS(tk_view_parent_class)->dispose(object);
}

static void tk_view_finalize(GObject* object) {
  auto* view = TK_VIEW(object);
  delete view->host;
  delete view->registry;
  std::destroy_at(&view->start_source);
  std::destroy_at(&view->frame_source);
  // The module stays loaded: objects it created may outlive the view until the process ends.
  G_OBJECT_CLASS(tk_view_parent_class)->finalize(object);
}

static void tk_view_class_init(TkViewClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = tk_view_dispose;
  G_OBJECT_CLASS(klass)->finalize = tk_view_finalize;
  GTK_WIDGET_CLASS(klass)->realize = tk_view_realize;
  GTK_WIDGET_CLASS(klass)->draw = tk_view_draw;
  view_signals[SIGNAL_FIRST_FRAME] =
      g_signal_new("first-frame", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 0);
}

static void tk_view_init(TkView* view) {
  new (&view->start_source) tk::SourcePtr();
  new (&view->frame_source) tk::SourcePtr();
  view->registry = new tk::engine::PluginRegistry();
  view->host = new ViewHost(view);
  view->background = GdkRGBA{0, 0, 0, 1};
  gtk_widget_set_can_focus(GTK_WIDGET(view), TRUE);
  gtk_widget_set_app_paintable(GTK_WIDGET(view), TRUE);
}

TkView* tk_view_new(TkProject* project) {
  auto* view = TK_VIEW(g_object_new(TK_TYPE_VIEW, nullptr));
  // The view takes its own reference, released in dispose, so the caller keeps the one it had.
  // Until this line project is null.
  view->project = TK_PROJECT(g_object_ref(project));
  return view;
}

void tk_view_set_background_color(TkView* view, const GdkRGBA* color) {
  g_return_if_fail(TK_IS_VIEW(view));
  view->background = *color;
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

TkPluginRegistrar* tk_view_get_registrar_for_plugin(TkView* view, const gchar* name) {
  g_return_val_if_fail(TK_IS_VIEW(view), nullptr);
  // The name gets its registry slot at once, even if no plugin follows. The registrar holds the
  // view as a plain pointer and takes no reference to it.
  return new TkPluginRegistrar{view->registry->registrarFor(name), GTK_WIDGET(view)};
}

void tk_plugin_registrar_unref(TkPluginRegistrar* registrar) { delete registrar; }

tk::engine::PluginRegistry& tk_view_get_registry(TkView* view) { return *view->registry; }
