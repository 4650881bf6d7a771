#pragma once
// Ctrl+Q on the window, SIGTERM and SIGINT all end the application through one quit action, so
// the services are released in order instead of the process just stopping.
#include <gtk/gtk.h>

#include <functional>

namespace hv {

class QuitPaths {
 public:
  QuitPaths(GtkWidget* window, std::function<void()> quit);
  ~QuitPaths();
  QuitPaths(const QuitPaths&) = delete;
  QuitPaths& operator=(const QuitPaths&) = delete;

 private:
  void fire();
  GtkWidget* window_;
  gulong keyHandler_ = 0;
  guint term_ = 0, interrupt_ = 0;
  std::function<void()> quit_;
};

}  // namespace hv
