#pragma once
// The spotter profile editor of both looks: the handle, the callsign with its licence check, the
// sharing switches, the picture, the public page (display name, bio, counties, links) and the
// contact details only forecast offices see. It talks to the spotter service through a client of
// its own, asking the sign-in for a token at every call; without one it sends nothing.
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/spotter/spotter_api.h"
#include "app/models/spotter/spotter_profile.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

struct SpotterProfileOptions {
  tk::Clock* clock = nullptr;  // the county search's pause; the system clock when none
  // Picks one picture file; the spotter session's picker when none.
  std::function<tk::Task<std::optional<std::string>>()> pickImage;
  std::filesystem::path photoDir;  // where the re-encoded picture is written; the photo folder when empty
};

class CountyPicker;
struct SocialRow {
  std::string platform;
  std::unique_ptr<Gtk::Entry> url;
};

class SpotterProfileFormScreen : public Gtk::Box {
 public:
  explicit SpotterProfileFormScreen(SpotterProfileOptions options = {});
  ~SpotterProfileFormScreen() override;

  // What tests read of the form's state.
  bool loading() const { return loading_; }
  bool locked() const { return locked_; }
  bool saving() const { return saving_; }
  bool verifying() const { return verifying_; }
  bool photoBusy() const { return photoBusy_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& notice() const { return notice_; }
  const std::vector<HvCounty>& primaryCounties() const { return primary_; }
  const std::vector<HvCounty>& secondaryCounties() const { return secondary_; }
  CountyPicker& primaryPicker() { return *primaryPicker_; }
  CountyPicker& secondaryPicker() { return *secondaryPicker_; }
  // The links a save would send: trimmed, blanks left out, "https://" put before a bare address.
  std::vector<HvSocialLink> socialLinks() const;

 private:
  friend class CountyPicker;
  void rebuild();
  void rebuildNow();
  void detachEditors();
  Gtk::Widget* buildForm();
  Gtk::Widget* buildPhoto();
  Gtk::Widget* buildPublic();
  Gtk::Widget* buildLinks();
  Gtk::Widget* buildPageLink();
  void load();
  void takeProfile(const HvSpotterProfile& p);
  void takePublicProfile(const HvSpotterProfile& p);
  void verify();
  void choosePhoto();
  void changePhoto(std::optional<std::string> path);
  void save();
  void addLink(const std::string& platform);
  void removeLink(const std::string& platform);
  tk::Task<std::optional<std::string>> token();
  HvSpotterApi& api();
  tk::Clock& clock() const;

  SpotterProfileOptions options_;
  std::unique_ptr<HvSpotterApi> api_;
  // The editors outlive the views around them, so a rebuild keeps what is typed and the cursor.
  Gtk::Entry handle_, fullName_, email_, phone_, callsign_, displayName_;
  Gtk::TextView experience_, bio_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
  bool showCallsign_ = false, discoverable_ = false, shareLocation_ = false;
  std::optional<bool> showPhoto_, publicProfile_;
  bool handleLocked_ = false;
  std::optional<tk::TimePoint> handleChangeAllowedAt_;
  std::optional<std::string> loadedHandle_, photoState_, photoUrl_, photoMessage_, hiddenReason_;
  bool photoBusy_ = false;
  std::vector<HvCounty> primary_, secondary_;
  std::vector<SocialRow> links_;
  std::unique_ptr<CountyPicker> primaryPicker_, secondaryPicker_;
  bool loading_ = true, trainingRequired_ = false, locked_ = false, saving_ = false, verifying_ = false;
  bool loadFailed_ = false;
  bool browserFailed_ = false;
  std::optional<std::string> error_, notice_, callsignStatus_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  tk::Subscription themeSub_;
  bool loadAsked_ = false;
  bool rebuildPending_ = false;
};

// The county search of the public part: a search field that asks the service 300 ms after the
// last change (nothing for fewer than two characters), the answers of only the newest search, and
// chips of the chosen counties.
class CountyPicker {
 public:
  CountyPicker(SpotterProfileFormScreen& form, std::string label, std::string note, int most, std::string key,
               std::vector<HvCounty> SpotterProfileFormScreen::*chosen);
  ~CountyPicker();
  Gtk::Widget* view();
  Gtk::Entry& search() { return search_; }
  const std::vector<HvCounty>& results() const { return results_; }
  const std::optional<std::string>& message() const { return message_; }
  void pick(HvCounty c);

 private:
  void changed();
  void run(std::string text);
  std::vector<HvCounty>& chosen() { return form_.*chosen_; }

  SpotterProfileFormScreen& form_;
  std::string label_, note_, key_;
  int most_;
  std::vector<HvCounty> SpotterProfileFormScreen::*chosen_;
  Gtk::Entry search_;
  tk::Timer timer_;
  std::vector<HvCounty> results_;
  std::optional<std::string> message_;
  int generation_ = 0;
  sigc::connection changedConn_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hv
