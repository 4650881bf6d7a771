#pragma once
// The refreshed details step: the form's questions (the hail size in a block of its own),
// whether damage was seen, whether someone was hurt with the counts, and the notes. The time is
// asked on the what step of this look. Every answer lives in the wizard.
#include <optional>
#include <vector>

#include "app/screens/spotter/report/refresh/number_entry.h"
#include "app/theme/refresh_palette.h"
#include "app/screens/spotter/report/refresh/wizard_view.h"
#include "toolkit/kit/widgets.h"

namespace tk {
class KeyedBox;
}

namespace hv {

// A number answer in a stepper whose pill holds the text box. Keys as the classic stepper's:
// "wizard-details-<key>" (the box), "...-minus", "...-plus", "...-error" (the line under it).
class RefreshNumberStepper : public Gtk::Box {
 public:
  RefreshNumberStepper(const RefreshPalette& p, HvReportWizard& wizard, HvReportField field);
  void update(bool attempted);
  NumberEntry* entry() { return entry_; }

 private:
  void step(int direction);  // by the buttons: the new value is read out

  RefreshPalette palette_;
  HvReportWizard& wizard_;
  HvReportField field_;
  NumberEntry* entry_ = nullptr;
  tk::Surface* minus_ = nullptr;
  tk::KeyedBox* problem_ = nullptr;
  bool stepped_ = false;
};

class RefreshDetailsStep : public WizardView {
 public:
  // Keys as the classic step's, and "wizard-details-damage", "wizard-details-hurt",
  // "wizard-details-injuries-minus/plus", "wizard-details-fatalities-minus/plus".
  explicit RefreshDetailsStep(HvReportWizard& wizard, tk::Insets insets = {20, 8, 20, 24});

 protected:
  Gtk::Widget* build() override;
  void refresh() override;

 private:
  struct FieldSlot {
    HvReportField field;
    tk::KeyedBox* box = nullptr;
    RefreshNumberStepper* stepper = nullptr;
  };
  void refreshField(FieldSlot& slot, bool attempted);

  tk::Insets insets_;
  std::optional<HvEventType> builtType_;
  std::vector<FieldSlot> fields_;
  tk::KeyedBox* tiles_ = nullptr;
  RefreshNumberStepper* hailSize_ = nullptr;
  tk::KeyedBox* switches_ = nullptr;
  std::optional<std::pair<int, int>> spokenCounts_;  // hurt and killed while someone was hurt
};

}  // namespace hv
