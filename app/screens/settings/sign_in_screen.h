#pragma once
// Signing in: every "Sign in" control calls hvSignIn. The classic look starts the browser flow at
// once; the refreshed look first explains what an account is for, on a page of its own.
#include <gtkmm/box.h>

#include "app/data/account/auth.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class SignInScreen : public Gtk::Box {
 public:
  explicit SignInScreen(HvAuth& auth);
  ~SignInScreen() override;

 private:
  Gtk::Widget* build();
  void start();

  HvAuth& auth_;
  tk::Subscription watch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Whether the user is signed in afterwards. `context` is the control that asked: its look and its
// navigator decide how.
tk::Task<bool> hvSignIn(HvAuth& auth, Gtk::Widget& context);

}  // namespace hv
