/*
 * Shows the spotter's profile as a page that is rebuilt from member state instead of being patched
 * in place. Callbacks change a member and call rebuild(), which queues one rebuildNow() on the
 * main loop; that picks the spinner, the training card, the error page or the full form. The text
 * editors are members that move from the old view to the new one, so typed text outlives each
 * rebuild and they must be detached before the old widgets are deleted. Deferred callbacks check
 * alive_ before they touch the page.
 */
#include "app/screens/spotter/profile/spotter_profile_form.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>
#include <gtkmm/spinner.h>

#include <glib.h>

#include "app/data/account/account_deletion.h"
#include "app/data/endpoints/endpoints.h"
#include "app/data/spotter/spotter_session.h"
#include "app/models/icon_glyphs.h"
#include "app/screens/spotter/profile/profile_controls.h"
#include "app/screens/spotter/profile/profile_form_parts.h"
#include "app/screens/spotter/profile/profile_tasks.h"
#include "app/screens/spotter/profile/spotter_training_card.h"
#include "app/screens/spotter/spotter_inbox_screen.h"
#include "app/theme/hv_theme.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/location_notice.h"
#include "app/widgets/settings/settings_controls.h"
#include "app/widgets/shell_context.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/log.h"

namespace hv {

using profile_form_detail::gap;
using profile_form_detail::note;
using profile_form_detail::noteIn;
using profile_form_detail::switchRow;

namespace profile_form_detail {

// For "  ab \n" the first kept index is 2 and the last is 3, so two characters are copied. Text
// made only of blanks has no first index, and the test for that must come before the subtraction.
std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

tk::TextStyle note() { return HvText::note(); }
tk::TextStyle noteIn(tk::Color c) { return HvText::note().withColor(c); }

// Returns the widget it was given, so the call can sit inside a pack_start().
Gtk::Widget* gap(Gtk::Widget* w, int top) {
  w->set_margin_top(top);
  return w;
}

// `value` is only what the switch shows at first; the caller keeps the real state in its own
// member. A null handler is what makes the switch inert.
Gtk::Widget* switchRow(const std::string& label, const std::string& text, bool value, bool enabled,
                       std::function<void(bool)> onChanged, const std::string& key) {
  auto* r = tk::row(12);
  auto* lines = tk::column(4);
  lines->pack_start(*profileText(label, HvText::body()), false, false);
  lines->pack_start(*profileText(text, note()), false, false);
  r->pack_start(*lines, true, true);
  auto* toggle = hvToggle({.value = value, .onChanged = enabled ? std::move(onChanged) : nullptr, .label = label, .key = key});
  toggle->set_valign(Gtk::ALIGN_START);
  r->pack_end(*toggle, false, false);
  return r;
}

}  // namespace profile_form_detail

namespace {

// The local calendar date, YYYY-MM-DD.
std::string localDate(tk::TimePoint t) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  // The date depends on the machine's time zone: 02:00 UTC is still the day before in Chicago.
  // GLib returns null for a time it cannot represent, and the result is then an empty string.
  GDateTime* dt = g_date_time_new_from_unix_local(secs);
  if (!dt) return {};
  gchar* s = g_date_time_format(dt, "%Y-%m-%d");
  std::string out = s ? s : "";
  g_free(s);
  g_date_time_unref(dt);
  return out;
}

void prepareEntry(Gtk::Entry& e, Gtk::InputPurpose purpose = Gtk::INPUT_PURPOSE_FREE_FORM) {
  e.set_input_purpose(purpose);
  e.set_hexpand(true);
}

}  // namespace

