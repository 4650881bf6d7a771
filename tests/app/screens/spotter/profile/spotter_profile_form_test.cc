// The profile editor in real windows over the devserver's spotter service: what each profile state
// shows and lets the user do, what a save, a callsign check and a picture change send and say, and
// the public part's county search (on the manual clock), links and page link.
#include "app/screens/spotter/profile/spotter_profile_form.h"

#include <gtkmm/clipboard.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include "app/data/account/account_deletion.h"
#include "app/data/spotter/spotter_photos.h"
#include "app/theme/hv_theme.h"
#include "app/theme/palette.h"
#include "app/screens/spotter/spotter_page_kit.h"
#include "tests/app/screens/spotter/profile/profile_world.h"
#include "tests/support/red_jpeg.h"
#include "tests/support/loopback_server.h"
#include "toolkit/kit/paint.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tests/support/scroll_into.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::kProfileSizes;
using testing::pump;
using testing::pumpUntil;

struct Form : testing::ProfileWorld {
  SpotterProfileFormScreen* form = nullptr;

  // Signed in as `account` with its profile in `state`, the form shown and its load answered.
  void open(int account, devserver::SpotterProfiles::State state = {}, const testing::Look& look = testing::kClassicDark,
            testing::ProfileSize size = kProfileSizes[0]) {
    signIn(account);
    states().setState(account, std::move(state));
    show(look, size, [this] { return form = Gtk::make_managed<SpotterProfileFormScreen>(options()); });
    ASSERT_TRUE(pumpUntil([&] { return !form->loading(); }, 60s));
    pump();
  }
  Gtk::Entry* entry(std::string_view k) { return dynamic_cast<Gtk::Entry*>(key(k)); }
  json saved() const { return const_cast<Form*>(this)->states().lastSave(); }
  void saveAndWait() {
    tap("spotter-profile-save");
    ASSERT_TRUE(pumpUntil([&] { return !form->saving(); }, 60s));
    pump();
  }
};

devserver::SpotterProfiles::State withKeys(json set) {
  devserver::SpotterProfiles::State s;
  s.set = std::move(set);
  return s;
}

// The whole form at both sizes: its sections, the page fill behind it, and the Save button in
// the accent colour; a save sends blanks as null and never the callsign, then says so.
TEST(SpotterProfileForm, LoadsShowsAndSavesBlanksAsNullWithoutTheCallsign) {
  for (const auto size : kProfileSizes) {
    SCOPED_TRACE(size.w);
    Form f;
    f.open(4242,
           withKeys({{"full_name", "Test Spotter"}, {"contact_email", "t@example.org"}, {"show_photo", false},
                     {"public_profile", false}}),
           testing::kClassicDark, size);
    EXPECT_TRUE(f.shows("SHOWN PUBLICLY"));
    EXPECT_TRUE(f.shows("NEVER SHOWN PUBLICLY"));
    EXPECT_TRUE(f.shows("PUBLIC PROFILE"));
    EXPECT_TRUE(f.shows("No picture yet."));
    EXPECT_TRUE(f.shows("Licence verified against the FCC record."));  // the account's callsign is verified
    ASSERT_TRUE(f.entry("spotter-profile-handle"));
    EXPECT_EQ(f.entry("spotter-profile-handle")->get_text(), "test_spotter");
    EXPECT_EQ(f.entry("spotter-profile-full-name")->get_text(), "Test Spotter");

    auto* save = f.surface("spotter-profile-save");
    ASSERT_TRUE(save);
    // Scrolled to the end, where the Save button is.
    auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(save->get_ancestor(GTK_TYPE_SCROLLED_WINDOW));
    ASSERT_TRUE(scroll);
    auto adj = scroll->get_vadjustment();
    adj->set_value(adj->get_upper() - adj->get_page_size());
    pump();
    auto [x, y] = f.win->originOf(*save);
    const auto snap = f.win->snap();
    EXPECT_EQ(snap.at(x + 6, y + save->get_allocated_height() / 2), HvColors::accent());
    EXPECT_EQ(snap.at(x - 8, y + save->get_allocated_height() / 2), HvColors::bg());

    f.entry("spotter-profile-email")->set_text("   ");
    f.entry("spotter-profile-callsign")->set_text("N0NEW");
    f.entry("spotter-profile-handle")->set_text("  new_handle  ");
    f.saveAndWait();
    const json body = f.saved();
    ASSERT_TRUE(body.is_object());
    EXPECT_TRUE(body["contact_email"].is_null());
    EXPECT_EQ(body["full_name"], "Test Spotter");
    EXPECT_EQ(body["handle"], "new_handle");
    EXPECT_FALSE(body.contains("callsign"));
    EXPECT_EQ(body["public_profile"], false);
    EXPECT_TRUE(f.shows("Saved. You can file reports from the map now."));
    // The session read its standing again after the save, then the word on what the location is for:
    // this spotter shares it on the map while alerts do not follow the device.
    EXPECT_TRUE(pumpUntil([&] { return f.session->standing() && f.session->standing()->handle == "new_handle"; }, 60s));
    EXPECT_TRUE(f.waitForText("Alerts will not follow you"));
    EXPECT_TRUE(f.settings.sawLocationNotice(HvLocationNotice::mapWithoutAlerts));
  }
}

