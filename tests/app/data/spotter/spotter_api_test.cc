// The spotter web client against a local server: how filing answers become results, the photo
// form streamed from disk, the send limit and the position calls; and the photo a pick prepares.
#include "app/data/spotter/spotter_api.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "app/data/spotter/spotter_photos.h"
#include "tests/app/data/spotter/spotter_fixture.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using testing::run;
using json = nlohmann::json;
using namespace std::chrono_literals;

// The smallest hail report the tests need, without a photo. The key travels as "submission_key",
// which the filing test checks.
HvSpotterDraft draft(const std::string& key = "m-1-1") {
  HvSpotterDraft d;
  d.eventType = HvEventType::hail;
  d.occurredAt = *parseSpotterTime("2026-05-04T21:30:00Z");
  d.submissionKey = key;
  d.magnitudeValue = 1.75;
  return d;
}

// Member order matters: the api is built last because its options read the server address and the
// photo folder from the two members above it.
struct Client {
  testing::SpotterBackend backend;
  testing::PhotoDir photos;
  HvSpotterApi api{{.base = backend.server.base() + "/", .photos = photos.dir}};
};

// A filing ends in one of three ways: a value, a failure that leaves the report to be sent later,
// or a refusal with a message and no failure.
TEST(SpotterApi, FilingAnswersBecomeResultsThatNeverDropAReportByMistake) {
  Client c;
  struct Case {
    const char* what;
    testing::Answer answer;
    bool ok;
    // Empty for a success and for a refusal alike. The two are told apart by the value and the
    // message.
    std::optional<HvSendFailure> failure;
    std::optional<std::string> message, reason;
  };
  // The status alone does not decide. A 403 with JSON is a refusal, but the same status with an
  // HTML page came from a network sign-in page and counts as offline. 408, 425 and 429 are treated
  // like server trouble although they are in the 4xx range, so the report is not given up.
  const Case cases[] = {
      {"filed", {201, R"({"ref":"r-9","visibility":"public"})"}, true, {}, {}, {}},
      // A success whose record was lost is filed again under the same key, never refused.
      {"201 without a body", {201, " ", "application/json"}, false, HvSendFailure::serverError, {}, {}},
      {"200 with a list", {200, "[]"}, false, HvSendFailure::serverError, {}, {}},
      {"redirect", {302, "{}"}, false, HvSendFailure::serverError, {}, {}},
      {"request time-out", {408, R"({"detail":"slow"})"}, false, HvSendFailure::serverError, {}, {}},
      {"too early", {425, "{}"}, false, HvSendFailure::serverError, {}, {}},
      {"throttled", {429, R"({"detail":"later"})"}, false, HvSendFailure::serverError, {}, {}},
      {"portal page", {403, "<html>sign in to the wifi</html>", "text/html"}, false, HvSendFailure::offline, {}, {}},
      {"signed out", {401, R"({"detail":"no"})"}, false, HvSendFailure::signedOut, {}, {}},
      {"bad gateway", {502, "<html/>", "text/html"}, false, HvSendFailure::serverError, {}, {}},
      {"standing refusal", {403, R"({"detail":{"reason":"spotter_required","code":"x","message":"Certified only."}})"},
       false, {}, "Certified only.", "spotter_required"},
      {"code as reason", {403, R"({"detail":{"message":"EOC only.","code":"eoc_required"}})"}, false, {}, "EOC only.",
       "eoc_required"},
      {"validation list", {422, R"({"detail":[{"msg":"occurred_at is in the future"}]})"}, false, {},
       "occurred_at is in the future", {}},
      {"json without detail", {400, "{}"}, false, {}, "The server would not take that report.", {}},
  };
  for (const auto& k : cases) {
    // Replaced in every round so that each request meets exactly the answer of its row.
    c.backend.filings = {k.answer};
    auto r = run(c.api.file(draft(), "tok"));
    EXPECT_EQ(r.value.has_value(), k.ok) << k.what;
    EXPECT_EQ(r.failure, k.failure) << k.what;
    EXPECT_EQ(r.failed, k.failure.has_value()) << k.what;
    EXPECT_EQ(r.message, k.message) << k.what;
    EXPECT_EQ(r.reason, k.reason) << k.what;
  }
  // The 302 row has to be classified from the redirect itself; following it would send the report
  // and its token somewhere else.
  EXPECT_EQ(c.backend.redirectsFollowed, 0);
  EXPECT_EQ(c.backend.authorizations.back(), "Bearer tok");
  EXPECT_EQ(c.backend.filed.back()["submission_key"], "m-1-1");
  // The draft carries no queue time, so the key is left out of the body instead of being sent
  // empty.
  EXPECT_FALSE(c.backend.filed.back().contains("queued_at"));

  c.backend.filings = {{422, R"({"detail":{"reason":"remarks_rejected","problems":[{"code":"link","start":4,"end":12,
      "message":"No links."},{"code":"x","start":"a","end":2}]}})"}};
  auto r = run(c.api.file(draft(), "tok"));
  EXPECT_TRUE(r.isRefusal());
  // The second problem has the text "a" as its start, so it is skipped. The answer stays a refusal
  // and keeps the well-formed problem.
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].end, 12);
}

