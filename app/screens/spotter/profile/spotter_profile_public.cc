/*
 * Builds the public half of the profile editor: the publish switch, display name, bio, both county
 * pickers, the link rows and the address of the public page. The builders read the form's members
 * and return fresh widgets, while text editors belong to the form and are only placed into the new
 * views. Handlers change a member first and then call rebuild(), so the screen follows the state
 * and is not patched by hand. Nothing here sends anything to the service; these edits stay in the
 * form.
 */
#include "app/screens/spotter/profile/spotter_profile_form.h"

#include <glibmm/main.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>

#include <glib.h>
#include <algorithm>

#include "app/data/account/account_deletion.h"
#include "app/data/endpoints/endpoints.h"
#include "app/data/endpoints/website.h"
#include "app/data/spotter/spotter_session.h"
#include "app/models/icon_glyphs.h"
#include "app/screens/spotter/profile/profile_controls.h"
#include "app/screens/spotter/profile/profile_form_parts.h"
#include "app/screens/spotter/spotter_inbox_screen.h"
#include "app/screens/spotter/spotter_page_kit.h"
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

using profile_form_detail::gap;
using profile_form_detail::note;
using profile_form_detail::noteIn;
using profile_form_detail::switchRow;

namespace {

// buildLinks() hides the add button at this number and addLink() refuses at it. The heading "Links
// (up to 5)" spells the number out by itself, so a new limit has to be changed there too.
constexpr std::size_t kMostLinks = 5;
constexpr unsigned kOpenInNew = glyph::openInNew;

}  // namespace

Gtk::Widget* SpotterProfileFormScreen::buildPublic() {
  // A locked form still shows its contents, but the switch and text fields are handed over
  // disabled.
  const bool open = !locked_;
  auto* col = tk::column(0);
  tk::setKey(*col, "spotter-profile-public");
  // Packs one widget below a gap; 14 is the usual distance, 18 parts the larger groups and 0
  // starts the column.
  auto add = [col](Gtk::Widget* w, int top = 14) { col->pack_start(*gap(w, top), false, false); };
  add(profileSectionLabel("Public profile"), 0);
  // Shown in addition to the switch, not in its place: hiding is separate from the user's own
  // choice, which keeps its value.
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
  // An unset publicProfile_ is drawn as off. The first flip gives it a value, and the rebuild
  // brings the wording in buildPageLink() in line with it.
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
  // Uses the handle that was loaded, not the text now in the handle editor, so the address does
  // not change while someone types. The test also guards buildPageLink(), which dereferences
  // loadedHandle_ unchecked.
  if (loadedHandle_ && !loadedHandle_->empty()) add(buildPageLink(), 18);
  return col;
}

