#pragma once
// The application's top-level window.
#include <functional>
#include <string>

#include "toolkit/engine/plugin_registry.h"

namespace tk::desktop {

// minimized and restored follow the window manager's iconic state; destroyed comes last.
enum class WindowEvent { closeRequested, focused, blurred, shown, hidden, minimized, restored, destroyed };

class WindowManager : public engine::Plugin {
 public:
  static constexpr const char* kName = "window_manager";
  using ListenerId = unsigned;

  // Calls ready on the main loop once the window can be shown (at once when it already can).
  virtual void whenReadyToShow(std::function<void()> ready) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Minimised windows stay mapped and reachable from the task bar.
  virtual void minimize() = 0;
  // Raises the window and gives it the keyboard focus.
  virtual void focus() = 0;
  // Hands the next show or focus the activation token a notification server gave with a click:
  // without it a Wayland compositor may refuse to raise the window.
  virtual void setActivationToken(const std::string& token) { (void)token; }
  // While on, the close button only reports closeRequested and the window stays.
  virtual void setPreventClose(bool prevent) = 0;
  virtual bool isPreventClose() = 0;
  // Destroys the window whatever prevent-close says; the application ends with it.
  virtual void destroy() = 0;
  virtual bool isVisible() = 0;
  virtual bool isFocused() = 0;

  // Listeners may remove themselves (or others) while an event is delivered.
  virtual ListenerId addListener(std::function<void(WindowEvent)> listener) = 0;
  virtual void removeListener(ListenerId id) = 0;
};

}  // namespace tk::desktop