TEST(SpotterApi, PhotosAreStreamedInTheirFormAndOnlyOurOwnLeave) {
  Client c;
  auto d = draft();
  d.photoPath = c.photos.jpeg("main.jpg", 300000);
  d.photoCapturedAt = *parseSpotterTime("2026-05-04T21:29:00Z");
  d.photoPoint = HvLatLng{41.5, -93};
  d.photoAccuracyM = 12;
  // Headings are brought into the range from 0 to 360 before sending: -90 + 360 gives the 270.0
  // expected below.
  d.photoHeadingDeg = -90;
  d.photoLiveCapture = true;
  HvHailMeasurement m;
  m.inches = 1.75;
  m.stonePoints = {{{0.1, 0.2}, {0.3, 0.4}}};
  d.hailMeasurement = m;
  // With the main photo these make four, yet three results and three uploads are expected, so one
  // extra is not sent.
  for (int i = 0; i < 3; ++i) {
    d.extraPhotos.push_back({c.photos.jpeg("x" + std::to_string(i) + ".jpg"), false, std::nullopt, std::nullopt,
                             std::nullopt, 45.0});
  }
  // The slash in "r/1" does not stop the uploads, so a reference may contain one. The reference
  // ".." further down is turned away before anything is sent.
  auto results = run(hvAttachAllPhotos(c.api, d, "r/1", "tok"));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(hvPhotoOutcome(results), HvPhotoOutcome::attached);
  ASSERT_EQ(c.backend.uploads.size(), 3u);
  const auto& main = c.backend.uploads[0];
  EXPECT_EQ(main.at("live_capture"), "true");
  EXPECT_EQ(main.at("captured_at"), "2026-05-04T21:29:00.000Z");
  EXPECT_EQ(main.at("capture_lat"), "41.5");
  // Whole numbers are written with a decimal part, so -93 arrives as "-93.0" and the accuracy of
  // 12 as "12.0".
  EXPECT_EQ(main.at("capture_lon"), "-93.0");
  EXPECT_EQ(main.at("capture_accuracy_m"), "12.0");
  EXPECT_EQ(main.at("capture_heading_deg"), "270.0");
  EXPECT_EQ(json::parse(main.at("measurement"))["stone"][0][0], 0.1);
  EXPECT_EQ(main.at("file").size(), 300004u);
  EXPECT_EQ(main.at("file").substr(0, 3), "\xFF\xD8\xFF");
  // A library photo keeps its heading to itself, and only the main photo carries the measurement.
  EXPECT_EQ(c.backend.uploadOrder, (std::vector<std::string>{"live_capture", "file"}));
  // The extras were not taken live, so their heading of 45.0 is missing from the form, which holds
  // just the live flag and the file.
  EXPECT_FALSE(c.backend.uploads[1].count("measurement"));

  // Not sent at all: a reference that is no path segment, a file outside the folder, one that
  // is not a JPEG, a link out of the folder.
  c.backend.uploads.clear();
  EXPECT_EQ(run(c.api.attachPhoto(d, "..", "tok")).message, "That photo could not be attached.");
  auto outside = d;
  outside.photoPath = "/etc/passwd";
  EXPECT_EQ(run(c.api.attachPhoto(outside, "r", "tok")).message, "That photo is no longer on this device.");
  auto text = d;
  text.photoPath = (c.photos.dir / "notes.jpg").string();
  // The name ends in .jpg, so only a look at the content can reject this one. The temporary stream
  // closes at the end of the statement, which puts the text on disk before the upload is tried.
  std::ofstream(*text.photoPath) << "not a photo";
  EXPECT_EQ(run(c.api.attachPhoto(text, "r", "tok")).message, "That photo is no longer on this device.");
  auto link = d;
  link.photoPath = (c.photos.dir / "link.jpg").string();
  // The link itself lies inside the folder and only its target is outside, so comparing the path
  // as given would not be enough.
  std::filesystem::create_symlink("/etc/hostname", *link.photoPath);
  EXPECT_EQ(run(c.api.attachPhoto(link, "r", "tok")).message, "That photo is no longer on this device.");
  auto none = draft();
  EXPECT_EQ(run(c.api.attachPhoto(none, "r", "tok")).message, "No photo to send.");
  // The list was cleared before these five attempts, so an empty one proves that they were stopped
  // on this side and not by the server.
  EXPECT_TRUE(c.backend.uploads.empty());
}

