#include "app/screens/spotter/profile/spotter_profile_form.h"

#include <glib.h>
#include <glibmm/main.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/window.h>
#include <gtkmm/menu.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/spinner.h>

#include <algorithm>
#include <map>

#include "app/data/account/account_deletion.h"
#include "app/data/endpoints/endpoints.h"
#include "app/data/endpoints/website.h"
#include "app/data/spotter/spotter_photos.h"
#include "app/data/spotter/spotter_session.h"
#include "app/models/icon_glyphs.h"
#include "app/screens/spotter/profile/profile_controls.h"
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
#include "toolkit/runtime/thread_pool.h"

namespace hv {

namespace {

using ProfileResult = HvSpotterResult<HvSpotterProfile>;

constexpr int kPictureEdge = 2048, kPictureQuality = 90;
constexpr std::size_t kMostLinks = 5;
constexpr unsigned kAddIcon = glyph::plus, kOpenInNew = glyph::openInNew;

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::optional<std::string> orAbsent(const std::string& s) {
  auto t = trimmed(s);
  return t.empty() ? std::nullopt : std::optional<std::string>(t);
}

// The local calendar date, YYYY-MM-DD.
std::string localDate(tk::TimePoint t) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  GDateTime* dt = g_date_time_new_from_unix_local(secs);
  if (!dt) return {};
  gchar* s = g_date_time_format(dt, "%Y-%m-%d");
  std::string out = s ? s : "";
  g_free(s);
  g_date_time_unref(dt);
  return out;
}

tk::TextStyle note() { return HvText::note(); }
tk::TextStyle noteIn(tk::Color c) { return HvText::note().withColor(c); }

Gtk::Widget* gap(Gtk::Widget* w, int top) {
  w->set_margin_top(top);
  return w;
}

// A switch row: label, note and the classic switch; inert when locked.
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

void prepareEntry(Gtk::Entry& e, Gtk::InputPurpose purpose = Gtk::INPUT_PURPOSE_FREE_FORM) {
  e.set_input_purpose(purpose);
  e.set_hexpand(true);
}

}  // namespace

