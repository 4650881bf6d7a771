#pragma once
// The text field of the notes editors of both looks: a GtkTextView over the wizard's notes. Every
// edit goes to the wizard first; on the wizard's notices the field takes the wizard's text only
// when it differs (a fix, a suggestion, the cap), with the cursor at the end, so typing keeps its
// cursor. The checker's findings and the spelling hints are text tags laid by the one walk of
// notes_marks, none while an input method composes; the findings' solid 2 px underline is drawn
// over the text, since a tag's underline is only as thick as the font makes it. Insertions are
// cut to the notes' budget of user-perceived characters.
#include <gtkmm/cssprovider.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <optional>
#include <string>
#include <vector>

#include "app/models/spotter_wizard/report_wizard.h"
#include "app/screens/spotter/report/refresh/notes_marks.h"
#include "toolkit/kit/style.h"

namespace hv {

struct NotesFieldLook {
  tk::TextStyle text;
  tk::Color caret;
  tk::Color findingFill;
  tk::Color findingLine;
  tk::Color spellingLine;
  int minLines = 2;
  int maxLines = 5;
};

// CSS that leaves a GTK text field's frame to its decoration and draws its text in `style`.
std::string reportFieldCss(const char* node, const tk::TextStyle& style, tk::Color caret);

class NotesField : public Gtk::TextView {
 public:
  NotesField(HvReportWizard& wizard, const NotesFieldLook& look);
  ~NotesField() override;

  // The wizard changed: take its text when it differs, then lay the marks again.
  void sync();
  // The field inside a scroller of the look's least and most visible lines (made on first use;
  // a field in a decoration of its own grows with its text instead).
  Gtk::ScrolledWindow* scroller();
  bool composing() const { return composing_; }
  // What the walk laid on the text at the last sync, in UTF-16 offsets (for tests and the bench).
  const std::vector<NotesPiece>& pieces() const { return pieces_; }
  // The character offsets of every stretch under the tag of that kind.
  std::vector<std::pair<int, int>> tagged(NotesMarkKind kind) const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  // The findings' solid underline, 2 px under the baseline in the finding colour.
  void paintFindingLines(cairo_t* cr);
  static void onInsert(GtkTextBuffer* buffer, GtkTextIter* at, gchar* text, gint length, gpointer self);
  void onChanged();
  void layMarks();
  void layMarks(const std::u16string& text);  // `text`: the buffer's text, as bufferText() reads it
  std::u16string bufferText() const;

  HvReportWizard& wizard_;
  Glib::RefPtr<Gtk::TextBuffer> buffer_;
  Glib::RefPtr<Gtk::TextTag> finding_, spelling_;
  tk::Color findingLine_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  Gtk::ScrolledWindow* scroll_ = nullptr;
  int lineBox_ = 20, minLines_ = 2, maxLines_ = 5;
  std::vector<NotesPiece> pieces_;
  int syncs_ = 0;
  bool syncing_ = false;
  bool cutting_ = false;
  bool composing_ = false;
  gulong insertHandler_ = 0, preeditHandler_ = 0;
  sigc::connection changed_;
};

}  // namespace hv