TEST(SpotterProfileForm, TrainingRequiredShowsOnlyTheCard) {
  Form f;
  devserver::SpotterProfiles::State s;
  s.trainingRequired = true;
  f.open(4242, s, testing::kClassicLight, kProfileSizes[1]);
  ASSERT_TRUE(f.waitFor("spotter-training-card"));
  EXPECT_TRUE(f.shows("Complete the spotter training to set up your profile"));
  EXPECT_FALSE(f.key("spotter-profile-handle"));
  EXPECT_FALSE(f.key("spotter-profile-save"));
  EXPECT_FALSE(f.shows("SHOWN PUBLICLY"));
  // The training address is selectable text.
  auto* address = dynamic_cast<Gtk::Label*>(f.key("spotter-training-card/address"));
  ASSERT_TRUE(address);
  EXPECT_TRUE(address->get_selectable());
}

// A profile that may not be edited: the locked card on top, no Save, every editor off, but the
// picture can still be removed.
TEST(SpotterProfileForm, ALockedProfileCanStillRemoveItsPicture) {
  Form f;
  f.open(4242, withKeys({{"editable", false}, {"show_photo", false}, {"photo_state", "published"},
                         {"photo_url", f.ds.addresses().photo + "/profiles/4242/x.jpg"}, {"public_profile", false}}));
  ASSERT_TRUE(f.key("spotter-training-card-locked"));
  EXPECT_FALSE(f.key("spotter-profile-save"));
  EXPECT_FALSE(f.entry("spotter-profile-handle")->get_sensitive());
  EXPECT_FALSE(f.entry("spotter-profile-full-name")->get_sensitive());
  EXPECT_FALSE(f.surface("spotter-profile-photo-choose")->tappable());
  EXPECT_FALSE(f.surface("spotter-profile-show-photo")->tappable());
  EXPECT_FALSE(f.surface("spotter-profile-verify")->tappable());
  f.tap("spotter-profile-photo-remove");
  ASSERT_TRUE(pumpUntil([&] { return !f.form->photoBusy(); }, 60s));
  EXPECT_TRUE(f.waitForText("No picture yet."));
  EXPECT_FALSE(f.key("spotter-profile-photo-remove"));
}

// A handle lock in the past still locks: the field is off, its help names the date, and the
// saved patch leaves the handle out.
TEST(SpotterProfileForm, APastHandleLockKeepsTheHandleOutOfTheSave) {
  Form f;
  f.open(4242, withKeys({{"handle_change_allowed_at", "2020-03-04T12:00:00Z"}}));
  auto* handle = f.entry("spotter-profile-handle");
  ASSERT_TRUE(handle);
  EXPECT_FALSE(handle->get_sensitive());
  EXPECT_TRUE(f.shows("Your handle appears on every report you file, so it can only be changed occasionally. Next change "
                      "after 2020-03-04."));
  handle->set_text("sneaky");
  f.saveAndWait();
  ASSERT_TRUE(f.saved().is_object());
  EXPECT_FALSE(f.saved().contains("handle"));
}

