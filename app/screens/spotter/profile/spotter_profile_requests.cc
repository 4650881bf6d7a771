/*
 * Moves the spotter profile between the form's fields and the spotter API: reading it, checking a
 * callsign's licence, changing the picture and saving. The network steps share one route: take a
 * token, await it and then the call inside a launched coroutine, check that the screen still
 * exists, copy the result into members and rebuild. Those members are the shared state that the
 * rebuilt page reads, so flags and messages are set before each rebuild. A load fills the whole
 * form, while a save reads back just the public part. Picking a picture ends by handing a prepared
 * file to the same step that uploads or removes one.
 */
#include "app/screens/spotter/profile/spotter_profile_form.h"

#include <glibmm/main.h>

#include <glib.h>
#include <algorithm>
#include <map>

#include "app/data/spotter/spotter_photos.h"
#include "app/data/spotter/spotter_session.h"
#include "app/models/icon_glyphs.h"
#include "app/screens/spotter/profile/profile_controls.h"
#include "app/screens/spotter/profile/profile_form_parts.h"
#include "app/screens/spotter/profile/profile_tasks.h"
#include "app/screens/spotter/spotter_inbox_screen.h"
#include "app/theme/hv_theme.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/location_notice.h"
#include "app/widgets/settings/settings_controls.h"
#include "app/widgets/shell_context.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

namespace {

using ProfileResult = HvSpotterResult<HvSpotterProfile>;

constexpr int kPictureEdge = 2048, kPictureQuality = 90;

// Turns a blank field into an absent value: "  storm " gives "storm", while "   " gives nullopt.
std::optional<std::string> orAbsent(const std::string& s) {
  auto t = profile_form_detail::trimmed(s);
  return t.empty() ? std::nullopt : std::optional<std::string>(t);
}

}  // namespace

// Overwrites the form's fields with the answer, so text typed since the last load is lost. That is
// why load() uses it, while save() and changePhoto() copy back just what they need.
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
  // The lock starts from the server's editable flag; the later steps can also set it when they are
  // told that training is required.
  locked_ = !p.editable;
  loadedHandle_ = p.handle;
  showPhoto_ = p.showPhoto;
  photoState_ = p.photoState, photoUrl_ = p.photoUrl;
  takePublicProfile(p);
  if (p.callsignVerified) callsignStatus_ = "Licence verified against the FCC record.";
}

// With the public profile off, this copies the flag and stops, so the name, bio, counties and
// links already in the form stay there for when it is switched on again.
void SpotterProfileFormScreen::takePublicProfile(const HvSpotterProfile& p) {
  publicProfile_ = p.publicProfile;
  if (!p.publicProfile) return;
  displayName_.set_text(p.displayName.value_or(""));
  setTextOf(bio_, p.bio.value_or(""));
  // Names found by the search survive an answer that carries bare codes.
  std::map<std::string, HvCounty> known;
  for (const auto* list : {&primary_, &secondary_})
    for (const auto& c : *list) known[c.ugc] = c;
  // Works on its own copy of the list. A county that arrives with a name is kept, a bare code is
  // replaced by the whole entry known under that code, and an unknown code stays bare.
  auto named = [&known](std::vector<HvCounty> list) {
    for (auto& c : list) {
      if (c.name) continue;
      if (auto it = known.find(c.ugc); it != known.end()) c = it->second;
    }
    return list;
  };
  // The known map holds copies, so a county that moved from the primary to the secondary list
  // still finds its name after primary_ has been replaced.
  primary_ = named(p.primaryCounties);
  secondary_ = named(p.secondaryCounties);
  // Each entry is taken out of its container before the rows are rebuilt, so the page does not
  // keep showing a field that links_ no longer owns.
  for (auto& r : links_) {
    if (auto* parent = r.url->get_parent()) parent->remove(*r.url);
  }
  // The old entries are owned by the idle callback and destroyed on a later main loop turn, not
  // here, so GTK code still working with one of them during this call does not lose it.
  auto old = std::make_shared<std::vector<SocialRow>>(std::move(links_));
  links_.clear();
  Glib::signal_idle().connect_once([old] {});
  const auto platforms = hvSocialPlatforms();
  for (const auto& l : p.socialLinks) {
    // A link for a platform the app does not list gets no row in the form.
    if (std::find(platforms.begin(), platforms.end(), l.platform) == platforms.end()) continue;
    SocialRow r{l.platform, std::make_unique<Gtk::Entry>()};
    r.url->set_text(l.url);
    links_.push_back(std::move(r));
  }
  hiddenReason_ = p.hiddenReason;
}

// ---- the steps that wait ----