// Both pickers must exist before the theme is followed, because that callback runs rebuildNow(),
// which reaches into them through detachEditors(). The API client is not made here, since finding
// its address needs the page's place in the window.
SpotterProfileFormScreen::SpotterProfileFormScreen(SpotterProfileOptions options)
    : Glib::ObjectBase("HvSpotterProfileForm"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), options_(std::move(options)) {
  tk::setKey(*this, "spotter-profile-form");
  prepareEntry(email_, Gtk::INPUT_PURPOSE_EMAIL);
  prepareEntry(phone_, Gtk::INPUT_PURPOSE_PHONE);
  for (auto* e : {&handle_, &fullName_, &callsign_, &displayName_}) prepareEntry(*e);
  callsign_.set_input_hints(Gtk::INPUT_HINT_UPPERCASE_CHARS);
  // Typed letters of a callsign show in capitals, as the licence lists them.
  callsign_.signal_insert_text().connect(
      [this](const Glib::ustring&, int*) {
        // This handler runs before the entry's own, so the new letter is not in the text yet; the
        // idle call sees it. set_text() inserts text again and queues one more idle call, which
        // finds nothing left to change and ends the chain.
        Glib::signal_idle().connect_once([alive = std::weak_ptr<bool>(alive_), this] {
          if (auto a = alive.lock(); !a || !*a) return;
          const Glib::ustring t = callsign_.get_text(), up = t.uppercase();
          if (t != up) {
            // Replacing the text moves the cursor, so its place is read first and put back after;
            // typing in the middle of a callsign then goes on where it was.
            const int at = callsign_.get_position();
            callsign_.set_text(up);
            callsign_.set_position(at);
          }
        });
      },
      false);
  experience_.set_size_request(-1, 48);
  bio_.set_size_request(-1, 110);
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll_.add(content_);
  // Each picker is bound to one of the form's lists by a member pointer, with a limit of 3 for
  // primary and 6 for secondary counties.
  primaryPicker_ = std::make_unique<CountyPicker>(*this, "Primary counties",
                                                  "Where you spot most. Your forecast office is taken from the first one.",
                                                  3, "spotter-profile-primary", &SpotterProfileFormScreen::primary_);
  secondaryPicker_ = std::make_unique<CountyPicker>(*this, "Secondary counties", "Where you also go when the weather does.",
                                                    6, "spotter-profile-secondary", &SpotterProfileFormScreen::secondary_);
  // A theme change runs this again, and each time the page is rebuilt in the new colours.
  // loadAsked_ keeps the first load from being repeated, which could replace what the user has
  // typed since.
  followRefreshTheme(*this, themeSub_, [this] {
    rebuildNow();
    if (!loadAsked_) {
      loadAsked_ = true;
      // After the first frame, and only while the form is still shown.
      Glib::signal_idle().connect_once([alive = std::weak_ptr<bool>(alive_), this] {
        if (auto a = alive.lock(); a && *a) load();
      });
    }
  });
}

// Idle callbacks hold alive_ weakly and test its value too: the value is already false during
// destruction, while the pointer itself lasts until the members go.
SpotterProfileFormScreen::~SpotterProfileFormScreen() {
  *alive_ = false;
  // The editors are members: out of the views before those go.
  detachEditors();
}

// Made on first use, because profileBackend() searches the widgets above the page and finds a
// session only once the page is placed there. The address found then stays for the life of the
// page.
HvSpotterApi& SpotterProfileFormScreen::api() {
  if (!api_) {
    api_ = std::make_unique<HvSpotterApi>(HvSpotterApi::Options{.base = profileBackend(*this), .photos = options_.photoDir});
  }
  return *api_;
}

tk::Clock& SpotterProfileFormScreen::clock() const { return options_.clock ? *options_.clock : tk::Clock::system(); }

// The sign-in is looked up on every call, and without one the task ends with no token instead of
// failing.
tk::Task<std::optional<std::string>> SpotterProfileFormScreen::token() {
  auto* scope = HvAuthScope::maybeOf(*this);
  return profileToken(scope ? &scope->service : nullptr);
}

// Blank rows are left out, so the result can be shorter than links_. A link typed without "://"
// gets the https scheme in front; one that has it is kept as typed, apart from the trimming.
std::vector<HvSocialLink> SpotterProfileFormScreen::socialLinks() const {
  std::vector<HvSocialLink> out;
  for (const auto& r : links_) {
    std::string url = profile_form_detail::trimmed(r.url->get_text());
    if (url.empty()) continue;
    if (url.find("://") == std::string::npos) url = "https://" + url;
    out.push_back({r.platform, url});
  }
  return out;
}

void SpotterProfileFormScreen::rebuild() {
  // Built again after the callback that asked: the control whose tap asked is still running.
  if (rebuildPending_) return;
  // Several requests within one callback end in a single build, since all but the first return
  // above.
  rebuildPending_ = true;
  Glib::signal_idle().connect_once([alive = std::weak_ptr<bool>(alive_), this] {
    if (auto a = alive.lock(); !a || !*a) return;
    // Cleared before the build, so a request made while building queues another one and is not
    // lost.
    rebuildPending_ = false;
    rebuildNow();
  });
}