// The callsign check: nothing sent for a blank callsign; a licence under another name still
// counts; the lookup down keeps the typed callsign.
TEST(SpotterProfileForm, CallsignChecks) {
  Form f;
  f.open(4242);
  f.entry("spotter-profile-callsign")->set_text("  ");
  f.tap("spotter-profile-verify");
  EXPECT_TRUE(f.waitForText("Enter a callsign first."));
  EXPECT_EQ(f.requestsTo("/spotter/callsign/verify"), 0);

  f.states().mismatchNextCallsigns();
  f.entry("spotter-profile-callsign")->set_text("kd0abc");
  pump();
  f.tap("spotter-profile-verify");
  ASSERT_TRUE(pumpUntil([&] { return !f.form->verifying(); }, 60s));
  EXPECT_TRUE(f.waitForText("Licence found, but the name on it does not match your profile. That still counts, just for less."));
  EXPECT_TRUE(f.shows("Callsign verified."));
  EXPECT_EQ(f.entry("spotter-profile-callsign")->get_text(), "KD0ABC");
  EXPECT_FALSE(f.shows("Enter a callsign first."));

  f.ds.faults().set("/spotter/callsign/verify", {.status = 503});
  f.entry("spotter-profile-callsign")->set_text("KD0XYZ");
  f.tap("spotter-profile-verify");
  ASSERT_TRUE(pumpUntil([&] { return !f.form->verifying(); }, 60s));
  EXPECT_TRUE(f.waitForText("The licence lookup is unavailable right now. Your callsign is saved either way; try verifying "
                            "again later."));
  EXPECT_EQ(f.entry("spotter-profile-callsign")->get_text(), "KD0XYZ");
}

// A taken-down picture: Choose off, Remove gone, and the line with the support address selectable.
TEST(SpotterProfileForm, ABlockedPictureCannotBeReplaced) {
  Form f;
  f.open(4242, withKeys({{"show_photo", true}, {"photo_state", "blocked"}}), testing::kClassicLight, kProfileSizes[1]);
  ASSERT_TRUE(f.key("spotter-profile-photo"));
  EXPECT_FALSE(f.surface("spotter-profile-photo-choose")->tappable());
  EXPECT_FALSE(f.key("spotter-profile-photo-remove"));
  auto* line = dynamic_cast<Gtk::Label*>(f.key("spotter-profile-photo-state"));
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->get_selectable());
  EXPECT_EQ(line->get_text(), "This picture was taken down. To ask about it, email " + std::string(hvSupportEmail()) + ".");
}

// Without the show_photo and public_profile keys there is no picture block and no public part, and
// a save sends no public keys.
TEST(SpotterProfileForm, AbsentKeysHideTheirBlocksAndStayOutOfTheSave) {
  Form f;
  devserver::SpotterProfiles::State s;
  s.absent = {"show_photo", "public_profile"};
  f.open(4242, s);
  EXPECT_FALSE(f.key("spotter-profile-photo"));
  EXPECT_FALSE(f.key("spotter-profile-public"));
  f.saveAndWait();
  const json body = f.saved();
  ASSERT_TRUE(body.is_object());
  for (const char* k : {"show_photo", "public_profile", "display_name", "bio", "primary_counties", "social_links"})
    EXPECT_FALSE(body.contains(k)) << k;
}

// A failed load offers no Save over empty fields: its error and "Try again", which loads again.
TEST(SpotterProfileForm, AFailedLoadOffersTryAgainAndNeverSave) {
  Form f;
  f.ds.faults().set("/spotter/profile", {.status = 502, .body = "<html/>"});
  f.open(4242);
  EXPECT_TRUE(f.shows("Could not load your profile. Check your connection."));
  EXPECT_FALSE(f.key("spotter-profile-save"));
  EXPECT_FALSE(f.key("spotter-profile-handle"));
  f.tap("spotter-profile-retry");
  ASSERT_TRUE(f.waitFor("spotter-profile-save"));
  EXPECT_EQ(f.entry("spotter-profile-handle")->get_text(), "test_spotter");
  EXPECT_EQ(f.requestsTo("/spotter/profile"), 2);
}

