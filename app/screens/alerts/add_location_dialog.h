#pragma once
// Finding a place by name and watching it. Results come from the backend's place index as the
// user types (220 ms after the last key, on the clock given); only the reply to the latest
// request counts, and only while the field still holds what it asked for. A user who is not
// signed in is asked to sign in first, since saved places live on the account.
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/account/auth.h"
#include "app/data/api/api.h"
#include "app/data/places/saved_locations.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class AddLocationDialog : public Gtk::Box {
 public:
  static constexpr tk::Duration kDebounce = std::chrono::milliseconds(220);
  static constexpr double kAlertRadiusMi = 8;
  // The panel: this wide where the window has room, at most this tall, and this far from the
  // window's edges.
  static constexpr int kWidth = 440, kMaxHeight = 560, kEdge = 20;
  static constexpr int kClassicWidth = 420, kClassicMaxHeight = 460, kClassicEdge = 24;

  // `auth` null: no sign-in state, the search is offered directly.
  AddLocationDialog(const RefreshPalette& p, bool classic, HvApi& api, SavedLocations& places, HvAuth* auth,
                    tk::Clock& clock = tk::Clock::system());
  ~AddLocationDialog() override;

  // Opens the dialog over the overlay host that holds `context` (the sign-in state from its
  // scope); none without a host.
  static AddLocationDialog* show(Gtk::Widget& context, HvApi& api, SavedLocations& places,
                                 tk::Clock& clock = tk::Clock::system());

  Gtk::Entry& field() { return *field_; }
  const std::vector<HvLocation>& results() const { return results_; }
  bool searching() const { return searching_; }
  bool accountView() const;
  // The status line, or empty while results are listed without a failure.
  std::string status() const;
  std::string noteLine() const;
  // The standing refusal or failure, shown emphasised in place of the note line.
  const std::optional<std::string>& note() const { return note_; }
  int requestsSent() const { return sent_; }
  bool closed() const { return closed_; }
  void close();
  // Adds the result, as a tap on its row does.
  void choose(const HvLocation& place);
  void signIn();
  // Runs when the dialog goes.
  std::function<void()> onClosed;

 private:
  void typed();
  void refresh();
  Gtk::Widget* resultRow(const HvLocation& place, bool watched);

  RefreshPalette palette_;
  bool classic_;
  HvApi& api_;
  SavedLocations& places_;
  HvAuth* auth_;
  tk::Clock& clock_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<HvLocation> results_;
  bool searching_ = false, failed_ = false, adding_ = false, signingIn_ = false, closed_ = false;
  std::optional<std::string> note_;
  std::string asked_;
  int seq_ = 0, sent_ = 0;
  tk::Timer debounce_;
  tk::Subscription placesSub_, authSub_;
  std::unique_ptr<Gtk::Entry> field_;
  Gtk::Box* searchView_ = nullptr;
  Gtk::Box* accountView_ = nullptr;
  tk::Text* note_text_ = nullptr;
  tk::Text* accountNote_ = nullptr;
  Gtk::Box* below_ = nullptr;
  tk::Surface* signInAction_ = nullptr;
  tk::Text* signInLabel_ = nullptr;
  Gtk::Widget* signInGlyph_ = nullptr;
  Gtk::Spinner* signInSpinner_ = nullptr;  // classic look only
};

}  // namespace hv
