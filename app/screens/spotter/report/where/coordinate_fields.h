#pragma once
// The two typed-coordinate fields both looks' entries share: they show the placed point with four
// decimals unless either holds the keyboard focus, and a submission reads them (a pair in either
// is split), says what is wrong or hands the point on. The looks frame them and show the error.
#include <gtkmm/entry.h>

#include <functional>
#include <string>

#include "app/models/spotter_wizard/report_wizard.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class WhereCoordinateFields {
 public:
  // `shown` runs after every write and submission, for the caption and the error.
  WhereCoordinateFields(HvReportWizard& wizard, std::function<void(HvLatLng)> typed, std::function<void()> shown);
  ~WhereCoordinateFields();

  Gtk::Entry& latitude() { return *latitude_; }
  Gtk::Entry& longitude() { return *longitude_; }
  const std::string& error() const { return error_; }
  bool placingSpotter() const;
  // "Type where <name> was" while placing the spotter, else "Or type the coordinates".
  std::string caption() const;
  void write();
  void submit();

 private:
  HvReportWizard& wizard_;
  std::function<void(HvLatLng)> typed_;
  std::function<void()> shown_;
  Gtk::Entry* latitude_;
  Gtk::Entry* longitude_;
  std::string error_;
  tk::Subscription wizardSub_;
};

}  // namespace hv