// An editor that is a member of the form or of a picker has to be listed here, or the next rebuild
// would delete its container around it. Editors that the last view did not use have no parent and
// are passed over.
void SpotterProfileFormScreen::detachEditors() {
  std::vector<Gtk::Widget*> editors{&handle_, &fullName_, &email_, &phone_, &callsign_, &displayName_, &experience_, &bio_,
                                    &primaryPicker_->search(), &secondaryPicker_->search()};
  for (auto& r : links_) editors.push_back(r.url.get());
  for (auto* w : editors) {
    if (auto* p = w->get_parent()) p->remove(*w);
  }
}

// Does nothing until the page has a parent, since the lookups for session, sign-in and theme go
// through the widgets above it. Call it directly only where no widget of the page is still running
// its own callback; otherwise use rebuild().
void SpotterProfileFormScreen::rebuildNow() {
  if (!get_parent()) return;
  // Read before the old view is emptied, as the scroll range shrinks with the content and would
  // take the position with it.
  const double scrolled = scroll_.get_vadjustment()->get_value();
  Gtk::Widget* focused = nullptr;
  if (auto* top = dynamic_cast<Gtk::Window*>(get_toplevel())) focused = top->get_focus();
  const int cursor = dynamic_cast<Gtk::Entry*>(focused) ? static_cast<Gtk::Entry*>(focused)->get_position() : 0;
  // The editors leave the old views first: letting those go must not take the editors with them.
  detachEditors();
  // The list of children is a copy, so removing while walking it is fine. gtkmm hands a removed
  // managed widget back to the caller, so it has to be deleted here.
  for (auto* c : content_.get_children()) {
    content_.remove(*c);
    delete c;
  }
  // scroll_ is a member and is only taken out, so that it can be packed again below the new bar.
  for (auto* c : get_children()) {
    remove(*c);
    if (c != &scroll_) delete c;
  }
  auto* bar = tk::row(8);
  bar->pack_start(*profileButton("Back", false, [this] {
    if (auto* nav = tk::Navigator::of(*this)) nav->pop();
  }, "spotter-profile-back"), false, false);
  bar->pack_start(*profileText("Spotter profile", HvText::panelTitle(), "spotter-profile-title"), true, true);
  auto* inbox = Gtk::make_managed<SpotterInboxButton>();
  inbox->set_valign(Gtk::ALIGN_CENTER);
  bar->pack_end(*inbox, false, false);
  auto* barSurface = Gtk::make_managed<tk::Surface>(bar);
  barSurface->setLook({.fill = HvColors::bg()});
  barSurface->setPadding(tk::Insets::symmetric(12, 8));
  pack_start(*barSurface, false, false);

  // The order of the tests decides what shows when several flags are set: loading comes first,
  // then the training card, then the failed load. The form appears only when none of them holds.
  Gtk::Widget* body = nullptr;
  if (loading_) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    spinner->set_size_request(32, 32);
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->set_valign(Gtk::ALIGN_CENTER);
    tk::setKey(*spinner, "spotter-profile-loading");
    body = spinner;
  } else if (trainingRequired_) {
    auto* col = tk::column(0);
    col->set_margin_start(16), col->set_margin_end(16), col->set_margin_top(8);
    col->pack_start(*SpotterTrainingCard(SpotterTrainingNeed::profile), false, false);
    body = col;
  } else if (loadFailed_) {
    // Nothing was read: the empty fields are not offered, so a save cannot overwrite the profile.
    auto* col = tk::column(12);
    col->set_margin_start(16), col->set_margin_end(16), col->set_margin_top(24);
    col->pack_start(*profileText(error_.value_or(""), noteIn(kProfileErrorRed), "spotter-profile-error"), false, false);
    // The flags change before the rebuild is queued, so the next view is the spinner. The rebuild
    // waits for the main loop, which keeps this button alive until its own tap has finished.
    auto* retry = profileButton("Try again", false, [this] {
      loading_ = true, loadFailed_ = false;
      error_.reset();
      rebuild();
      load();
    }, "spotter-profile-retry");
    retry->set_halign(Gtk::ALIGN_START);
    col->pack_start(*retry, false, false);
    body = col;
  } else {
    body = buildForm();
  }
  auto* page = Gtk::make_managed<tk::Surface>(body);
  page->setLook({.fill = HvColors::bg()});
  content_.pack_start(*page, true, true);
  pack_start(scroll_, true, true);
  // New GTK widgets start hidden, so each rebuild has to show the whole tree again.
  show_all();
  scroll_.get_vadjustment()->set_value(scrolled);
  if (focused && focused->get_toplevel() == get_toplevel() && focused->is_ancestor(*this)) {
    // Focus given back to a field keeps what was typed and where: a plain grab selects the whole
    // text, and the next key would replace it.
    if (auto* entry = dynamic_cast<Gtk::Entry*>(focused)) {
      entry->grab_focus_without_selecting();
      entry->set_position(cursor);
    } else {
      focused->grab_focus();
    }
  }
}

