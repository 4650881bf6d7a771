#pragma once
// What the who step does in both looks: the search (debounced on the wizard's clock, Enter at
// once, the roster listed after the first frame), the switch between the search and the walk-up
// form, and the walk-up observer made from the form's four fields on every edit. The looks only
// draw it.
#include <gtkmm/entry.h>

#include <array>
#include <memory>
#include <string>

#include "app/screens/spotter/report/refresh/who_search.h"
#include "app/screens/spotter/report/refresh/wizard_view.h"

namespace hv {

class WhoStepBase : public WizardView {
 public:
  WhoSearch* search() { return search_.get(); }
  bool walkUpShown() const { return walkUp_; }

 protected:
  WhoStepBase(HvReportWizard& wizard, tk::Duration searchDelay);
  // Made once, when the view is first in a window (the session is found above it then).
  void ensureSearch();
  void toggleWalkUp();
  // The search field's text went to `text` (typed) or Enter was pressed.
  void searchTyped(const std::string& text);
  void searchEntered();
  // One of the four walk-up fields (name, callsign, phone, e-mail) changed.
  void walkUpTyped(int field, const std::string& text);
  // The step was tried and the observer is neither picked nor a complete walk-up.
  bool observerNeeded() const;
  // The search field and walk-up fields with the texts they hold, wired to the above.
  Gtk::Entry* makeSearchField();
  Gtk::Entry* makeWalkUpField(int field, const std::string& key);
  const std::string& searchText() const { return searchText_; }
  std::string trimmedSearch() const;

  std::unique_ptr<WhoSearch> search_;

 private:
  void setWalkUp();
  tk::Duration delay_;
  bool walkUp_;
  std::string searchText_;
  std::array<std::string, 4> walkUpText_;
  tk::Subscription searchSub_;
};

inline constexpr const char* kWhoWalkUpNeeded = "A name or a callsign is needed.";
inline constexpr const char* kWhoWalkUpEnough = "A name or a callsign is enough. Phone and email stay private.";

}  // namespace hv
