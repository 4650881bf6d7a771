/*
 * Keeps the state behind choosing an observer: the search text, the four walk-up texts, which of
 * the two forms shows, and the search itself. Edits are stored in these strings first and then
 * passed to the search or the wizard, so entries made anew start with the text typed before. The
 * search is made apart from the constructor because the session is found through the view's place
 * in the widget tree; until then search typing is only stored.
 */
#include "app/screens/spotter/report/refresh/who_step_base.h"

#include <glibmm/main.h>
#include <glibmm/ustring.h>

#include "app/models/warning_text/text.h"
#include "app/widgets/shell_context.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

std::string trim(const std::string& s) { return std::string(wt::trim(s)); }

// Text of spaces alone gives none, and " Ann " gives "Ann".
std::optional<std::string> given(const std::string& s) {
  auto t = trim(s);
  return t.empty() ? std::nullopt : std::optional<std::string>(t);
}

}  // namespace

// A walk-up already in the wizard reopens the form with its texts, in the order the field indices
// use: 0 name, 1 callsign, 2 phone, 3 e-mail. Any other observer, or none, opens the search.
WhoStepBase::WhoStepBase(HvReportWizard& wizard, tk::Duration searchDelay)
    : WizardView(wizard), delay_(searchDelay) {
  const auto& observer = wizard.observer();
  const auto* walkUp = observer ? std::get_if<HvWalkUpObserver>(&*observer) : nullptr;
  walkUp_ = walkUp != nullptr;
  if (walkUp) walkUpText_ = {walkUp->name.value_or(""), walkUp->callsign.value_or(""), walkUp->phone.value_or(""),
                             walkUp->email.value_or("")};
}

void WhoStepBase::ensureSearch() {
  if (search_) return;
  auto* scope = HvSpotterScope::maybeOf(*this);
  search_ = std::make_unique<WhoSearch>(wizard().clock(), delay_, wizard().relayOrg(),
                                        WhoSearch::lookupsOf(scope ? scope->session : nullptr));
  searchSub_ = search_->listen([this] {
    if (built()) refresh();
  });
  // The roster is listed once the first frame is up, unless the walk-up form shows.
  Glib::signal_idle().connect_once([alive = std::weak_ptr<bool>(alive_), this] {
    // By now the view may be gone or switched to the walk-up form, so the flag is tested before
    // any member is read.
    if (auto a = alive.lock(); a && *a && !walkUp_) search_->search(searchText_);
  });
}

// Switching either way replaces the wizard's observer: with the form's texts, even blank ones, or
// with none. The typed walk-up texts are kept for the next switch.
void WhoStepBase::toggleWalkUp() {
  walkUp_ = !walkUp_;
  if (walkUp_) {
    setWalkUp();
    return;
  }
  wizard().setObserver(std::nullopt);
  // Hits already found are kept. A view that opened on the walk-up form skipped its first listing,
  // so it is made up for here.
  if (search_ && search_->hits().empty()) search_->search(searchText_);
  refresh();
}

void WhoStepBase::searchTyped(const std::string& text) {
  searchText_ = text;
  if (search_) search_->typed(text);
}

void WhoStepBase::searchEntered() {
  if (search_) search_->submit(searchText_);
}

void WhoStepBase::walkUpTyped(int field, const std::string& text) {
  walkUpText_[static_cast<std::size_t>(field)] = text;
  setWalkUp();
}

// Builds the whole observer anew on each edit, so a cleared field drops out. Only the observer's
// callsign is upper-cased ("n0call" becomes "N0CALL"); the stored text stays as typed.
void WhoStepBase::setWalkUp() {
  HvWalkUpObserver o;
  o.name = given(walkUpText_[0]);
  if (auto call = given(walkUpText_[1])) o.callsign = Glib::ustring(*call).uppercase();
  o.phone = given(walkUpText_[2]);
  o.email = given(walkUpText_[3]);
  wizard().setObserver(o);
}

// A roster or directory pick is enough by itself; only a walk-up has to be complete. The cast is
// there because wizard() has no const form.
bool WhoStepBase::observerNeeded() const {
  auto& w = const_cast<WhoStepBase*>(this)->wizard();
  if (!w.attempted(HvReportStep::who)) return false;
  const auto& o = w.observer();
  if (!o) return true;
  if (const auto* walkUp = std::get_if<HvWalkUpObserver>(&*o)) return !walkUp->isComplete();
  return false;
}

std::string WhoStepBase::trimmedSearch() const { return trim(searchText_); }

Gtk::Entry* WhoStepBase::makeSearchField() {
  auto* e = Gtk::make_managed<Gtk::Entry>();
  // Set before the handler is connected, so that filling the field does not start a search.
  e->set_text(searchText_);
  e->set_input_purpose(Gtk::INPUT_PURPOSE_FREE_FORM);
  e->set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK);
  tk::setKey(*e, "wizard-who-search");
  e->signal_changed().connect([this, e] { searchTyped(e->get_text()); });
  e->signal_activate().connect([this] { searchEntered(); });
  return e;
}

Gtk::Entry* WhoStepBase::makeWalkUpField(int field, const std::string& key) {
  auto* e = Gtk::make_managed<Gtk::Entry>();
  e->set_text(walkUpText_[static_cast<std::size_t>(field)]);
  // Purposes and hints only guide input methods such as on-screen keyboards; they neither check
  // nor change the text.
  switch (field) {
    case 0: e->set_input_hints(Gtk::INPUT_HINT_UPPERCASE_WORDS); break;
    case 1: e->set_input_hints(Gtk::INPUT_HINT_UPPERCASE_CHARS | Gtk::INPUT_HINT_NO_SPELLCHECK); break;
    case 2: e->set_input_purpose(Gtk::INPUT_PURPOSE_PHONE); break;
    default: e->set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL); break;
  }
  tk::setKey(*e, key);
  // Connected after the text is set, or merely making the field would replace the wizard's
  // observer.
  e->signal_changed().connect([this, e, field] { walkUpTyped(field, e->get_text()); });
  return e;
}

}  // namespace hv