// Reads member state and leaves it unchanged; later changes come from the callbacks it attaches.
// When the profile is locked the fields still show their values but cannot be edited, and the save
// button is left out.
Gtk::Widget* SpotterProfileFormScreen::buildForm() {
  const bool open = !locked_;
  auto* list = tk::column(0);
  list->set_margin_start(16), list->set_margin_end(16), list->set_margin_top(8), list->set_margin_bottom(32);
  // Spacing is a top margin on each widget, 14 pixels unless the call gives another, so the column
  // itself has none.
  auto add = [list](Gtk::Widget* w, int top = 14) { list->pack_start(*gap(w, top), false, false); };
  if (locked_) add(SpotterTrainingCard(SpotterTrainingNeed::lockedProfile), 0);
  add(profileText("Filled in once, attached to everything you report. The short form on the map then asks only what "
                  "changes.",
                  note()),
      locked_ ? 14 : 0);
  add(profileSectionLabel("Shown publicly"), 20);
  std::string handleHelp = "The name on every report you file.";
  if (handleLocked_) {
    handleHelp = "Your handle appears on every report you file, so it can only be changed occasionally. Next change after " +
                 (handleChangeAllowedAt_ ? localDate(*handleChangeAllowedAt_) : std::string()) + ".";
  }
  // Two separate locks meet here: the handle can be closed for a while on its own, while the rest
  // of the form stays open.
  add(profileField(handle_, {.label = "Spotter handle", .help = handleHelp, .enabled = !handleLocked_ && open,
                             .key = "spotter-profile-handle"}),
      8);

  auto* callsignRow = tk::row(8);
  callsignRow->pack_start(*profileField(callsign_, {.label = "Amateur callsign (optional)",
                                                    .help = callsignStatus_.value_or(""),
                                                    .enabled = open,
                                                    .key = "spotter-profile-callsign"}),
                          true, true);
  // During a check the button loses its action as well as changing its label, so it cannot start a
  // second one.
  auto* verifyButton = profileButton(verifying_ ? "Checking…" : "Verify", false,
                                     verifying_ || !open ? std::function<void()>() : [this] { verify(); },
                                     "spotter-profile-verify");
  verifyButton->set_valign(Gtk::ALIGN_START);
  verifyButton->set_margin_top(20);
  callsignRow->pack_end(*verifyButton, false, false);
  add(callsignRow);

  // The switches on this page only store the new value and ask for a rebuild; their callbacks send
  // nothing.
  add(switchRow("Show my callsign on my reports",
                "Leave this off unless you mean it. A callsign can be looked up in the public FCC record, which lists "
                "your name and address.",
                showCallsign_, open, [this](bool v) { showCallsign_ = v, rebuild(); }, "spotter-profile-show-callsign"));
  add(switchRow("Show me on the live map while sharing my location",
                "Off by default. With it on, this app sends your approximate position (to about 100 metres) while it is "
                "open and may use your location, and you appear on the public live map under your handle, and your "
                "callsign if you show it. Nothing else about you is shown. You drop off the map 30 minutes after the "
                "last update, and turning this off removes you at once. It shows where you are, so turn it off before "
                "you head home.",
                shareLocation_, open, [this](bool v) { shareLocation_ = v, rebuild(); }, "spotter-profile-share-location"));
  // This asks whether showPhoto_ holds a value, not whether it is true: a stored false still shows
  // the section, with its switch off.
  if (showPhoto_) add(buildPhoto(), 18);
  if (publicProfile_) add(buildPublic(), 22);

  add(profileSectionLabel("Never shown publicly"), 22);
  add(profileText("These exist so a forecast office can call you back about a report. They are not on the map, not in "
                  "the placefile, and not in any public response.",
                  note()),
      6);
  add(profileField(fullName_, {.label = "Full name", .enabled = open, .key = "spotter-profile-full-name"}));
  add(profileField(email_, {.label = "Email", .enabled = open, .key = "spotter-profile-email"}));
  add(profileField(phone_, {.label = "Phone (optional)",
                            .help = "How a forecaster reaches you quickly about a tornado report.",
                            .enabled = open,
                            .key = "spotter-profile-phone"}));
  add(profileSectionLabel("Experience and availability"), 22);
  add(profileField(experience_, {.label = "Experience (optional)",
                                 .help = "How long you have been spotting, and where.",
                                 .enabled = open,
                                 .key = "spotter-profile-experience"}),
      8);
  add(switchRow("Let verified emergency management find me",
                "Off by default. With it on, an emergency operations centre operator relaying a report from the net can "
                "look you up by handle or callsign. They never see your name or contact details, and you are told "
                "whenever a report is filed in your name.",
                discoverable_, open, [this](bool v) { discoverable_ = v, rebuild(); }, "spotter-profile-discoverable"));
  // The error and the notice are separate, and both show if both are set. They stand just above
  // the save button, where the user has last tapped.
  if (error_) add(profileText(*error_, noteIn(kProfileErrorRed), "spotter-profile-error"));
  if (notice_) add(profileText(*notice_, noteIn(HvColors::okBright()), "spotter-profile-notice"));
  if (open) {
    auto* saveButton = profileButton(saving_ ? "Saving…" : "Save profile", true,
                                     saving_ ? std::function<void()>() : [this] { save(); }, "spotter-profile-save");
    saveButton->setMinSize(0, 52);
    add(saveButton, 18);
  }
  return list;
}

