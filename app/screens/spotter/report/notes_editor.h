#pragma once
// The classic notes editor: a card with the label and the count of the notes' budget used, the
// notes field with the checker's findings and the spelling hints marked in it, a line with a fix
// button for each finding and a "Did you mean" line for each hint. The card's border turns to
// the warning amber while there are findings. All of the text's rules live in the wizard.
#include <string>

#include "app/screens/spotter/report/refresh/notes_field.h"
#include "app/screens/spotter/report/refresh/wizard_view.h"

namespace tk {
class KeyedBox;
class Surface;
class Text;
}

namespace hv {

class ReportNotesEditor : public WizardView {
 public:
  // Keys: "wizard-notes-<step>" (the field), "wizard-notes-fix-<step>-<n>",
  // "wizard-notes-suggest-<step>-<word>" and "wizard-notes-keep-<step>-<word>".
  ReportNotesEditor(HvReportWizard& wizard, bool takesFocus, std::string label);
  NotesField* field() { return field_; }

 protected:
  Gtk::Widget* build() override;
  void refresh() override;

 private:
  bool takesFocus_;
  std::string label_;
  std::string step_;
  NotesField* field_ = nullptr;
  tk::Surface* card_ = nullptr;
  Gtk::Box* head_ = nullptr;
  tk::Text* count_ = nullptr;
  tk::KeyedBox* lines_ = nullptr;
};

}  // namespace hv
