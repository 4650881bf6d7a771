/*
 * Keeps two coordinate entries in step with the point being placed. Changes in the wizard flow out
 * to the fields through write; Enter in either field flows in through submit, which hands a
 * readable point to the callback and then ends in write itself.
 */
#include "app/screens/spotter/report/where/coordinate_fields.h"

#include <gtkmm/window.h>

#include "app/models/spotter_wizard/where_entry.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {
Gtk::Entry* field(const std::string& name, const std::string& key) {
  auto* e = Gtk::make_managed<Gtk::Entry>();
  e->set_width_chars(8);
  e->set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
  e->get_accessible()->set_name(name);
  tk::setKey(*e, key);
  return e;
}
}  // namespace

WhereCoordinateFields::WhereCoordinateFields(HvReportWizard& wizard, std::function<void(HvLatLng)> typed,
                                             std::function<void()> shown)
    : wizard_(wizard),
      typed_(std::move(typed)),
      shown_(std::move(shown)),
      latitude_(field("Latitude", "wizard-where-lat")),
      longitude_(field("Longitude", "wizard-where-lon")) {
  latitude_->signal_activate().connect([this] { submit(); });
  longitude_->signal_activate().connect([this] { submit(); });
  wizardSub_ = wizard_.listen([this] { write(); });
}

// Stops listening before the members that write uses are destroyed.
WhereCoordinateFields::~WhereCoordinateFields() { wizardSub_.reset(); }

bool WhereCoordinateFields::placingSpotter() const {
  return wizard_.relay() && wizard_.placing() == HvPlacingPoint::spotter;
}

std::string WhereCoordinateFields::caption() const {
  return placingSpotter() ? "Type where " + wizard_.spotterName() + " was" : "Or type the coordinates";
}

void WhereCoordinateFields::write() {
  // Typing is never overwritten.
  if (!latitude_->has_focus() && !longitude_->has_focus()) {
    // Follows whichever point is being placed; one not yet placed empties both fields.
    const auto placed = placingSpotter() ? wizard_.relaySpotterPoint() : wizard_.eventPoint();
    latitude_->set_text(placed ? hvCoordinateText(placed->latitude) : "");
    longitude_->set_text(placed ? hvCoordinateText(placed->longitude) : "");
  }
  if (shown_) shown_();
}

void WhereCoordinateFields::submit() {
  const auto read = hvReadTypedCoordinates(latitude_->get_text().raw(), longitude_->get_text().raw());
  error_ = read.error;
  if (read.point) {
    // Focus goes first, because write skips focused fields: a typed 41.5 can then be rewritten as
    // 41.5000. After a failed reading the focus and the typed text stay for correcting.
    if (auto* top = dynamic_cast<Gtk::Window*>(latitude_->get_toplevel())) top->unset_focus();
    if (typed_) typed_(*read.point);
  }
  write();
}

}  // namespace hv