TEST(SpotterApi, ReplyPhotosAndProfilePicturesTakeTheirForms) {
  Client c;
  HvHailMeasurement m;
  m.inches = 1.5;
  m.stonePoints = {{{0.1, 0.2}, {0.3, 0.4}}};
  // A library photo keeps its heading to itself even when one is given.
  auto sent = run(c.api.uploadReplyPhoto({.path = c.photos.jpeg("reply.jpg"), .point = HvLatLng{41.5, -93},
                                          .liveCapture = false, .headingDeg = 90.0, .measurement = m},
                                         "r-1", "tok"));
  EXPECT_EQ(sent.value, "p");
  // The file comes last, after the small fields. The heading of 90 is absent because the photo is
  // not a live capture, and the accuracy is absent because none was given.
  EXPECT_EQ(c.backend.uploadOrder,
            (std::vector<std::string>{"live_capture", "capture_lat", "capture_lon", "measurement", "file"}));
  EXPECT_EQ(run(c.api.uploadReplyPhoto({.path = "/etc/hostname"}, "r-1", "tok")).message,
            "That photo is no longer on this device.");

  std::vector<std::pair<std::string, std::string>> pictures;  // file name and type of each upload
  c.backend.server.on("/spotter/profile/photo", [&pictures](SoupServerMessage* msg) {
    tk::BytesPtr bytes(soup_message_body_flatten(soup_server_message_get_request_body(msg)));
    SoupMultipart* mp = soup_multipart_new_from_message(soup_server_message_get_request_headers(msg), bytes.get());
    // An ASSERT in here leaves only this handler, not the test. The request then gets no reply
    // from it, and the calls below report the failure.
    ASSERT_TRUE(mp);
    ASSERT_EQ(soup_multipart_get_length(mp), 1);
    SoupMessageHeaders* h = nullptr;
    GBytes* b = nullptr;
    // The headers and the body returned here belong to the multipart object, so it must not be
    // freed before they have been used.
    soup_multipart_get_part(mp, 0, &h, &b);
    char* disposition = nullptr;
    GHashTable* params = nullptr;
    soup_message_headers_get_content_disposition(h, &disposition, &params);
    // Both strings are copied before the table that owns the file name is destroyed.
    pictures.emplace_back(static_cast<const char*>(g_hash_table_lookup(params, "filename")),
                          soup_message_headers_get_content_type(h, nullptr));
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(params, "name")), "file");
    g_free(disposition);
    g_hash_table_destroy(params);
    soup_multipart_free(mp);
    testing::reply(msg, 200, R"({"handle":"cedar","photo_state":"pending"})");
  });
  // The type follows the file extension: upper case is accepted, and a name without an extension
  // is sent as JPEG. The local name never reaches the server, which sees "photo" plus the matching
  // ending.
  for (const char* name : {"me.PNG", "me.webp", "me.jpeg", "me"}) {
    // These files lie beside the photo folder and do not hold real images. Unlike report photos, a
    // profile picture is neither tied to that folder nor checked by its content.
    const auto path = c.photos.dir.parent_path() / name;
    std::ofstream(path) << "picture";
    EXPECT_EQ(run(c.api.uploadProfilePhoto(path, "tok")).value->photoState, "pending") << name;
  }
  EXPECT_EQ(pictures, (std::vector<std::pair<std::string, std::string>>{{"photo.png", "image/png"},
                                                                        {"photo.webp", "image/webp"},
                                                                        {"photo.jpg", "image/jpeg"},
                                                                        {"photo.jpg", "image/jpeg"}}));
  // The path exists but is a directory, which counts as a missing picture. The count below
  // confirms that no fifth request was made.
  EXPECT_EQ(run(c.api.uploadProfilePhoto(c.photos.dir, "tok")).message, "That picture is no longer on this device.");
  EXPECT_EQ(pictures.size(), 4u);
}