// The picture: chosen, re-encoded and uploaded; a picker that fails says so and sends nothing.
TEST(SpotterProfileForm, AChosenPictureIsReencodedAndUploaded) {
  Form f;
  f.open(4242, withKeys({{"show_photo", false}}));
  f.pickerThrows = true;
  f.tap("spotter-profile-photo-choose");
  EXPECT_TRUE(f.waitForText("Could not open your pictures."));
  // A real picture, larger than the profile allows.
  f.pickerThrows = false;
  const auto source = (f.photos.dir.parent_path() / "big.png").string();
  GdkPixbuf* big = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3000, 1000);
  gdk_pixbuf_fill(big, 0xcc3322ff);
  ASSERT_TRUE(gdk_pixbuf_save(big, source.c_str(), "png", nullptr, nullptr));
  g_object_unref(big);
  f.picked = source;
  f.tap("spotter-profile-photo-choose");
  ASSERT_TRUE(pumpUntil([&] { return f.requestsTo("/spotter/profile/photo") == 1 && !f.form->photoBusy(); }, 60s));
  ASSERT_TRUE(f.waitFor("spotter-profile-photo-remove"));
  EXPECT_FALSE(f.shows("No picture yet."));
  EXPECT_FALSE(f.shows("Could not open your pictures."));
  // The avatar shows the uploaded picture (red, unlike the circle's teal), fetched back from the photo origin.
  EXPECT_TRUE(pumpUntil([&] {
    auto* avatar = f.key("spotter-avatar");
    if (!avatar || !avatar->get_mapped()) return false;
    auto [x, y] = f.win->originOf(*avatar);
    const auto c = f.win->snap().at(x + avatar->get_allocated_width() / 2, y + avatar->get_allocated_height() / 2);
    return c.r() > c.b() + 60 && c.r() > c.g() + 60;
  }, 60s));
  // The copy it sends: fitted within 2048 a side.
  auto copy = hvPrepareSpotterPhoto(source, f.photos.dir, 2048, 90);
  ASSERT_TRUE(copy);
  int w = 0, h = 0;
  ASSERT_TRUE(gdk_pixbuf_get_file_info(copy->path.c_str(), &w, &h));
  EXPECT_EQ(w, 2048);
  EXPECT_EQ(h, 683);
}

// The avatar's picture is fetched only from the photo origin, without a token; one elsewhere
// leaves the initials and is never asked for.
TEST(SpotterProfileForm, TheAvatarIsFetchedOnlyFromThePhotoOrigin) {
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "photo origin" : "elsewhere");
    testing::LoopbackServer elsewhere;
    int asked = 0;
    elsewhere.on("/x.jpg", [&asked](SoupServerMessage* msg) {
      ++asked;
      testing::reply(msg, 200, "\xFF\xD8\xFF", "image/jpeg");
    });
    Form f;
    const std::string url = trusted ? f.ds.addresses().photo + "/profiles/4242/x.jpg" : elsewhere.url("/x.jpg");
    f.open(4242, withKeys({{"show_photo", true}, {"photo_state", "published"}, {"photo_url", url}}));
    ASSERT_TRUE(f.key("spotter-avatar"));
    EXPECT_TRUE(f.shows("TE"));
    if (trusted) {
      EXPECT_TRUE(pumpUntil([&] {
        for (const auto& r : f.ds.requests())
          if (r.path == "/profiles/4242/x.jpg") return !r.authorization;
        return false;
      }, 60s));
    } else {
      pumpUntil([] { return false; }, 300ms);
      EXPECT_EQ(asked, 0);
    }
  }
}