// ---- the form ----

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
        Glib::signal_idle().connect_once([alive = std::weak_ptr<bool>(alive_), this] {
          if (auto a = alive.lock(); !a || !*a) return;
          const Glib::ustring t = callsign_.get_text(), up = t.uppercase();
          if (t != up) {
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
  primaryPicker_ = std::make_unique<CountyPicker>(*this, "Primary counties",
                                                  "Where you spot most. Your forecast office is taken from the first one.",
                                                  3, "spotter-profile-primary", &SpotterProfileFormScreen::primary_);
  secondaryPicker_ = std::make_unique<CountyPicker>(*this, "Secondary counties", "Where you also go when the weather does.",
                                                    6, "spotter-profile-secondary", &SpotterProfileFormScreen::secondary_);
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

SpotterProfileFormScreen::~SpotterProfileFormScreen() {
  *alive_ = false;
  // The editors are members: out of the views before those go.
  detachEditors();
}

HvSpotterApi& SpotterProfileFormScreen::api() {
  if (!api_) {
    api_ = std::make_unique<HvSpotterApi>(HvSpotterApi::Options{.base = profileBackend(*this), .photos = options_.photoDir});
  }
  return *api_;
}

tk::Clock& SpotterProfileFormScreen::clock() const { return options_.clock ? *options_.clock : tk::Clock::system(); }

tk::Task<std::optional<std::string>> SpotterProfileFormScreen::token() {
  auto* scope = HvAuthScope::maybeOf(*this);
  return profileToken(scope ? &scope->service : nullptr);
}

std::vector<HvSocialLink> SpotterProfileFormScreen::socialLinks() const {
  std::vector<HvSocialLink> out;
  for (const auto& r : links_) {
    std::string url = trimmed(r.url->get_text());
    if (url.empty()) continue;
    if (url.find("://") == std::string::npos) url = "https://" + url;
    out.push_back({r.platform, url});
  }
  return out;
}

void SpotterProfileFormScreen::rebuild() {
  // Built again after the callback that asked: the control whose tap asked is still running.
  if (rebuildPending_) return;
  rebuildPending_ = true;
  Glib::signal_idle().connect_once([alive = std::weak_ptr<bool>(alive_), this] {
    if (auto a = alive.lock(); !a || !*a) return;
    rebuildPending_ = false;
    rebuildNow();
  });
}

void SpotterProfileFormScreen::detachEditors() {
  std::vector<Gtk::Widget*> editors{&handle_, &fullName_, &email_, &phone_, &callsign_, &displayName_, &experience_, &bio_,
                                    &primaryPicker_->search(), &secondaryPicker_->search()};
  for (auto& r : links_) editors.push_back(r.url.get());
  for (auto* w : editors) {
    if (auto* p = w->get_parent()) p->remove(*w);
  }
}

void SpotterProfileFormScreen::rebuildNow() {
  if (!get_parent()) return;
  const double scrolled = scroll_.get_vadjustment()->get_value();
  Gtk::Widget* focused = nullptr;
  if (auto* top = dynamic_cast<Gtk::Window*>(get_toplevel())) focused = top->get_focus();
  // The editors leave the old views first: letting those go must not take the editors with them.
  detachEditors();
  for (auto* c : content_.get_children()) {
    content_.remove(*c);
    delete c;
  }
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
  show_all();
  scroll_.get_vadjustment()->set_value(scrolled);
  if (focused && focused->get_toplevel() == get_toplevel() && focused->is_ancestor(*this)) focused->grab_focus();
}

Gtk::Widget* SpotterProfileFormScreen::buildForm() {
  const bool open = !locked_;
  auto* list = tk::column(0);
  list->set_margin_start(16), list->set_margin_end(16), list->set_margin_top(8), list->set_margin_bottom(32);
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
  add(profileField(handle_, {.label = "Spotter handle", .help = handleHelp, .enabled = !handleLocked_ && open,
                             .key = "spotter-profile-handle"}),
      8);

  auto* callsignRow = tk::row(8);
  callsignRow->pack_start(*profileField(callsign_, {.label = "Amateur callsign (optional)",
                                                    .help = callsignStatus_.value_or(""),
                                                    .enabled = open,
                                                    .key = "spotter-profile-callsign"}),
                          true, true);
  auto* verifyButton = profileButton(verifying_ ? "Checking…" : "Verify", false,
                                     verifying_ || !open ? std::function<void()>() : [this] { verify(); },
                                     "spotter-profile-verify");
  verifyButton->set_valign(Gtk::ALIGN_START);
  verifyButton->set_margin_top(20);
  callsignRow->pack_end(*verifyButton, false, false);
  add(callsignRow);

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

Gtk::Widget* SpotterProfileFormScreen::buildPhoto() {
  auto* col = tk::column(8);
  col->pack_start(*profileText("Profile picture (optional)", HvText::body()), false, false);
  auto* r = tk::row(12);
  r->pack_start(*SpotterAvatar(profileInitials(loadedHandle_),
                               hvTrustedPhotoUrl(photoUrl_, endpoints::address(endpoints::Service::photo)), 48),
                false, false);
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
  if (photoMessage_) {
    col->pack_start(*profileText(*photoMessage_, note(), "spotter-profile-photo-state"), false, false);
  } else if (blocked) {
    col->pack_start(*profileSelectable("This picture was taken down. To ask about it, email " +
                                           std::string(hvSupportEmail()) + ".",
                                       note(), "spotter-profile-photo-state"),
                    false, false);
  } else {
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

// ---- the public part ----

Gtk::Widget* SpotterProfileFormScreen::buildPublic() {
  const bool open = !locked_;
  auto* col = tk::column(0);
  tk::setKey(*col, "spotter-profile-public");
  auto add = [col](Gtk::Widget* w, int top = 14) { col->pack_start(*gap(w, top), false, false); };
  add(profileSectionLabel("Public profile"), 0);
  if (hiddenReason_) {
    auto* text = profileSelectable("Halvane has hidden your public profile, so nobody else can see it whatever the switch "
                                   "below says.\n\nReason: " +
                                       *hiddenReason_ + "\n\nTo ask about it, email " + std::string(hvSupportEmail()) + ".",
                                   HvText::note().withColor(HvColors::text()), "spotter-profile-hidden-reason");
    auto* box = Gtk::make_managed<tk::Surface>(text);
    box->setLook({.border = kProfileErrorRed, .borderWidth = 1, .corners = tk::Corners::all(8)});
    box->setPadding(tk::Insets::all(12));
    add(box, 8);
  }
  add(switchRow("Publish my spotter profile page",
                "Off by default. With it on, anyone can open a page with your handle, the display name, bio, counties "
                "and links below, the teams you belong to, when you joined, your reporter trust score and report "
                "counts, and your public reports with where each event happened on a map. Your callsign and picture "
                "appear only if you show them above. Your full name, email and phone are never on it, and neither is "
                "where you were standing.",
                publicProfile_.value_or(false), open, [this](bool v) { publicProfile_ = v, rebuild(); },
                "spotter-profile-publish"));
  add(profileField(displayName_, {.label = "Display name (optional)",
                                  .help = "Shown above your handle. Leave it blank to show only the handle.",
                                  .enabled = open,
                                  .maxLength = 60,
                                  .key = "spotter-profile-display-name"}));
  add(profileField(bio_, {.label = "Bio (optional)",
                          .help = "Plain text. Where you spot, how long you have been at it.",
                          .enabled = open,
                          .maxLength = 500,
                          .key = "spotter-profile-bio"}));
  add(primaryPicker_->view(), 18);
  add(secondaryPicker_->view(), 18);
  add(buildLinks(), 18);
  if (loadedHandle_ && !loadedHandle_->empty()) add(buildPageLink(), 18);
  return col;
}

Gtk::Widget* SpotterProfileFormScreen::buildLinks() {
  auto* col = tk::column(8);
  col->pack_start(*profileText("Links (up to 5)", HvText::body()), false, false);
  col->pack_start(*profileText("Your channel or page on each site, one per site. YouTube and Twitch links also show when "
                               "you are live.",
                               note()),
                  false, false);
  for (auto& r : links_) {
    const std::string label = hvSocialPlatformLabel(r.platform), platform = r.platform;
    auto* line = tk::row(8);
    line->pack_start(*profileField(*r.url, {.label = label,
                                            .help = "https://" + hvSocialPlatformHost(r.platform) + "/...",
                                            .enabled = !locked_,
                                            .key = "spotter-profile-link-" + platform}),
                     true, true);
    r.url->set_input_purpose(Gtk::INPUT_PURPOSE_URL);
    auto* close = profileButton("×", false, locked_ ? std::function<void()>() : [this, platform] { removeLink(platform); },
                                "spotter-profile-link-remove-" + platform);
    close->setTooltip("Remove " + label);
    close->set_valign(Gtk::ALIGN_START);
    close->set_margin_top(20);
    line->pack_end(*close, false, false);
    col->pack_start(*line, false, false);
  }
  std::vector<std::string> free;
  for (const auto& p : hvSocialPlatforms()) {
    if (std::none_of(links_.begin(), links_.end(), [&p](const SocialRow& r) { return r.platform == p; })) free.push_back(p);
  }
  if (!locked_ && links_.size() < kMostLinks && !free.empty()) {
    auto* addButton = profileButton("Add a link", false, nullptr, "spotter-profile-link-add");
    addButton->setTooltip("Add a link");
    addButton->set_halign(Gtk::ALIGN_START);
    addButton->setOnTap([this, addButton, free] {
      auto* menu = Gtk::make_managed<Gtk::Menu>();
      for (const auto& p : free) {
        auto* item = Gtk::make_managed<Gtk::MenuItem>(hvSocialPlatformLabel(p));
        tk::setKey(*item, "spotter-profile-link-add-" + p);
        item->signal_activate().connect([this, alive = std::weak_ptr<bool>(alive_), p] {
          if (auto a = alive.lock(); a && *a) addLink(p);
        });
        menu->append(*item);
      }
      menu->show_all();
      menu->attach_to_widget(*addButton);
      menu->popup_at_widget(addButton, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
    });
    tk::setSemantics(*addButton, {.key = "spotter-profile-link-add", .label = "Add a link", .role = tk::Role::button});
    col->pack_start(*addButton, false, false);
  }
  return col;
}

void SpotterProfileFormScreen::addLink(const std::string& platform) {
  if (links_.size() >= kMostLinks) return;
  if (std::any_of(links_.begin(), links_.end(), [&](const SocialRow& r) { return r.platform == platform; })) return;
  links_.push_back({platform, std::make_unique<Gtk::Entry>()});
  rebuild();
}

void SpotterProfileFormScreen::removeLink(const std::string& platform) {
  auto it = std::find_if(links_.begin(), links_.end(), [&](const SocialRow& r) { return r.platform == platform; });
  if (it == links_.end()) return;
  // The row's editor is let go after the next frame: the tap that removed it is still running.
  std::shared_ptr<Gtk::Entry> gone(std::move(it->url));
  links_.erase(it);
  if (auto* p = gone->get_parent()) p->remove(*gone);
  Glib::signal_idle().connect_once([gone] {});
  rebuild();
}

Gtk::Widget* SpotterProfileFormScreen::buildPageLink() {
  const std::string address = hvPublicProfileUrl(*loadedHandle_);
  auto* col = tk::column(8);
  col->pack_start(*profileText(publicProfile_.value_or(false)
                                   ? "As of your last save. This is what everyone else sees."
                                   : "Nobody else can open it while the switch above is off. Signed in on the website, "
                                     "you can still preview it.",
                               note(), "spotter-profile-page-note"),
                  false, false);
  auto* view = profileButton("View my public profile", false, [this, address] {
    const bool opened = hvOpenInBrowser(address);
    browserFailed_ = !opened;
    rebuild();
  }, "spotter-profile-page-open", kOpenInNew);
  view->set_halign(Gtk::ALIGN_START);
  col->pack_start(*view, false, false);
  if (browserFailed_) {
    col->pack_start(*profileText("Could not open a browser. Copy the link below instead.", noteIn(kProfileErrorRed),
                                 "spotter-profile-page-failed"),
                    false, false);
  }
  col->pack_start(*profileSelectable(address, noteIn(HvColors::accent300()), "spotter-profile-page-address"), false, false);
  auto* copy = profileButton("Copy the profile link", false, nullptr, "spotter-profile-page-copy");
  copy->setOnTap([copy, address] {
    Gtk::Clipboard::get()->set_text(address);
    profileSay(*copy, "Profile link copied.");
  });
  copy->set_halign(Gtk::ALIGN_START);
  col->pack_start(*copy, false, false);
  return col;
}

// ---- taking answers ----

void SpotterProfileFormScreen::takeProfile(const HvSpotterProfile& p) {
  handle_.set_text(p.handle.value_or(""));
  fullName_.set_text(p.fullName.value_or(""));
  email_.set_text(p.contactEmail.value_or(""));
  phone_.set_text(p.contactPhone.value_or(""));
  callsign_.set_text(p.callsign.value_or(""));
  setTextOf(experience_, p.trainingNotes.value_or(""));
  showCallsign_ = p.showCallsign, discoverable_ = p.discoverable, shareLocation_ = p.shareLocation;
  handleLocked_ = p.handleChangeAllowedAt.has_value();  // a past instant still locks: its presence counts
  handleChangeAllowedAt_ = p.handleChangeAllowedAt;
  locked_ = !p.editable;
  loadedHandle_ = p.handle;
  showPhoto_ = p.showPhoto;
  photoState_ = p.photoState, photoUrl_ = p.photoUrl;
  takePublicProfile(p);
  if (p.callsignVerified) callsignStatus_ = "Licence verified against the FCC record.";
}

void SpotterProfileFormScreen::takePublicProfile(const HvSpotterProfile& p) {
  publicProfile_ = p.publicProfile;
  if (!p.publicProfile) return;
  displayName_.set_text(p.displayName.value_or(""));
  setTextOf(bio_, p.bio.value_or(""));
  // Names found by the search survive an answer that carries bare codes.
  std::map<std::string, HvCounty> known;
  for (const auto* list : {&primary_, &secondary_})
    for (const auto& c : *list) known[c.ugc] = c;
  auto named = [&known](std::vector<HvCounty> list) {
    for (auto& c : list) {
      if (c.name) continue;
      if (auto it = known.find(c.ugc); it != known.end()) c = it->second;
    }
    return list;
  };
  primary_ = named(p.primaryCounties);
  secondary_ = named(p.secondaryCounties);
  for (auto& r : links_) {
    if (auto* parent = r.url->get_parent()) parent->remove(*r.url);
  }
  auto old = std::make_shared<std::vector<SocialRow>>(std::move(links_));
  links_.clear();
  Glib::signal_idle().connect_once([old] {});
  const auto platforms = hvSocialPlatforms();
  for (const auto& l : p.socialLinks) {
    if (std::find(platforms.begin(), platforms.end(), l.platform) == platforms.end()) continue;
    SocialRow r{l.platform, std::make_unique<Gtk::Entry>()};
    r.url->set_text(l.url);
    links_.push_back(std::move(r));
  }
  hiddenReason_ = p.hiddenReason;
}

// ---- the steps that wait ----

void SpotterProfileFormScreen::load() {
  auto getting = token();
  profileLaunch(
      [this, alive = alive_, api = &api(), getting = std::make_shared<tk::Task<std::optional<std::string>>>(
                                                 std::move(getting))]() -> tk::Task<void> {
        auto t = co_await std::move(*getting);
        ProfileResult r = ProfileResult::unreachable();
        if (t) r = co_await profileGuarded(api->profile(*t), "spotter profile read failed");
        if (!*alive) co_return;
        loading_ = false;
        if (r.trainingRequired()) {
          trainingRequired_ = true;
        } else if (!r.value) {
          loadFailed_ = true;
          error_ = r.failed ? "Could not load your profile. Check your connection."
                            : r.message.value_or("This account cannot have a spotter profile yet.");
        } else {
          takeProfile(*r.value);
        }
        rebuild();
      },
      "spotter profile: load");
}

void SpotterProfileFormScreen::verify() {
  const std::string callsign = trimmed(callsign_.get_text());
  if (callsign.empty()) {
    error_ = "Enter a callsign first.";
    return rebuild();
  }
  verifying_ = true;
  error_.reset();
  rebuild();
  auto getting = token();
  profileLaunch(
      [this, alive = alive_, api = &api(), callsign,
       getting = std::make_shared<tk::Task<std::optional<std::string>>>(std::move(getting))]() -> tk::Task<void> {
        auto t = co_await std::move(*getting);
        using R = HvSpotterResult<nlohmann::json>;
        R r = R::unreachable();
        if (t) r = co_await profileGuarded(api->verifyCallsign(callsign, *t), "callsign check failed");
        if (!*alive) co_return;
        verifying_ = false;
        if (r.failed) {
          error_ = "The licence lookup is unavailable right now. Your callsign is saved either way; try verifying again "
                   "later.";
        } else if (!r.value) {
          error_ = r.message.value_or("That callsign could not be verified.");
          if (r.trainingRequired()) locked_ = true;
        } else {
          const auto& v = *r.value;
          const bool named = v.contains("callsign") && v["callsign"].is_string();
          callsign_.set_text(named ? v["callsign"].get<std::string>() : callsign);
          const bool mismatch = v.contains("name_mismatch") && v["name_mismatch"] == true;
          callsignStatus_ = mismatch ? "Licence found, but the name on it does not match your profile. That still counts, "
                                       "just for less."
                                     : "Licence verified against the FCC record.";
          notice_ = "Callsign verified.";
        }
        rebuild();
      },
      "spotter profile: callsign");
}

void SpotterProfileFormScreen::choosePhoto() {
  std::function<tk::Task<std::optional<std::string>>()> picker = options_.pickImage;
  if (!picker) {
    if (auto* scope = HvSpotterScope::maybeOf(*this); scope && scope->session) picker = scope->session->imagePicker();
  }
  const std::filesystem::path dir = options_.photoDir.empty() ? hvSpotterPhotoDir() : options_.photoDir;
  profileLaunch(
      [this, alive = alive_, picker, dir]() -> tk::Task<void> {
        std::optional<std::string> picked;
        std::string failure;
        try {
          if (!picker) throw std::runtime_error("no picture picker here");
          auto picking = picker();
          picked = co_await std::move(picking);
        } catch (const std::exception& e) {
          failure = e.what();
        } catch (...) {
          failure = "unknown error";
        }
        if (!*alive) co_return;
        if (!failure.empty()) {
          tk::log::debug("profile picture pick failed: {}", failure);
          photoMessage_ = "Could not open your pictures.";
          co_return rebuild();
        }
        if (!picked) co_return;
        // Decoded and written again off the UI thread: upright, at most 2048 a side, JPEG 90, no metadata.
        photoBusy_ = true;
        photoMessage_ = "Uploading…";
        rebuild();
        const std::string source = *picked;
        tk::CancelToken cancel;
        auto preparing = tk::ThreadPool::shared().run(
            [source, dir] { return hvPrepareSpotterPhoto(source, dir, kPictureEdge, kPictureQuality); }, cancel);
        auto prepared = co_await std::move(preparing);
        if (!*alive) co_return;
        photoBusy_ = false;
        if (!prepared) {
          tk::log::debug("profile picture pick failed: {}", prepared.error().message);
          photoMessage_ = "Could not open your pictures.";
          co_return rebuild();
        }
        changePhoto(prepared->path);
      },
      "spotter profile: pick");
}

void SpotterProfileFormScreen::changePhoto(std::optional<std::string> path) {
  photoBusy_ = true;
  photoMessage_ = path ? "Uploading…" : "Removing…";
  rebuild();
  auto getting = token();
  profileLaunch(
      [this, alive = alive_, api = &api(), path,
       getting = std::make_shared<tk::Task<std::optional<std::string>>>(std::move(getting))]() -> tk::Task<void> {
        auto t = co_await std::move(*getting);
        ProfileResult r = ProfileResult::unreachable();
        if (t) {
          if (path) r = co_await profileGuarded(api->uploadProfilePhoto(*path, *t), "profile picture upload failed");
          else r = co_await profileGuarded(api->deleteProfilePhoto(*t), "profile picture removal failed");
        }
        // The re-encoded copy was only for the upload.
        if (path) {
          std::error_code ignored;
          std::filesystem::remove(*path, ignored);
        }
        if (!*alive) co_return;
        photoBusy_ = false;
        if (r.value) {
          photoState_ = r.value->photoState, photoUrl_ = r.value->photoUrl;
          photoMessage_.reset();
        } else if (r.photoBlocked()) {
          photoState_ = "blocked";
          photoUrl_.reset(), photoMessage_.reset();
        } else {
          if (r.trainingRequired()) locked_ = true;
          photoMessage_ = r.failed ? "Could not reach the server."
                                   : r.message.value_or(path ? "That picture could not be used."
                                                             : "That picture could not be removed.");
        }
        rebuild();
      },
      "spotter profile: picture");
}

void SpotterProfileFormScreen::save() {
  const auto links = socialLinks();
  const auto displayName = orAbsent(displayName_.get_text()), bio = orAbsent(textOf(bio_));
  if (publicProfile_) {
    const auto problems = hvPublicProfileProblems(displayName, bio, primary_, secondary_, links);
    if (!problems.empty()) {
      error_ = problems.front();
      notice_.reset();
      return rebuild();
    }
  }
  saving_ = true;
  error_.reset(), notice_.reset();
  rebuild();
  HvSpotterProfile p;
  p.handle = trimmed(handle_.get_text());  // sent even when empty
  p.fullName = orAbsent(fullName_.get_text());
  p.contactEmail = orAbsent(email_.get_text());
  p.contactPhone = orAbsent(phone_.get_text());
  p.callsign = orAbsent(callsign_.get_text());
  p.trainingNotes = orAbsent(textOf(experience_));
  p.displayName = displayName, p.bio = bio;
  p.showCallsign = showCallsign_, p.discoverable = discoverable_, p.shareLocation = shareLocation_;
  if (handleLocked_) p.handleChangeAllowedAt = handleChangeAllowedAt_;
  p.callsignVerified = false, p.editable = true;
  p.showPhoto = showPhoto_, p.publicProfile = publicProfile_;
  p.primaryCounties = primary_, p.secondaryCounties = secondary_;
  p.socialLinks = links;
  auto getting = token();
  profileLaunch(
      [this, alive = alive_, api = &api(), p,
       getting = std::make_shared<tk::Task<std::optional<std::string>>>(std::move(getting))]() -> tk::Task<void> {
        auto t = co_await std::move(*getting);
        ProfileResult r = ProfileResult::unreachable();
        if (t) r = co_await profileGuarded(api->saveProfile(p, *t), "spotter profile save failed");
        if (!*alive) co_return;
        saving_ = false;
        if (!r.value) {
          error_ = r.failed ? "Could not reach the server." : r.message.value_or("That could not be saved.");
          if (r.trainingRequired()) locked_ = true;
          co_return rebuild();
        }
        takePublicProfile(*r.value);
        notice_ = "Saved. You can file reports from the map now.";
        rebuild();
        // The standing follows the saved profile; then the one-time word on what the location is for.
        auto* scope = HvSpotterScope::maybeOf(*this);
        HvSpotterSession* session = scope ? scope->session : nullptr;
        if (!session) co_return;
        try {
          auto refreshing = session->refresh();
          co_await std::move(refreshing);
        } catch (const std::exception& e) {
          tk::log::debug("spotter refresh after a profile save failed: {}", e.what());
        }
        if (!*alive) co_return;
        auto* settingsScope = HvSettingsScope::maybeOf(*this);
        if (!settingsScope) co_return;
        std::optional<LocationPurposeNotice::Standing> standing;
        if (const auto& s = session->standing()) {
          standing = LocationPurposeNotice::Standing{.hasHandle = s->handle && !s->handle->empty(),
                                                     .sharesLocation = s->shareLocation};
        }
        auto due = LocationPurposeNotice::due(settingsScope->service, standing);
        if (!due) co_return;
        // Nothing follows the notice, so the save does not wait for it to close: a window closed
        // with it open would leave the wait, and this task's frames, for good.
        LocationPurposeNotice::show(tk::OverlayHost::of(*this), *due, settingsScope->service, nullptr);
      },
      "spotter profile: save");
}

// ---- county picker ----

CountyPicker::CountyPicker(SpotterProfileFormScreen& form, std::string label, std::string note, int most,
                           std::string key, std::vector<HvCounty> SpotterProfileFormScreen::*chosen)
    : form_(form), label_(std::move(label)), note_(std::move(note)), key_(std::move(key)), most_(most), chosen_(chosen) {
  search_.set_placeholder_text("County name");
  search_.set_icon_from_icon_name("edit-find-symbolic");
  search_.set_hexpand(true);
  changedConn_ = search_.signal_changed().connect([this] { changed(); });
}

CountyPicker::~CountyPicker() {
  *alive_ = false;
  changedConn_.disconnect();
  timer_.cancel();
  if (auto* p = search_.get_parent()) p->remove(search_);
}

void CountyPicker::changed() {
  timer_.cancel();
  const std::string text = search_.get_text();
  if (trimmed(text).size() < 2) {
    // Cleared at once; an earlier search still on its way is let through, as only a search or a pick counts.
    const bool had = !results_.empty() || message_;
    results_.clear();
    message_.reset();
    if (had) form_.rebuild();
    return;
  }
  timer_ = form_.clock().after(std::chrono::milliseconds(300), [this, text] { run(text); });
}

void CountyPicker::run(std::string text) {
  const int mine = ++generation_;
  auto asking = form_.api().counties(std::move(text));
  profileLaunch(
      [this, alive = alive_, formAlive = form_.alive_, mine,
       asking = std::make_shared<tk::Task<HvSpotterResult<std::vector<HvCounty>>>>(std::move(asking))]() -> tk::Task<void> {
        auto r = co_await profileGuarded(std::move(*asking), "county search failed");
        if (!*alive || !*formAlive || generation_ != mine) co_return;
        if (!r.value) {
          results_.clear();
          message_ = r.failed ? "Could not reach the server."
                              : r.message.value_or("The county search is not available right now.");
        } else {
          results_ = *r.value;
          message_ = results_.empty() ? std::optional<std::string>("No county by that name.") : std::nullopt;
        }
        form_.rebuild();
      },
      "spotter profile: counties");
}

void CountyPicker::pick(HvCounty c) {
  timer_.cancel();
  ++generation_;  // an answer still on its way is dropped
  changedConn_.block();
  search_.set_text("");
  changedConn_.unblock();
  results_.clear();
  message_.reset();
  auto list = chosen();
  list.push_back(std::move(c));
  chosen() = std::move(list);
  form_.rebuild();
}

Gtk::Widget* CountyPicker::view() {
  const bool locked = form_.locked_;
  auto* col = tk::column(8);
  tk::setKey(*col, key_);
  col->pack_start(*profileText(label_ + " (up to " + std::to_string(most_) + ")", HvText::body()), false, false);
  col->pack_start(*profileText(note_, HvText::note()), false, false);
  if (!chosen().empty()) {
    auto* chips = Gtk::make_managed<Gtk::FlowBox>();
    chips->set_selection_mode(Gtk::SELECTION_NONE);
    chips->set_column_spacing(6), chips->set_row_spacing(6);
    for (const auto& c : chosen()) {
      auto* chip = tk::row(6);
      chip->pack_start(*profileText(c.label(), HvText::note().withColor(HvColors::text())), false, false);
      const std::string ugc = c.ugc;
      auto* del = profileButton("×", false, locked ? std::function<void()>() : [this, ugc] {
        auto list = chosen();
        std::erase_if(list, [&ugc](const HvCounty& k) { return k.ugc == ugc; });
        chosen() = std::move(list);
        form_.rebuild();
      }, key_ + "-remove-" + ugc);
      del->setMinSize(28, 28);
      del->setPadding(tk::Insets::symmetric(6, 0));
      chip->pack_start(*del, false, false);
      auto* box = Gtk::make_managed<tk::Surface>(chip);
      box->setLook({.fill = HvColors::accentChip(), .corners = tk::Corners::all(14)});
      box->setPadding({10, 2, 4, 2});
      tk::setKey(*box, key_ + "-chip-" + ugc);
      chips->add(*box);
    }
    col->pack_start(*chips, false, false);
  }
  if (!locked && static_cast<int>(chosen().size()) < most_) {
    std::string lower = label_;
    for (auto& ch : lower) ch = static_cast<char>(g_ascii_tolower(ch));
    col->pack_start(*profileField(search_, {.label = "Search " + lower, .key = key_ + "-search"}), false, false);
    if (message_) col->pack_start(*profileText(*message_, HvText::note(), key_ + "-message"), false, false);
    std::vector<HvCounty> taken = form_.primary_;
    taken.insert(taken.end(), form_.secondary_.begin(), form_.secondary_.end());
    for (const auto& c : results_) {
      const bool already = std::find(taken.begin(), taken.end(), c) != taken.end();
      auto* r = tk::row(8);
      auto* lines = tk::column(2);
      lines->pack_start(*profileText(c.label(), HvText::body()), false, false);
      if (c.cwa) lines->pack_start(*profileText("NWS office " + *c.cwa, HvText::note()), false, false);
      r->pack_start(*lines, true, true);
      if (already) {
        r->pack_end(*profileText("Already chosen", HvText::note(), key_ + "-taken-" + c.ugc), false, false);
      } else {
        r->pack_end(*Gtk::make_managed<tk::IconGlyph>(kAddIcon, 20, HvColors::accent300()), false, false);
      }
      auto* row = Gtk::make_managed<tk::Surface>(r);
      row->setPadding(tk::Insets::symmetric(8, 6));
      row->setLook({.corners = tk::Corners::all(8), .splash = HvColors::text().withOpacity(0.1)});
      row->setDimWhenDisabled(true);
      tk::setSemantics(*row, {.key = key_ + "-result-" + c.ugc, .label = c.label(), .role = tk::Role::button,
                              .enabled = !already});
      if (!already) row->setOnTap([this, c] { pick(c); });
      col->pack_start(*row, false, false);
    }
  }
  return col;
}

}  // namespace hv
