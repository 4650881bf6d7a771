#pragma once
// Deleting the account for good: what goes, what stays and what this device forgets; then a
// fresh sign-in as the same account and the word DELETE before the button works.
#include <gtkmm/box.h>
#include <gtkmm/entry.h>

#include <memory>
#include <optional>
#include <string>

#include "app/data/account_deleter/account_deleter.h"
#include "toolkit/kit/color.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

inline constexpr tk::Color kDestructiveRed{0xFFF04A46};

class DeleteAccountScreen : public Gtk::Box {
 public:
  explicit DeleteAccountScreen(std::shared_ptr<HvAccountDeleter> deleter);
  ~DeleteAccountScreen() override;

  bool confirmed() const { return confirmed_; }
  bool confirming() const { return confirming_; }
  bool deleting() const { return deleting_; }
  const std::optional<std::string>& error() const { return error_; }
  bool canDelete() const;
  // What the page showed when it closed after a deletion.
  const std::optional<std::string>& passingMessage() const { return passing_; }
  // Set when the account was deleted but not all of it could be cleared from this computer: the
  // page stays and says what is left.
  const std::optional<std::string>& leftHere() const { return left_; }

 private:
  Gtk::Widget* build(tk::Rebuild& context);
  Gtk::Widget* deleteButton(bool classic);
  void confirm();
  void remove();
  void changed();
  void holdBack(bool hold);

  std::shared_ptr<HvAccountDeleter> deleter_;
  Gtk::Entry typed_;
  Gtk::Box typedBox_{Gtk::ORIENTATION_VERTICAL, 4};
  // Tells the page once what was left on this computer is gone.
  void followTheClearing();

  bool confirmed_ = false, confirming_ = false, deleting_ = false, deleted_ = false;
  std::optional<std::string> error_, passing_, left_;
  tk::Subscription clearing_;
  tk::Notifier state_, edits_;
  std::shared_ptr<ShellBackEntry> backHold_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hv