// The form's app bar carries the inbox button in either look: three reports with a question
// each read "My reports, 3 unread" under a badge of 3, and a press opens My reports.
TEST(SpotterProfileForm, TheAppBarCarriesTheInboxButton) {
  for (const auto& [look, size] : {std::pair{&testing::kClassicDark, kProfileSizes[0]}, std::pair{&testing::kLight, kProfileSizes[1]}}) {
    SCOPED_TRACE(look->name);
    Form f;
    f.signIn(4242);
    for (int i = 0; i < 3; ++i) {
      HvSpotterDraft d;
      d.eventType = HvEventType::hail;
      d.occurredAt = f.clock.now() - std::chrono::minutes(10 + i);
      d.submissionKey = "k-" + std::to_string(i);
      d.eventPoint = HvLatLng{41.6, -93.6};
      auto filed = testing::run(f.session->file(d));
      ASSERT_TRUE(filed.report);
      ASSERT_TRUE(f.ds.forecaster().ask(filed.report->ref, "Where were you?"));
    }
    testing::run(f.session->refreshInbox());
    f.show(*look, size, [&f] { return f.form = Gtk::make_managed<SpotterProfileFormScreen>(f.options()); });
    ASSERT_TRUE(f.waitFor("spotter-inbox-button"));
    auto* button = f.key("spotter-inbox-button");
    // In the bar beside the title, and the bar stays at the top of the page at its own height.
    EXPECT_TRUE(button->is_ancestor(*f.key("spotter-profile-title")->get_parent()));
    EXPECT_LT(f.win->originOf(*f.key("spotter-profile-title")).second, 40);
    EXPECT_EQ(hvTooltipText(*button), "My reports, 3 unread");
    ASSERT_TRUE(f.key("spotter-inbox-badge"));
    EXPECT_EQ(testing::cardTexts(*f.key("spotter-inbox-badge")), std::vector<std::string>{"3"});
    // A click of the pointer, as a user gives it.
    f.win->click("spotter-inbox-button");
    EXPECT_TRUE(f.waitFor("spotter-inbox-page"));
  }
}

// Avatars come through the spotter pages' one photo cache: from the photo host alone, at most
// 10 MB; a larger answer leaves the initials on the circle.
TEST(SpotterProfileForm, AnAvatarOverTenMegabytesLeavesTheInitials) {
  testing::LoopbackServer host;
  const std::string small = testing::redJpeg(300, 300), huge = testing::redJpeg(64, 64) + std::string(11'000'000, '\0');
  host.on("/", [&](SoupServerMessage* msg) {
    const std::string path = g_uri_get_path(soup_server_message_get_uri(msg));
    testing::reply(msg, 200, path == "/huge.jpg" ? huge : small, "image/jpeg");
  });
  for (const auto& [pathOf, shown] : {std::pair{"/ok.jpg", true}, std::pair{"/huge.jpg", false}}) {
    const std::string path = pathOf;  // a lambda below captures it
    SCOPED_TRACE(path);
    Form f;
    g_setenv("HV_PHOTO_ORIGIN", host.base().c_str(), TRUE);
    f.open(4242, withKeys({{"show_photo", true}, {"photo_state", "published"}, {"photo_url", host.base() + path}}));
    ASSERT_TRUE(f.waitFor("spotter-avatar"));
    auto red = [&] {
      auto* avatar = f.key("spotter-avatar");
      if (!avatar || !avatar->get_mapped()) return false;
      auto [x, y] = f.win->originOf(*avatar);
      const auto c = f.win->snap().at(x + avatar->get_allocated_width() / 2, y + avatar->get_allocated_height() / 2);
      return c.r() > c.b() + 60 && c.r() > c.g() + 60;
    };
    if (shown) {
      EXPECT_TRUE(pumpUntil(red, 60s));
    } else {
      auto& photos = spotterPhotosOf(*f.key("spotter-avatar"));
      ASSERT_TRUE(pumpUntil([&] { return photos.refused(host.base() + path); }, 60s));
      pump();
      EXPECT_FALSE(red());
      EXPECT_TRUE(f.shows("TE"));
    }
  }
}

// ---- the public part ----

struct PublicForm : Form {
  explicit PublicForm(json extra = json::object(), bool bare = false) {
    json set{{"public_profile", true}, {"display_name", "Prairie"}};
    set.update(extra);
    auto s = withKeys(set);
    s.bareCounties = bare;
    open(4242, s);
  }
  // Types into a picker's search as a user would, one change at a time.
  void type(CountyPicker& p, const std::string& text) {
    p.search().set_text(text);
    pump();
  }
  int searches() const { return requestsTo("/spotters/counties"); }
};

