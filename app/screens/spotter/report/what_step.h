#pragma once
// The classic what step: the most reported types as rows, the rest behind a "more" button, and
// on the wide form a search over every type. Picking a type moves the wizard on. Holds only the
// search text and whether the further types are open.
#include <gtkmm/box.h>
#include <gtkmm/entry.h>

#include <functional>

#include "app/models/spotter_wizard/report_wizard.h"
#include "app/screens/spotter/report/refresh/wizard_view.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

// A type row: glyph, label and short hint (under the label, or after it); tornado in red.
tk::Surface* reportTypeRow(HvEventType type, bool selected, std::function<void()> onTap, bool hintBelow);
// A smaller tile of glyph and label, for the further types.
tk::Surface* reportTypeTile(HvEventType type, bool selected, std::function<void()> onTap);
// The dashed "More types (n): …" button.
tk::Surface* reportMoreTypesButton(std::size_t count, std::function<void()> onTap);

class WhatStep : public Gtk::Box, public ReportInsetsHolder {
 public:
  WhatStep(HvReportWizard& wizard, tk::Insets insets, bool wide);
  bool moreOpen() const { return more_; }
  Gtk::Entry* search() const { return search_; }

 private:
  void rebuild();
  void takeFirstMatch();

  HvReportWizard& wizard_;
  bool wide_;
  bool more_;
  Gtk::Entry* search_ = nullptr;
  Gtk::Box* body_ = nullptr;
  tk::Subscription wizardSub_, themeSub_;
};

}  // namespace hv