TEST(SpotterApi, AnUploadThatCannotBeSentWithinItsLimitCountsAsOffline) {
  // A peer that accepts the connection and never reads: the body stalls in the socket buffers.
  auto listener = tk::GObjectPtr<GSocketListener>::adopt(g_socket_listener_new());
  const guint16 port = g_socket_listener_add_any_inet_port(listener.get(), nullptr, nullptr);
  GSocketConnection* accepted = nullptr;
  // The callback stores the connection through a pointer to the local variable, so that variable
  // must live until the accept is done. The unary plus turns the lambda into the plain function
  // pointer that the C interface takes.
  g_socket_listener_accept_async(listener.get(), nullptr, +[](GObject* l, GAsyncResult* res, gpointer out) {
    *static_cast<GSocketConnection**>(out) = g_socket_listener_accept_finish(G_SOCKET_LISTENER(l), res, nullptr, nullptr);
  }, &accepted);

  testing::PhotoDir photos;
  tk::ManualClock clock;
  // With a manual clock the limits run out only when the test advances it, so real waiting time
  // does not count.
  HvSpotterApi api({.base = "http://127.0.0.1:" + std::to_string(port), .photos = photos.dir, .clock = &clock});
  auto d = draft();
  // 16u << 20 is 16,777,216 bytes, meant to exceed what the socket buffers on both ends take in. A
  // small photo would fit into them and the send would finish.
  d.photoPath = photos.jpeg("big.jpg", 16u << 20);
  auto upload = api.attachPhoto(d, "r", "tok");
  // Started without waiting for the result, so the test can move the clock while the upload is
  // under way.
  upload.start();
  ASSERT_TRUE(testing::pumpUntil([&] { return accepted != nullptr; }));
  // Bytes on the listener's side: the client has seen its connection open and started the send
  // limit.
  ASSERT_TRUE(testing::pumpUntil([&] {
    return (g_socket_condition_check(g_socket_connection_get_socket(accepted), G_IO_IN) & G_IO_IN) != 0;
  }));
  // Past the receive limit but inside the send limit: still sending.
  clock.advance(31s);
  // Gives the main loop 200 ms to end the upload too early; running into the time-out is the
  // expected outcome.
  testing::pumpUntil([&] { return upload.done(); }, 200ms);
  EXPECT_FALSE(upload.done());
  // 31 + 15 makes 46 seconds since the send began, so the send limit must lie above 31 and at or
  // below 46 seconds.
  clock.advance(15s);
  ASSERT_TRUE(testing::pumpUntil([&] { return upload.done(); }));
  auto r = run(std::move(upload));
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.failure, HvSendFailure::offline);
  // Finishing the accept handed over a reference, which is given back here.
  g_object_unref(accepted);
}

