#pragma once
// The refreshed look's profile page: a read-only overview of the user's standing as a spotter
// (account type, credential, record and profile, read together), the way to become or stay a
// spotter, the meteorologist and EOC roles, the outbox and the way into the profile editor.
#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <optional>
#include <string>

#include "app/data/spotter/spotter_api.h"
#include "app/screens/spotter/profile/spotter_profile_form.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

// The Outbox row's value: refusals to fix before drafts waiting, else "Empty".
std::string spotterOutboxValue(std::size_t refusals, std::size_t waiting);

class SpotterProfileRefresh : public Gtk::Box {
 public:
  explicit SpotterProfileRefresh(SpotterProfileOptions formOptions = {});
  ~SpotterProfileRefresh() override;

  // Starts a load; the one started last decides what is shown.
  void load();
  bool loading() const { return loading_; }
  int loadsApplied() const { return applied_; }

 private:
  void rebuild();
  void rebuildNow();
  Gtk::Widget* identity();
  Gtk::Widget* credentialCard();
  Gtk::Widget* becomeCard();
  Gtk::Widget* meteorologistCard();
  Gtk::Widget* eocCard();
  Gtk::Widget* eocRequestRow();
  Gtk::Widget* record();
  Gtk::Widget* rows();
  void open(const std::string& address);
  void editProfile();
  void say(const std::string& message);
  HvSpotterApi& api();

  SpotterProfileOptions formOptions_;
  std::unique_ptr<HvSpotterApi> api_;
  std::optional<HvAccountType> account_;
  std::optional<HvSpotterRecord> record_;
  std::optional<HvCertificate> credential_;
  std::optional<HvSpotterProfile> profile_;
  bool loading_ = true;
  std::optional<std::string> error_;
  int generation_ = 0, applied_ = 0;
  Gtk::ScrolledWindow* scroll_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  tk::Subscription themeSub_, outboxSub_, sessionSub_;
  bool loadAsked_ = false;
  bool rebuildPending_ = false;
};

}  // namespace hv
