#pragma once
// The embedding used by the host program: the project (the bundle beside the executable), the
// view that hosts the application's root widget, and the plugin registry the view carries.
#include <gtk/gtk.h>

#ifdef __cplusplus
#include <filesystem>
#include <string>
#include <vector>

#include "toolkit/engine/plugin_registry.h"
#endif

G_BEGIN_DECLS

#define TK_TYPE_PROJECT (tk_project_get_type())
G_DECLARE_FINAL_TYPE(TkProject, tk_project, TK, PROJECT, GObject)

// The bundle beside the running executable.
TkProject* tk_project_new(void);
// Copies the NULL-terminated vector; NULL means no arguments.
void tk_project_set_entrypoint_arguments(TkProject* project, char** argv);

#define TK_TYPE_VIEW (tk_view_get_type())
G_DECLARE_FINAL_TYPE(TkView, tk_view, TK, VIEW, GtkBin)

TkView* tk_view_new(TkProject* project);
void tk_view_set_background_color(TkView* view, const GdkRGBA* color);

typedef struct _TkPluginRegistrar TkPluginRegistrar;
// The view is the plugin registry. The caller releases the registrar.
TkPluginRegistrar* tk_view_get_registrar_for_plugin(TkView* view, const gchar* name);
void tk_plugin_registrar_unref(TkPluginRegistrar* registrar);

G_END_DECLS

#ifdef __cplusplus
struct _TkPluginRegistrar {
  std::shared_ptr<tk::engine::PluginRegistrar> registrar;
  // The view the plugin serves; plugins that act on the window find its top level from it.
  GtkWidget* view = nullptr;
};

namespace tk::engine {

// What the application's entry point receives from the engine.
class Host {
 public:
  virtual ~Host() = default;
  virtual const std::vector<std::string>& entrypointArguments() const = 0;
  // data/<asset folder>/assets beside the executable.
  virtual const std::filesystem::path& assetDir() const = 0;
  virtual PluginRegistry& plugins() = 0;
  // Puts up the application's root widget (replacing any earlier one). The view's first-frame
  // signal is emitted once, after the first root has been laid out.
  virtual void setRoot(GtkWidget* root) = 0;
  virtual GtkWidget* toplevel() = 0;
};

// The application library's entry point; its symbol name is kAppEntrySymbol.
using AppEntry = int (*)(Host* host);
inline constexpr const char* kAppEntrySymbol = "tk_application_main";
inline constexpr const char* kAppLibraryName = "libapplication.so";

struct BundlePaths {
  std::filesystem::path executableDir;
  std::filesystem::path libraryPath;
  std::filesystem::path assetDir;
};
// Paths of the bundle around the given executable directory.
BundlePaths bundleAround(const std::filesystem::path& executableDir);

}  // namespace tk::engine

// The registry carried by a view (for the host program's own checks and tests).
tk::engine::PluginRegistry& tk_view_get_registry(TkView* view);
#endif