// Makes one line per entry of links_, then an add button while another link is possible. The URL
// editors live in links_, so typed text survives when the lines around them are built again.
Gtk::Widget* SpotterProfileFormScreen::buildLinks() {
  auto* col = tk::column(8);
  col->pack_start(*profileText("Links (up to 5)", HvText::body()), false, false);
  col->pack_start(*profileText("Your channel or page on each site, one per site. YouTube and Twitch links also show when "
                               "you are live.",
                               note()),
                  false, false);
  for (auto& r : links_) {
    // The platform is copied because the remove handler outlives this loop and erases the very row
    // that r refers to.
    const std::string label = hvSocialPlatformLabel(r.platform), platform = r.platform;
    auto* line = tk::row(8);
    line->pack_start(*profileField(*r.url, {.label = label,
                                            .help = "https://" + hvSocialPlatformHost(r.platform) + "/...",
                                            .enabled = !locked_,
                                            .key = "spotter-profile-link-" + platform}),
                     true, true);
    r.url->set_input_purpose(Gtk::INPUT_PURPOSE_URL);
    // When locked, the button gets an empty function, so a press has nothing to call.
    auto* close = profileButton("×", false, locked_ ? std::function<void()>() : [this, platform] { removeLink(platform); },
                                "spotter-profile-link-remove-" + platform);
    close->setTooltip("Remove " + label);
    close->set_valign(Gtk::ALIGN_START);
    close->set_margin_top(20);
    line->pack_end(*close, false, false);
    col->pack_start(*line, false, false);
  }
  // Platforms without a row yet, in the order of hvSocialPlatforms(). With six known platforms and
  // two rows, the menu offers the other four.
  std::vector<std::string> free;
  for (const auto& p : hvSocialPlatforms()) {
    if (std::none_of(links_.begin(), links_.end(), [&p](const SocialRow& r) { return r.platform == p; })) free.push_back(p);
  }
  if (!locked_ && links_.size() < kMostLinks && !free.empty()) {
    auto* addButton = profileButton("Add a link", false, nullptr, "spotter-profile-link-add");
    addButton->setTooltip("Add a link");
    addButton->set_halign(Gtk::ALIGN_START);
    // Set after creation because the handler needs the button itself as the menu's anchor. The
    // list is captured by value, since the local one is gone by the time of a tap.
    addButton->setOnTap([this, addButton, free] {
      auto* menu = Gtk::make_managed<Gtk::Menu>();
      for (const auto& p : free) {
        auto* item = Gtk::make_managed<Gtk::MenuItem>(hvSocialPlatformLabel(p));
        tk::setKey(*item, "spotter-profile-link-add-" + p);
        // A menu item can fire after the form is gone, so it checks alive_ before touching the
        // form.
        item->signal_activate().connect([this, alive = std::weak_ptr<bool>(alive_), p] {
          if (auto a = alive.lock(); a && *a) addLink(p);
        });
        menu->append(*item);
      }
      menu->show_all();
      menu->attach_to_widget(*addButton);
      // The menu's top left corner meets the button's bottom left corner, so it opens downwards
      // from it.
      menu->popup_at_widget(addButton, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
    });
    tk::setSemantics(*addButton, {.key = "spotter-profile-link-add", .label = "Add a link", .role = tk::Role::button});
    col->pack_start(*addButton, false, false);
  }
  return col;
}

// Adds an empty row for the platform and does nothing at the limit or for a platform that already
// has one. Both are tested again here because the menu's list dates from when its button was
// built.
void SpotterProfileFormScreen::addLink(const std::string& platform) {
  if (links_.size() >= kMostLinks) return;
  if (std::any_of(links_.begin(), links_.end(), [&](const SocialRow& r) { return r.platform == platform; })) return;
  links_.push_back({platform, std::make_unique<Gtk::Entry>()});
  rebuild();
}

// Removes the platform's row and its editor; a platform without a row is ignored.
void SpotterProfileFormScreen::removeLink(const std::string& platform) {
  auto it = std::find_if(links_.begin(), links_.end(), [&](const SocialRow& r) { return r.platform == platform; });
  if (it == links_.end()) return;
  // The row's editor is let go after the next frame: the tap that removed it is still running.
  std::shared_ptr<Gtk::Entry> gone(std::move(it->url));
  // The editor was moved out of the row first, so erasing the row destroys just an empty pointer
  // and not a widget still in use.
  links_.erase(it);
  // The editor still sits in the old line, so it is taken out before that line is torn down by the
  // rebuild.
  if (auto* p = gone->get_parent()) p->remove(*gone);
  // The empty callback exists for its capture, which holds the last reference until the idle call
  // has run. The pointer is shared because a slot must be copyable, which a unique_ptr capture is
  // not.
  Glib::signal_idle().connect_once([gone] {});
  rebuild();
}

// Needs loadedHandle_ to be set; buildPublic() checks that before calling.
Gtk::Widget* SpotterProfileFormScreen::buildPageLink() {
  const std::string address = hvPublicProfileUrl(*loadedHandle_);
  auto* col = tk::column(8);
  col->pack_start(*profileText(publicProfile_.value_or(false)
                                   ? "As of your last save. This is what everyone else sees."
                                   : "Nobody else can open it while the switch above is off. Signed in on the website, "
                                     "you can still preview it.",
                               note(), "spotter-profile-page-note"),
                  false, false);
  // Success is stored as well as failure, so a later attempt that works takes the error line away
  // again. The address is captured by value, as the tap comes long after this method has returned.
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
  // Selectable text, so the address can still be copied by hand when no browser opens.
  col->pack_start(*profileSelectable(address, noteIn(HvColors::accent300()), "spotter-profile-page-address"), false, false);
  // The column holds the button, so it is there whenever the button is pressed.
  auto* copy = spotterTextButton("Copy the profile link", [col, address] {
    Gtk::Clipboard::get()->set_text(address);
    profileSay(*col, "Profile link copied.");
  }, "spotter-profile-page-copy");
  copy->set_halign(Gtk::ALIGN_START);
  col->pack_start(*copy, false, false);
  return col;
}

}  // namespace hv