TEST(SpotterApi, PositionsAndReads) {
  Client c;
  // One answer per call, used from the front. The text is the retry-after value for a 429 and the
  // body for a 403, so adding or moving a call below means changing this list too.
  std::deque<std::pair<int, std::string>> positions = {{200, "{}"}, {429, "120"}, {429, ""}, {429, "Wed, 21 Oct 2026 07:28:00 GMT"},
                                                       {429, "86400000"}, {403, R"({"detail":{"reason":"sharing_off"}})"}, {401, "{}"}};
  std::deque<int> clears = {204, 200, 404, 503};
  c.backend.server.on("/spotter/position", [&positions, &clears](SoupServerMessage* msg) {
    if (testing::requestMethod(msg) == "DELETE") {
      testing::reply(msg, clears.front(), clears.front() < 300 ? "" : "{}");
      clears.pop_front();
      return;
    }
    // Copies the pair, because the next line removes it from the queue and a reference would
    // dangle.
    auto [status, after] = positions.front();
    positions.pop_front();
    // An empty text means that the 429 goes out without the header.
    if (!after.empty() && status == 429) {
      soup_message_headers_replace(soup_server_message_get_response_headers(msg), "retry-after", after.c_str());
    }
    testing::reply(msg, status, status == 403 ? after : "{}");
  });
  EXPECT_EQ(run(c.api.sendPosition("t", 41, -93)).kind, HvPositionKind::sent);
  // The waits follow the retry-after header: "120" is taken as seconds, a missing header and a
  // date both give 30 s, and 86400000 is cut to one hour.
  EXPECT_EQ(run(c.api.sendPosition("t", 41, -93)).wait, tk::Duration(120s));
  EXPECT_EQ(run(c.api.sendPosition("t", 41, -93)).wait, tk::Duration(30s));
  EXPECT_EQ(run(c.api.sendPosition("t", 41, -93)).wait, tk::Duration(30s));
  EXPECT_EQ(run(c.api.sendPosition("t", 41, -93)).wait, tk::Duration(3600s));
  auto refused = run(c.api.sendPosition("t", 41, -93));
  EXPECT_EQ(refused.kind, HvPositionKind::refused);
  EXPECT_EQ(refused.reason, "sharing_off");
  // A 401 is reported as unreachable and not as refused, although 403 right before it is a
  // refusal.
  EXPECT_EQ(run(c.api.sendPosition("t", 41, -93)).kind, HvPositionKind::unreachable);
  // Taking the position off the map: only a server failure is logged; a plain "no" is an answer.
  struct Clear {
    // The rows match the queued statuses 204, 200, 404 and 503 in order. A null text means that
    // nothing may be logged.
    bool cleared;
    const char* logged;
  };
  for (const Clear k : {Clear{true, nullptr}, Clear{true, nullptr}, Clear{false, nullptr},
                        Clear{false, "spotter position clear failed: status 503"}}) {
    // Created inside the loop, so a row cannot pass on a message logged by an earlier one.
    tk::log::Capture log;
    EXPECT_EQ(run(c.api.clearPosition("t")), k.cleared);
    if (k.logged) EXPECT_TRUE(log.contains(k.logged)) << log.text();
    else EXPECT_FALSE(log.contains("spotter position clear failed")) << log.text();
  }
  {
    // Nothing listens on port 1: the request never gets an answer.
    HvSpotterApi nowhere{{.base = "http://127.0.0.1:1", .photos = c.photos.dir}};
    tk::log::Capture log;
    EXPECT_FALSE(run(nowhere.clearPosition("t")));
    // Matches only the start of the message, since the rest depends on how the system words the
    // connection error.
    EXPECT_TRUE(log.contains("spotter position clear failed: ")) << log.text();
  }

  c.backend.server.on("/spotter/inbox", [](SoupServerMessage* msg) {
    const std::string target = testing::requestTarget(msg);
    // Chooses the answer by the query: the call without a limit gets the 404, and the call with a
    // limit of 1 gets the 401.
    if (target.find("limit=1") == std::string::npos) {
      testing::reply(msg, 404, "{}");
      return;
    }
    testing::reply(msg, 401, "{}");
  });
  auto notThere = run(c.api.inbox("t"));
  EXPECT_EQ(notThere.reason, "not_available");
  // For the inbox a 401 becomes offline, whereas filing a report turns the same status into
  // signedOut.
  EXPECT_EQ(run(c.api.inbox("t", std::nullopt, 1)).failure, HvSendFailure::offline);
  c.backend.server.on("/spotter/event-types/popularity", [](SoupServerMessage* msg) {
    // Popularity is asked for without a token, so the header has to be absent here.
    EXPECT_EQ(testing::requestHeader(msg, "authorization"), "");
    testing::reply(msg, 200, R"({"order":["hail",3,"flood"]})");
  });
  // The number 3 is not a name and is skipped; the order of the remaining entries is kept.
  EXPECT_EQ(run(c.api.eventTypePopularity()), (std::vector<std::string>{"hail", "flood"}));
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

TEST(SpotterPhotos, APickedPhotoIsFittedReencodedAndKeptInOurFolder) {
  testing::PhotoDir dir;
  const auto source = dir.dir.parent_path() / "wide.png";
  // Blue on the left, see-through on the right: a JPEG shows the right half white.
  GdkPixbuf* wide = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3000, 1000);
  gdk_pixbuf_fill(wide, 0x3366CCFF);
  // A sub-pixbuf shares its pixels with the original, so filling it changes the right half of the
  // wide image. Dropping it afterwards releases just the view.
  GdkPixbuf* right = gdk_pixbuf_new_subpixbuf(wide, 1500, 0, 1500, 1000);
  // Fully transparent black. If the alpha channel were merely discarded, this half would turn
  // black instead of the white expected below.
  gdk_pixbuf_fill(right, 0x00000000);
  g_object_unref(right);
  ASSERT_TRUE(gdk_pixbuf_save(wide, source.c_str(), "png", nullptr, nullptr));
  g_object_unref(wide);
  // Moved three hours back so that a capture time taken from the clock could not pass for the
  // file's own time.
  const auto mtime = std::filesystem::last_write_time(source) - std::chrono::hours(3);
  std::filesystem::last_write_time(source, mtime);

  auto prepared = hvPrepareSpotterPhoto(source.string(), dir.dir);
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(std::filesystem::path(prepared->path).parent_path(), dir.dir);
  int w = 0, h = 0;
  // The format is owned by the library and must not be freed, while its name is a copy that has to
  // be.
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(prepared->path.c_str(), &w, &h);
  ASSERT_TRUE(format);
  gchar* formatName = gdk_pixbuf_format_get_name(format);
  EXPECT_STREQ(formatName, "jpeg");
  g_free(formatName);
  // The longer side is brought down to 2560 and the other follows in proportion: 1000 * 2560 /
  // 3000 is 853.3, which gives 853.
  EXPECT_EQ(w, 2560);
  EXPECT_EQ(h, 853);
  GdkPixbuf* written = gdk_pixbuf_new_from_file(prepared->path.c_str(), nullptr);
  ASSERT_TRUE(written);
  // JPEG is lossy, so a channel may be off by up to 8. Rows can be padded, so the offset uses the
  // row stride and not width times channels.
  auto near = [&](int x, int y, std::array<int, 3> rgb) {
    const guchar* p = gdk_pixbuf_get_pixels(written) + y * gdk_pixbuf_get_rowstride(written) +
                      x * gdk_pixbuf_get_n_channels(written);
    for (int c = 0; c < 3; ++c) {
      if (std::abs(p[c] - rgb[c]) > 8) return false;
    }
    return true;
  };
  // Sampled at a quarter and three quarters of the width, x = 640 and 1920, far from the colour
  // edge at 1280 where compression blurs the two halves.
  EXPECT_TRUE(near(w / 4, h / 2, {0x33, 0x66, 0xCC}));
  EXPECT_TRUE(near(3 * w / 4, h / 2, {0xFF, 0xFF, 0xFF}));
  g_object_unref(written);
  ASSERT_TRUE(prepared->capturedAt);
  // Both times are cut to whole seconds, so a difference in the fraction does not matter.
  EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*prepared->capturedAt),
            std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(mtime)));
  // The copy is one the client may upload.
  EXPECT_TRUE(hvIsOwnSpotterPhoto(prepared->path, dir.dir));

  const auto notes = dir.dir.parent_path() / "notes.jpg";
  std::ofstream(notes) << "not a picture";
  EXPECT_FALSE(hvPrepareSpotterPhoto(notes.string(), dir.dir));
  // The one file is the copy from the first call, so the failed attempt left nothing behind in the
  // folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.dir), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace hv