// One request 300 ms after the last change; none for a single character, however many bytes it takes.
TEST(SpotterProfilePublic, TheCountySearchWaitsForTheLastKey) {
  PublicForm f;
  auto& picker = f.form->primaryPicker();
  for (const char* one : {"S", "\u00F1", "n\u0303", "  \u00C9  ", "\U0001F32A"}) {
    f.type(picker, one);
    f.clock.advance(1s);
    pump();
    EXPECT_EQ(f.searches(), 0) << one;
  }
  f.type(picker, "St");
  f.clock.advance(200ms);
  f.type(picker, "Sto");
  f.clock.advance(299ms);
  pump();
  EXPECT_EQ(f.searches(), 0);
  f.clock.advance(1ms);
  ASSERT_TRUE(pumpUntil([&] { return !picker.results().empty(); }, 60s));
  EXPECT_EQ(f.searches(), 1);
  EXPECT_EQ(picker.results().front().ugc, "IAC169");
  ASSERT_TRUE(f.waitFor("spotter-profile-primary-result-IAC169"));
  EXPECT_TRUE(f.shows("NWS office DMX"));
  // One character again clears the results at once and sends nothing.
  f.type(picker, "S");
  f.clock.advance(1s);
  pump();
  EXPECT_TRUE(picker.results().empty());
  EXPECT_EQ(f.searches(), 1);
  // A county only the recorded CAP feed names: its UGC code with its area name and office.
  f.type(picker, "Sebasti");
  f.clock.advance(300ms);
  ASSERT_TRUE(pumpUntil([&] { return !picker.results().empty(); }, 60s));
  EXPECT_EQ(picker.results().front().ugc, "ARC131");
  EXPECT_EQ(picker.results().front().name, "Sebastian");
  EXPECT_TRUE(picker.results().front().cwa);
}

// The answer comes while the user types: the form is laid out again around the field, which keeps
// its text and caret, so the next key adds to the query instead of replacing it.
TEST(SpotterProfilePublic, ResultsArrivingLeaveTheTypedTextAsItWas) {
  PublicForm f;
  auto& picker = f.form->primaryPicker();
  Gtk::Entry& field = picker.search();
  field.grab_focus();
  f.type(picker, "St");
  field.set_position(-1);
  f.clock.advance(300ms);
  ASSERT_TRUE(pumpUntil([&] { return !picker.results().empty(); }, 60s));
  ASSERT_TRUE(f.waitFor("spotter-profile-primary-result-IAC169"));
  ASSERT_TRUE(field.has_focus());
  int start = 0, end = 0;
  EXPECT_FALSE(field.get_selection_bounds(start, end)) << start << ".." << end;
  auto* top = field.get_toplevel()->get_window()->gobj();
  gdk_test_simulate_key(top, -1, -1, GDK_KEY_o, GdkModifierType(0), GDK_KEY_PRESS);
  gdk_test_simulate_key(top, -1, -1, GDK_KEY_o, GdkModifierType(0), GDK_KEY_RELEASE);
  EXPECT_TRUE(pumpUntil([&] { return field.get_text() == "Sto"; }, 10s)) << field.get_text();
}

// A pick while a search is still on its way: the late answer is dropped.
TEST(SpotterProfilePublic, APickDropsALateAnswer) {
  PublicForm f;
  auto& picker = f.form->primaryPicker();
  f.type(picker, "Story");
  f.clock.advance(300ms);
  ASSERT_TRUE(pumpUntil([&] { return !picker.results().empty(); }, 60s));
  const HvCounty story = picker.results().front();
  f.ds.faults().set("/spotters/counties", {.delayMs = 2000});
  f.type(picker, "Polk");
  f.clock.advance(300ms);
  ASSERT_TRUE(pumpUntil([&] { return f.searches() == 2; }, 60s));
  picker.pick(story);
  pump();
  f.clock.advance(2s);
  pumpUntil([] { return false; }, 300ms);
  EXPECT_TRUE(picker.results().empty());
  EXPECT_FALSE(picker.message());
  ASSERT_EQ(f.form->primaryCounties().size(), 1u);
  EXPECT_EQ(f.form->primaryCounties()[0].ugc, "IAC169");
}

