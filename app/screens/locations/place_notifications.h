#pragma once
// One place's notification settings: the warnings banner, its alert level, the types never told
// about there and, for a place kept on the account, its sunrise and sunset, outlook, lightning
// range and hurricane and winter groups.
#include <gtkmm/box.h>

#include <optional>
#include <string>

#include "app/state/settings_console/settings_console.h"
#include "toolkit/kit/rebuild.h"

namespace hv {

inline constexpr const char* kSaveFailedNotice = "Could not save that. Check the connection and try again.";

class PlaceNotificationsBody : public Gtk::Box {
 public:
  PlaceNotificationsBody(SettingsConsole& settings, SavedLocation place);
  ~PlaceNotificationsBody() override;

 private:
  // One answer asked for when its group is first shown, kept while the group stays.
  template <class T>
  struct Asked {
    bool done = false;
    std::optional<T> value;
  };
  enum class Tell { whileShown, evenClosed };

  Gtk::Widget* build();
  Gtk::Widget* skyGroup();
  Gtk::Widget* outlookGroup();
  Gtk::Widget* lightningGroup();
  Gtk::Widget* stormGroup();
  template <class T>
  std::shared_ptr<Asked<T>> ask(tk::Task<std::optional<T>> asking);
  // Runs an account write; a refused or failed one shows the 4-s notice, while the page is shown
  // or, for `evenClosed`, over whatever the window shows by then.
  void write(tk::Task<bool> call, Tell tell = Tell::whileShown);

  SettingsConsole& settings_;
  SavedLocation place_;
  tk::Rebuild* page_ = nullptr;
  tk::Subscription watch_;
  std::shared_ptr<Asked<HvSkyPreview>> skyPreview_;
  std::shared_ptr<Asked<HvOutlookPlaceNow>> outlookNow_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The builder other screens embed (the settings screens, for the device place).
Gtk::Widget* buildPlaceNotificationsBody(SettingsConsole& settings, const SavedLocation& place);

// Pushes the page onto the nearest navigator of `context`; completes when it is closed. Without
// a back label the back button reads "Back to " and the place name.
tk::Task<void> openPlaceNotificationsPage(Gtk::Widget& context, SettingsConsole& settings, SavedLocation place,
                                          std::optional<std::string> backLabel = std::nullopt);

}  // namespace hv