// photoState_ drives this section: no value means there is no picture, and "blocked" takes away
// both choosing and removing. A locked profile loses choosing and the switch but keeps removal.
Gtk::Widget* SpotterProfileFormScreen::buildPhoto() {
  auto* col = tk::column(8);
  col->pack_start(*profileText("Profile picture (optional)", HvText::body()), false, false);
  auto* r = tk::row(12);
  // The initials come from the loaded handle, not from the entry, so they do not change while a
  // new handle is typed. If hvTrustedPhotoUrl() gives no address, the initials stay alone.
  r->pack_start(*SpotterAvatar(profileInitials(loadedHandle_),
                               hvTrustedPhotoUrl(photoUrl_, endpoints::address(endpoints::Service::photo)), 48),
                false, false);
  // An empty optional is not equal to any string, so a missing picture does not count as blocked.
  const bool blocked = photoState_ == "blocked";
  r->pack_start(*profileButton("Choose picture", false,
                               photoBusy_ || locked_ || blocked ? std::function<void()>() : [this] { choosePhoto(); },
                               "spotter-profile-photo-choose"),
                false, false);
  // A locked profile may still take its picture down.
  if (photoState_ && !blocked) {
    r->pack_start(*profileButton("Remove", false, photoBusy_ ? std::function<void()>() : [this] { changePhoto(std::nullopt); },
                                 "spotter-profile-photo-remove"),
                  false, false);
  }
  col->pack_start(*r, false, false);
  // A message from the latest action goes before the stored state. The takedown text is selectable
  // so that the support address can be copied.
  if (photoMessage_) {
    col->pack_start(*profileText(*photoMessage_, note(), "spotter-profile-photo-state"), false, false);
  } else if (blocked) {
    col->pack_start(*profileSelectable("This picture was taken down. To ask about it, email " +
                                           std::string(hvSupportEmail()) + ".",
                                       note(), "spotter-profile-photo-state"),
                    false, false);
  } else {
    // A state other than the two named below leaves this line empty.
    std::string line;
    if (!photoState_) line = "No picture yet.";
    else if (*photoState_ == "quarantined") line = "Waiting for review. It is not shown to anyone yet.";
    else if (*photoState_ == "published") line = "Checked. It shows on the live map while the switch below is on.";
    col->pack_start(*profileText(line, note(), "spotter-profile-photo-state"), false, false);
  }
  col->pack_start(*switchRow("Show my picture on the live map",
                             "Off by default, and it only matters while you are on the map. Every picture is checked "
                             "before it can be shown anywhere, and until it passes your marker stays plain. A JPEG, PNG "
                             "or WebP; it is cropped to a square and its location data is removed.",
                             showPhoto_.value_or(false), !locked_, [this](bool v) { showPhoto_ = v, rebuild(); },
                             "spotter-profile-show-photo"),
                  false, false);
  tk::setKey(*col, "spotter-profile-photo");
  return col;
}

}  // namespace hv