// A county chosen in one picker shows as taken, and cannot be added, in the other.
TEST(SpotterProfilePublic, AChosenCountyIsTakenInBothPickers) {
  PublicForm f(json{{"primary_counties", json::array({"IAC169"})}});
  auto& other = f.form->secondaryPicker();
  f.type(other, "Sto");
  f.clock.advance(300ms);
  ASSERT_TRUE(pumpUntil([&] { return !other.results().empty(); }, 60s));
  ASSERT_TRUE(f.waitFor("spotter-profile-secondary-taken-IAC169"));
  EXPECT_TRUE(f.shows("Already chosen"));
  EXPECT_FALSE(f.surface("spotter-profile-secondary-result-IAC169")->tappable());
}

// Links: a bare address gains "https://", another scheme fails the check and nothing is sent; a
// blank row is neither sent nor checked.
TEST(SpotterProfilePublic, LinksAreCompletedAndChecked) {
  PublicForm f(json{{"social_links", json::array({{{"platform", "youtube"}, {"url", "https://youtube.com/@old"}},
                                              {{"platform", "myspace"}, {"url", "https://myspace.com/x"}}})}});
  ASSERT_TRUE(f.entry("spotter-profile-link-youtube"));
  EXPECT_FALSE(f.key("spotter-profile-link-myspace"));
  f.entry("spotter-profile-link-youtube")->set_text("youtube.com/@a");
  const auto links = f.form->socialLinks();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].url, "https://youtube.com/@a");

  f.saveAndWait();
  ASSERT_TRUE(f.saved().is_object());
  EXPECT_EQ(f.saved()["social_links"][0]["url"], "https://youtube.com/@a");
  const int saves = f.requestsTo("/spotter/profile");
  f.entry("spotter-profile-link-youtube")->set_text("http://youtube.com/@a");
  f.tap("spotter-profile-save");
  pump();
  ASSERT_TRUE(f.form->error());
  EXPECT_EQ(f.requestsTo("/spotter/profile"), saves);
}

// At the most counties the search goes, and a removed chip brings it back; with a link for every
// platform there is nothing left to add.
TEST(SpotterProfilePublic, LimitsHideTheirAddControls) {
  json links = json::array();
  for (const char* p : {"youtube", "twitch", "facebook", "x", "instagram"})
    links.push_back({{"platform", p}, {"url", std::string("https://") + hvSocialPlatformHost(p) + "/me"}});
  PublicForm f(json{{"primary_counties", json::array({"IAC169", "IAC153", "IAC015"})}, {"social_links", links}});
  EXPECT_FALSE(f.key("spotter-profile-primary-search"));
  EXPECT_TRUE(f.key("spotter-profile-secondary-search"));
  EXPECT_FALSE(f.key("spotter-profile-link-add"));
  f.tap("spotter-profile-link-remove-x");
  ASSERT_TRUE(f.waitFor("spotter-profile-link-add"));
  EXPECT_FALSE(f.key("spotter-profile-link-x"));
  f.tap("spotter-profile-primary-remove-IAC169");
  ASSERT_TRUE(f.waitFor("spotter-profile-primary-search"));
  ASSERT_EQ(f.form->primaryCounties().size(), 2u);
  EXPECT_EQ(f.form->primaryCounties()[0].ugc, "IAC153");
}

// A save answer that carries bare county codes keeps the names the user saw.
TEST(SpotterProfilePublic, BareCodesInAnAnswerKeepTheirNames) {
  PublicForm f(json::object(), true);
  auto& picker = f.form->primaryPicker();
  f.type(picker, "Story");
  f.clock.advance(300ms);
  ASSERT_TRUE(pumpUntil([&] { return !picker.results().empty(); }, 60s));
  picker.pick(picker.results().front());
  f.saveAndWait();
  ASSERT_TRUE(f.form->notice()) << f.form->error().value_or("");
  ASSERT_EQ(f.form->primaryCounties().size(), 1u);
  EXPECT_EQ(f.form->primaryCounties()[0].name, "Story");
  EXPECT_TRUE(f.waitFor("spotter-profile-primary-chip-IAC169"));
}