void SpotterProfileFormScreen::load() {
  // The token request is created here and moved into a shared_ptr, which keeps the lambda copyable
  // even though the task itself is moved. The other requests do the same.
  auto getting = token();
  profileLaunch(
      [this, alive = alive_, api = &api(), getting = std::make_shared<tk::Task<std::optional<std::string>>>(
                                                 std::move(getting))]() -> tk::Task<void> {
        auto t = co_await std::move(*getting);
        // With no token the call is skipped and the result stays unreachable(), so a signed-out
        // user needs no branch of their own.
        ProfileResult r = ProfileResult::unreachable();
        if (t) r = co_await profileGuarded(api->profile(*t), "spotter profile read failed");
        // The lambda holds its own reference to the flag, so it can be read after the screen is
        // gone. No member may be touched after an await before this check.
        if (!*alive) co_return;
        loading_ = false;
        // Tested before the value, so a training refusal gets its own state and not a general load
        // error.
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

// Checks the trimmed text now in the field, without saving it first. A blank field ends here with
// an error and sends nothing.
void SpotterProfileFormScreen::verify() {
  const std::string callsign = profile_form_detail::trimmed(callsign_.get_text());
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
        // A call that failed says nothing about the callsign, so it gets a different message from
        // an answer that refuses it.
        if (r.failed) {
          error_ = "The licence lookup is unavailable right now. Your callsign is saved either way; try verifying again "
                   "later.";
        } else if (!r.value) {
          error_ = r.message.value_or("That callsign could not be verified.");
          if (r.trainingRequired()) locked_ = true;
        } else {
          const auto& v = *r.value;
          // The callsign in the answer replaces the typed one; if it is missing or not a string,
          // the text that was sent goes back in the field.
          const bool named = v.contains("callsign") && v["callsign"].is_string();
          callsign_.set_text(named ? v["callsign"].get<std::string>() : callsign);
          // The key is looked for first because reading a missing key from a const JSON object is
          // not allowed. Anything but true counts as a match, and a mismatch is still a success.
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
    // A picker given in the options wins over the session's.
    if (auto* scope = HvSpotterScope::maybeOf(*this); scope && scope->session) picker = scope->session->imagePicker();
  }
  const std::filesystem::path dir = options_.photoDir.empty() ? hvSpotterPhotoDir() : options_.photoDir;
  profileLaunch(
      [this, alive = alive_, picker, dir]() -> tk::Task<void> {
        std::optional<std::string> picked;
        std::string failure;
        try {
          // Having no picker is thrown so that it takes the same path and message as a picker that
          // fails.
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
        // Closing the picker without a choice is not an error: nothing changes and no message
        // appears.
        if (!picked) co_return;
        // Decoded and written again off the UI thread: upright, at most 2048 a side, JPEG 90, no metadata.
        photoBusy_ = true;
        photoMessage_ = "Uploading…";
        rebuild();
        const std::string source = *picked;
        tk::CancelToken cancel;
        // The pool thread gets copies of the path and folder, so it never reads the screen's
        // members.
        auto preparing = tk::ThreadPool::shared().run(
            [source, dir] { return hvPrepareSpotterPhoto(source, dir, kPictureEdge, kPictureQuality); }, cancel);
        auto prepared = co_await std::move(preparing);
        if (!*alive) co_return;
        // changePhoto() sets this again before the next rebuild, so on success the page never
        // shows an idle moment between preparing and uploading.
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

// A path uploads that picture, nullopt removes the current one. The file at the path is deleted
// afterwards, so pass a copy made for the upload, never the user's own picture.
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
          // Runs before the check on the screen, so the copy goes even if the page was closed or
          // there was no token. The error_code form keeps a failed delete from throwing.
          std::error_code ignored;
          std::filesystem::remove(*path, ignored);
        }
        if (!*alive) co_return;
        photoBusy_ = false;
        if (r.value) {
          // Just the picture fields are taken from the answer, which leaves unsaved edits
          // elsewhere in the form alone.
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
  // Links, name and bio are read once, so the values checked below are the values sent.
  const auto links = socialLinks();
  const auto displayName = orAbsent(displayName_.get_text()), bio = orAbsent(textOf(bio_));
  if (publicProfile_) {
    const auto problems = hvPublicProfileProblems(displayName, bio, primary_, secondary_, links);
    if (!problems.empty()) {
      // One problem is shown at a time; with three, the next appears on the following save.
      // Nothing is checked when the public profile is off, though the fields are still sent.
      error_ = problems.front();
      notice_.reset();
      return rebuild();
    }
  }
  saving_ = true;
  error_.reset(), notice_.reset();
  rebuild();
  HvSpotterProfile p;
  p.handle = profile_form_detail::trimmed(handle_.get_text());  // sent even when empty
  p.fullName = orAbsent(fullName_.get_text());
  p.contactEmail = orAbsent(email_.get_text());
  p.contactPhone = orAbsent(phone_.get_text());
  p.callsign = orAbsent(callsign_.get_text());
  p.trainingNotes = orAbsent(textOf(experience_));
  p.displayName = displayName, p.bio = bio;
  p.showCallsign = showCallsign_, p.discoverable = discoverable_, p.shareLocation = shareLocation_;
  if (handleLocked_) p.handleChangeAllowedAt = handleChangeAllowedAt_;
  // Fixed values, not form state: a save does not claim a verified licence, whatever
  // callsignStatus_ says.
  p.callsignVerified = false, p.editable = true;
  p.showPhoto = showPhoto_, p.publicProfile = publicProfile_;
  p.primaryCounties = primary_, p.secondaryCounties = secondary_;
  p.socialLinks = links;
  auto getting = token();
  // The profile is captured by value, so typing during the request does not alter what is sent.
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
        // The private fields keep what was typed.
        takePublicProfile(*r.value);
        notice_ = "Saved. You can file reports from the map now.";
        rebuild();
        // The standing follows the saved profile; then the one-time word on what the location is for.
        auto* scope = HvSpotterScope::maybeOf(*this);
        HvSpotterSession* session = scope ? scope->session : nullptr;
        if (!session) co_return;
        // The save has already succeeded and been shown, so a failed refresh is logged and the
        // steps below go on with the standing the session has.
        try {
          auto refreshing = session->refresh();
          co_await std::move(refreshing);
        } catch (const std::exception& e) {
          tk::log::debug("spotter refresh after a profile save failed: {}", e.what());
        }
        // The refresh was another wait in which the screen may have closed, and the scope lookup
        // needs the widget.
        if (!*alive) co_return;
        auto* settingsScope = HvSettingsScope::maybeOf(*this);
        if (!settingsScope) co_return;
        std::optional<LocationPurposeNotice::Standing> standing;
        if (const auto& s = session->standing()) {
          // An empty handle counts as none: "" gives hasHandle false, just as an absent one does.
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

}  // namespace hv
