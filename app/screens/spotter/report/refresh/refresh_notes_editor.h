#pragma once
// The refreshed notes editor: a group titled "Notes" with the count of the budget used at its
// heading's right, the notes field with its hint while empty (outlined in red while there are
// findings and it has no focus), a card with a fix button for each finding and a "Did you mean" line for each hint.
#include "app/screens/spotter/report/refresh/notes_field.h"
#include "app/screens/spotter/report/refresh/wizard_view.h"

namespace tk {
class KeyedBox;
class Surface;
class Text;
}

namespace hv {

class RefreshNotesEditor : public WizardView {
 public:
  // Keys as the classic editor's: "wizard-notes-<step>", "wizard-notes-fix-<step>-<n>",
  // "wizard-notes-suggest-<step>-<word>", "wizard-notes-keep-<step>-<word>".
  explicit RefreshNotesEditor(HvReportWizard& wizard);
  NotesField* field() { return field_; }

 protected:
  Gtk::Widget* build() override;
  void refresh() override;

 private:
  void outline();
  void showHint();
  std::string step_;
  NotesField* field_ = nullptr;
  tk::Surface* frame_ = nullptr;
  tk::Text* count_ = nullptr;
  tk::Text* hint_ = nullptr;
  tk::KeyedBox* lines_ = nullptr;
};

}  // namespace hv