// How many pixels of `w` as drawn differ from the glyph `codepoint` of the icon font drawn alone
// at `size` in the middle of the same box: inked in one and not in the other.
int glyphMismatch(Gtk::Widget& w, unsigned codepoint, double size) {
  testing::Snapshot shot(w);
  const int width = w.get_allocated_width(), height = w.get_allocated_height();
  cairo_surface_t* ref = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(ref);
  const auto layout = tk::makeIconLayout(w.get_pango_context()->gobj(), codepoint, size);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
  cairo_move_to(cr, (width - logical.width) / 2.0, (height - logical.height) / 2.0);
  pango_cairo_show_layout(cr, layout.get());
  cairo_destroy(cr);
  cairo_surface_flush(ref);
  const auto* data = cairo_image_surface_get_data(ref);
  const int stride = cairo_image_surface_get_stride(ref);
  int differ = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool want = (*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) >> 24) > 128;
      const tk::Color got = shot.at(x, y);
      const bool drawn = got.r() + got.g() + got.b() > 3 * 128;  // light ink on a transparent (black) picture
      differ += want != drawn;
    }
  }
  cairo_surface_destroy(ref);
  return differ;
}

// The page link: its button carries the open-in-new glyph; a browser that does not open leaves
// the red line and the address to copy.
TEST(SpotterProfilePublic, AFailedBrowserLeavesTheLinkToCopy) {
  PublicForm f;
  hvInstallBrowserOpener([](const std::string&) { return false; });
  ASSERT_TRUE(f.waitFor("spotter-profile-page-open/icon"));
  Gtk::Widget& glyph = *f.key("spotter-profile-page-open/icon");
  EXPECT_LE(glyphMismatch(glyph, 0xE5DE, 16), 4);
  EXPECT_GT(glyphMismatch(glyph, 0xE13A, 16), 20) << "the comparison tells glyphs apart";
  ASSERT_TRUE(f.key("spotter-profile-page-open"));
  f.tap("spotter-profile-page-open");
  ASSERT_TRUE(f.waitFor("spotter-profile-page-failed"));
  EXPECT_TRUE(f.shows("Could not open a browser. Copy the link below instead."));
  auto* address = dynamic_cast<Gtk::Label*>(f.key("spotter-profile-page-address"));
  ASSERT_TRUE(address);
  EXPECT_TRUE(address->get_selectable());
  EXPECT_EQ(address->get_text(), hvPublicProfileUrl("test_spotter"));
  // A text button: its label in the link ink, and no outline between it and the page.
  auto* copy = dynamic_cast<tk::Surface*>(f.key("spotter-profile-page-copy"));
  ASSERT_TRUE(copy);
  auto* label = dynamic_cast<tk::Text*>(copy->get_child());
  ASSERT_TRUE(label);
  EXPECT_EQ(label->style().color, HvColors::accent400());
  testing::scrollInto(*copy);
  pump();
  const auto [cx, cy] = f.win->originOf(*copy);
  const auto shot = f.win->snap();
  const int mid = cy + copy->get_allocated_height() / 2;
  EXPECT_EQ(shot.at(cx, mid), shot.at(cx - 4, mid));
  EXPECT_EQ(shot.at(cx + 1, cy + 1), shot.at(cx - 4, mid));
  f.tap("spotter-profile-page-copy");
  EXPECT_EQ(f.snack(), "Profile link copied.");
}

// A hidden public page says why, in a red box, as selectable text.
TEST(SpotterProfilePublic, AHiddenPageSaysWhy) {
  PublicForm f(json{{"hidden_reason", "Impersonation <b>report</b>"}});
  auto* text = dynamic_cast<Gtk::Label*>(f.key("spotter-profile-hidden-reason"));
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->get_selectable());
  EXPECT_FALSE(text->get_use_markup());
  EXPECT_NE(std::string(text->get_text()).find("Reason: Impersonation <b>report</b>"), std::string::npos);
}

}  // namespace
}  // namespace hv
