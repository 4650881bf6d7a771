/*
 * Runs the GTK application, from its command line to its window. The command line is handled in
 * this process: the arguments are saved first, then the application is registered and activated.
 * Activation builds the window, hands the saved arguments to the toolkit project, puts the view
 * inside and registers the plugins.
 */
#include "runner/my_application.h"

#include <unistd.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "runner/generated_plugin_registrant.h"
#include "toolkit/engine/engine.h"

#ifndef HV_APP_ID
#error "HV_APP_ID must be set by the build"
#endif
#ifndef TK_ASSET_FOLDER
#error "TK_ASSET_FOLDER must be set by the build"
#endif

struct _MyApplication {
  GtkApplication parent_instance;
  // An owned, null-terminated list, null until the command line has been handled. It is freed in
  // dispose.
  char** entrypoint_arguments;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

static void first_frame_cb(MyApplication* self, TkView* view) {
  gtk_widget_show(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

// True only on an X11 screen whose window manager is not GNOME Shell. GNOME Shell and Wayland
// sessions get a header bar drawn by the application instead.
static bool use_plain_title(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  if (screen != nullptr && GDK_IS_X11_SCREEN(screen)) {
    const gchar* wm_name = gdk_x11_screen_get_window_manager_name(screen);
    return g_strcmp0(wm_name, "GNOME Shell") != 0;
  }
#endif
  return false;
}

static void set_icon(GtkWindow* window) {
  // The icon is found relative to the running program, whatever the working directory. A program
  // at /opt/app/run looks below /opt/app/data.
  g_autofree gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return;
  g_autofree gchar* dir = g_path_get_dirname(exe);
  g_autofree gchar* icon =
      g_build_filename(dir, "data", TK_ASSET_FOLDER, "assets", "images", "app-icon.png", nullptr);
  // A missing or unreadable icon is not worth a word: the window opens without one.
  g_autoptr(GError) ignored = nullptr;
  gtk_window_set_icon_from_file(window, icon, &ignored);
}

static void my_application_activate(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

  if (use_plain_title(window)) {
    gtk_window_set_title(window, "Halvane");
  } else {
    GtkHeaderBar* header_bar = GTK_HEADER_BAR(gtk_header_bar_new());
    gtk_widget_show(GTK_WIDGET(header_bar));
    gtk_header_bar_set_title(header_bar, "Halvane");
    gtk_header_bar_set_show_close_button(header_bar, TRUE);
    gtk_window_set_titlebar(window, GTK_WIDGET(header_bar));
  }

  set_icon(window);
  gtk_window_set_default_size(window, 1280, 720);

  g_autoptr(TkProject) project = tk_project_new();
  tk_project_set_entrypoint_arguments(project, self->entrypoint_arguments);

  TkView* view = tk_view_new(project);
  GdkRGBA background_color;
  gdk_rgba_parse(&background_color, "#000000");
  tk_view_set_background_color(view, &background_color);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  // The window stays hidden until the application has drawn its first frame.
  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(first_frame_cb), self);
  // A hidden window does not realize its children, so the view is realized by hand; it has to be
  // able to draw the first frame that brings the window up.
  gtk_widget_realize(GTK_WIDGET(view));

  // By now the view sits in its window and is realized, so the window manager plugin can find the
  // window and connect to it in its constructor.
  register_plugins(view);

  gtk_widget_grab_focus(GTK_WIDGET(view));
}

// Returning TRUE tells GLib that the command line is dealt with, so its own option parsing does
// not run and options reach the entry point untouched.
static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments,
                                                  int* exit_status) {
  MyApplication* self = MY_APPLICATION(application);
  // Everything after the program name belongs to the application's entry point.
  self->entrypoint_arguments = g_strdupv(*arguments + 1);

  g_autoptr(GError) error = nullptr;
  // Registration runs startup, which has to come before activation.
  if (!g_application_register(application, nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    *exit_status = 1;
    return TRUE;
  }

  g_application_activate(application);
  *exit_status = 0;
  return TRUE;
}

static void my_application_startup(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

static void my_application_shutdown(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
  MyApplication* self = MY_APPLICATION(object);
  // Dispose can run more than once. Clearing the pointer along with the free makes a second run do
  // nothing.
  g_clear_pointer(&self->entrypoint_arguments, g_strfreev);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication* self) {}

MyApplication* my_application_new() {
  // GDK takes the window's class name from the program name, so it is set before a window exists.
  // The non-unique flag below makes each launch run by itself instead of activating an instance
  // that is already running.
  g_set_prgname(HV_APP_ID);
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", HV_APP_ID, "flags",
                                     G_APPLICATION_NON_UNIQUE, nullptr));
}
