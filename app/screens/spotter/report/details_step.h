#pragma once
// The classic details step: the questions of the chosen type's form, the time of the observation
// and the notes. Every answer lives in the wizard; the step shows it and hands every change to
// it. Missing answers are marked only once the user has tried to leave the step.
#include <optional>
#include <string>
#include <vector>

#include "app/screens/spotter/report/refresh/number_entry.h"
#include "app/screens/spotter/report/refresh/wizard_view.h"
#include "toolkit/kit/widgets.h"

namespace tk {
class KeyedBox;
}

namespace hv {

// A number answer: minus, the box with its unit, plus. Keys "wizard-details-<field key>" (the
// text box), "...-box", "...-minus", "...-plus".
class ReportNumberStepper : public Gtk::Box {
 public:
  ReportNumberStepper(HvReportWizard& wizard, HvReportField field);
  void update(bool attempted);
  NumberEntry* entry() { return entry_; }

 private:
  HvReportWizard& wizard_;
  HvReportField field_;
  NumberEntry* entry_ = nullptr;
  tk::Surface* frame_ = nullptr;
};

class DetailsStep : public WizardView, public ReportInsetsHolder {
 public:
  // Keys: "wizard-details-pick-type", "wizard-details-change-type", "wizard-details-<key>" (a
  // confirm row or number box), "wizard-details-<key>-<option>", "wizard-details-gust-<value>",
  // "wizard-details-hail-<name>", "wizard-details-change-time", "wizard-details-add-notes".
  explicit DetailsStep(HvReportWizard& wizard, tk::Insets insets = {16, 14, 16, 24});

 protected:
  Gtk::Widget* build() override;
  void refresh() override;

 private:
  struct FieldSlot {
    HvReportField field;
    tk::KeyedBox* box = nullptr;
    ReportNumberStepper* stepper = nullptr;
  };
  void refreshField(FieldSlot& slot, bool attempted);
  void refreshNotes();
  void pickTime();

  std::optional<HvEventType> builtType_;
  std::optional<bool> notesOpen_;
  std::vector<FieldSlot> fields_;
  tk::KeyedBox* observed_ = nullptr;
  tk::KeyedBox* notes_ = nullptr;
};

}  // namespace hv
