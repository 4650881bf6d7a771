/*
 * Stands in for the spotter API on a development server, holding its accounts, reports, photos,
 * conversations and positions in memory. The constructor seeds a few accounts and hangs the
 * handlers on the API, photo and control origins. A filing is stored under its submission key, and
 * its reference then links the filed body, the owner, the status, the photos and the conversation,
 * from which the inbox, the report page and the public rows are built on request. The control
 * calls arm switches that later answers use up, such as a throttle, a blocked photo or a lost
 * filing answer. An account's standing decides what it may do, and profile saves write back into
 * it.
 */
#include "tools/devserver/spotter_service.h"

#include <algorithm>
#include <set>

#include "app/models/warning_text/pattern.h"
#include "tools/devserver/product_common.h"
#include "tools/devserver/signing_key.h"
#include "toolkit/runtime/handles.h"

namespace hv::devserver {

namespace {

using json = nlohmann::json;
// 20 MiB, that is 20,971,520 bytes. The limit is for the picture itself; the multipart request
// around a report photo gets an allowance on top.
constexpr std::size_t kPhotoCap = 20u << 20;

// Puts the reason code and the text under "detail" as an object, where the plain errors of the
// handlers have a string or a list there. The "problems" key is left out when there are none, so a
// client can test for its presence.
void refuse(SoupServerMessage* msg, int status, const char* reason, const std::string& message, json problems = nullptr) {
  json detail{{"reason", reason}, {"message", message}};
  if (!problems.is_null()) detail["problems"] = std::move(problems);
  reply(msg, status, json{{"detail", detail}}.dump());
}

// Two lower-case digits for each byte, high half first: 0xAF gives "af". The loop variable is
// unsigned because a negative char would index before the digit table.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The reference (percent-decoded, one segment) and the rest of a path under /spotter/reports/.
std::optional<std::pair<std::string, std::string>> reportPath(const std::string& path) {
  // "/spotter/reports/R12/photos" gives "R12" and "/photos"; "/spotter/reports/R12" gives "R12"
  // and an empty rest. The rest keeps its leading slash, which the callers compare against.
  const std::string prefix = "/spotter/reports/";
  if (path.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string rest = path.substr(prefix.size());
  // The split comes before the decoding, so an escaped slash stays inside the reference and does
  // not start the rest. Without a slash, substr up to npos takes the whole string.
  const auto slash = rest.find('/');
  const std::string segment = rest.substr(0, slash);
  // GLib returns null for a broken escape or an escaped NUL, and a new string otherwise, which has
  // to be released with g_free.
  char* decoded = g_uri_unescape_string(segment.c_str(), nullptr);
  if (!decoded) return std::nullopt;
  std::string ref(decoded);
  g_free(decoded);
  if (ref.empty() || ref == "." || ref == "..") return std::nullopt;
  return std::pair(ref, slash == std::string::npos ? std::string() : rest.substr(slash));
}

// A text without an offset is read as UTC, and one with an offset is converted. Nothing is
// returned for a text GLib cannot parse.
std::optional<tk::TimePoint> parseIsoUtc(const std::string& text) {
  tk::TimeZonePtr utc(g_time_zone_new_utc());
  tk::DateTimePtr dt(g_date_time_new_from_iso8601(text.c_str(), utc.get()));
  if (!dt) return std::nullopt;
  // The Unix time is in whole seconds, so the fraction is added back; without it two events within
  // one second would compare as equal.
  const auto at = std::chrono::system_clock::from_time_t(g_date_time_to_unix(dt.get())) +
                  std::chrono::microseconds(g_date_time_get_microsecond(dt.get()));
  return at;
}

// Folds ASCII letters whatever the locale and leaves other bytes alone, so UTF-8 text stays
// intact.
std::string lower(std::string s) {
  for (char& c : s) c = g_ascii_tolower(c);
  return s;
}

// Made up for the searches: counties by their real codes, spotters and an organisation's roster
// (5103 is in the directory too; 17 has given neither a name nor a handle).
const json& countyList() {
  // Parsed on the first call and kept, so the returned reference stays good for the life of the
  // process.
  static const json list = json::parse(R"([
    {"ugc":"IAC169","name":"Story","state":"IA","cwa":"DMX"},{"ugc":"IAC153","name":"Polk","state":"IA","cwa":"DMX"},
    {"ugc":"IAC015","name":"Boone","state":"IA","cwa":"DMX"},{"ugc":"IAC079","name":"Hamilton","state":"IA","cwa":"DMX"},
    {"ugc":"IAC127","name":"Marshall","state":"IA","cwa":"DMX"},{"ugc":"IAC049","name":"Dallas","state":"IA","cwa":"DMX"},
    {"ugc":"IAC099","name":"Jasper","state":"IA","cwa":"DMX"},{"ugc":"IAC083","name":"Hardin","state":"IA","cwa":"DMX"},
    {"ugc":"IAC187","name":"Webster","state":"IA","cwa":"DMX"},{"ugc":"IAC197","name":"Wright","state":"IA","cwa":"DMX"},
    {"ugc":"OKC027","name":"Cleveland","state":"OK","cwa":"OUN"},{"ugc":"NEC055","name":"Douglas","state":"NE","cwa":"OAX"}])");
  return list;
}

// Not every entry has a callsign, so a search over these must allow for missing members, as
// matching() does.
const json& directoryList() {
  static const json list = json::parse(R"([
    {"user_id":5101,"handle":"prairie_watch","callsign":"KD0PWX"},{"user_id":5102,"handle":"cedar_chaser"},
    {"user_id":5103,"handle":"hail_hunter","callsign":"N0HAIL"},{"user_id":5104,"handle":"skyward_ia","callsign":"KC0SKY"}])");
  return list;
}

// An entry with nothing but its user_id comes up for a blank query alone, since it has no member
// to hold a search word.
const json& rosterList() {
  static const json list = json::parse(R"([
    {"user_id":5201,"handle":"story_net_1","full_name":"Ann Lee","callsign":"KD0ANN","team":"North"},
    {"user_id":5202,"full_name":"Ben Ortiz","team":"South"},
    {"user_id":5103,"handle":"hail_hunter","full_name":"Cara Nguyen","callsign":"N0HAIL"},
    {"user_id":17}])");
  return list;
}

// The entries whose named members hold the query, any case; all of them for a blank query.
json matching(const json& list, const std::string& q, std::initializer_list<const char*> keys) {
  json out = json::array();
  const std::string needle = lower(q);
  for (const auto& e : list) {
    bool hit = needle.empty();
    for (const char* k : keys) {
      // The member is tested with contains() first because reading a missing key of a const json
      // object is undefined. Once hit is set the other keys are skipped, so "hail" finds
      // hail_hunter with callsign N0HAIL a single time.
      if (!hit && e.contains(k) && e[k].is_string() && lower(e[k].get<std::string>()).find(needle) != std::string::npos) hit = true;
    }
    if (hit) out.push_back(e);
  }
  return out;
}

}  // namespace

// Each seeded account is written as account type, standing and certificate, in that order. The
// handlers registered below capture this, so the service must outlive any request the origins can
// still deliver to them.
SpotterService::SpotterService(Origin& api, Origin& control, Origin& photos, AccountState& accounts, tk::Clock& clock,
                               const std::string& dataDir)
    : accounts_(accounts), clock_(clock), photo_(photos) {
  // 4242: a certified spotter who relays for an organisation.
  spotters_[4242] = {
      {{"type", "spotter"}, {"spotter_current", true}, {"can_file", true}, {"can_relay", true}, {"eoc", false}},
      {{"handle", "test_spotter"}, {"callsign", "KD0TST"}, {"can_submit", true}, {"can_relay", true},
       {"certified", true}, {"profile_complete", true}, {"share_location", true},
       {"orgs", json::array({{{"id", 7}, {"name", "Story County EOC"}, {"can_relay", true}}})}},
      {{"certified", true}, {"credential_no", "HS-4242"}, {"holder_name", "Test Account"}, {"ce_required", 3},
       {"ce_in_window", 3}}};
  // 4343: a spotter whose certification lapsed.
  spotters_[4343] = {{{"type", "spotter"}, {"spotter_current", false}, {"eoc", false}},
                     {{"handle", "lapsed_spotter"}, {"can_submit", false}, {"can_relay", false}, {"certified", false},
                      {"profile_complete", true}, {"share_location", false}, {"orgs", json::array()}},
                     {{"certified", false}, {"credential_no", "HS-4343"}, {"ce_required", 3}, {"ce_in_window", 1}}};
  // 4444: certified, but the profile reports are filed under is not complete yet.
  spotters_[4444] = {
      {{"type", "spotter"}, {"spotter_current", true}, {"can_file", true}, {"can_relay", false}, {"eoc", false}},
      {{"can_submit", true}, {"can_relay", false}, {"certified", true}, {"profile_complete", false},
       {"share_location", false}, {"orgs", json::array()}},
      {{"certified", true}, {"credential_no", "HS-4444"}, {"ce_required", 3}, {"ce_in_window", 0}}};

  // Fixed paths use on(), and paths that carry an identifier use onPrefix(), whose handlers take
  // the path apart themselves and answer 404 for a form they do not know.
  api.on("/account/type", [this](const Request& r) { accountType(r); });
  api.on("/spotter/me", [this](const Request& r) { me(r); });
  // A path without a usable reference is answered 404 before any token is looked at. Photo uploads
  // have a handler of their own, which parses the path again; everything else about a report goes
  // through ownReport(), where the owner is checked.
  api.onPrefix("/spotter/reports/", [this](const Request& r) {
    auto parts = reportPath(r.path);
    if (!parts) {
      reply(r.msg, 404, R"({"detail":"Not Found"})");
    } else if (parts->second == "/photos") {
      photo(r);
    } else {
      ownReport(r, parts->first, parts->second);
    }
  });
  api.on("/spotter/profile/photo", [this](const Request& r) { profilePhoto(r); });
  // Serves the pictures profilePhoto() stored, looked up by the full request path. No token is
  // asked for, and a picture that was replaced or removed gives 404 because its map entry is gone.
  photos.onPrefix("/profiles/", [this](const Request& r) {
    if (r.method != "GET") return reply(r.msg, 405, "", "text/plain");
    auto found = profilePictures_.find(r.path);
    if (found == profilePictures_.end()) return reply(r.msg, 404, "", "text/plain");
    soup_server_message_set_status(r.msg, 200, nullptr);
    // The bytes are copied into the response, since a later upload or removal may erase the map
    // entry while the message is still being sent.
    soup_server_message_set_response(r.msg, found->second.first.c_str(), SOUP_MEMORY_COPY, found->second.second.data(),
                                     found->second.second.size());
  });
  api.on("/spotter/callsign/verify", [this](const Request& r) { callsign(r); });
  api.onPrefix("/threads/messages/", [this](const Request& r) { flag(r); });
  // No token needed: the county search is public.
  api.on("/spotters/counties", [this](const Request& r) {
    // A blank query finds nothing here, unlike in matching(), where it finds everything. The query
    // has to start the name or the code: "pol" finds Polk and "iac153" finds it too, but "olk"
    // does not.
    if (!onlyGet(r)) return;
    auto q = r.query.count("q") ? r.query.at("q") : "";
    json out = json::array();
    for (const auto& c : counties()) {
      const std::string needle = lower(q);
      if (!needle.empty() && (lower(c["name"]).rfind(needle, 0) == 0 || lower(c["ugc"]).rfind(needle, 0) == 0)) {
        out.push_back(c);
      }
    }
    replyJson(r, out);
  });
  // Searches handle and callsign for a signed-in account; without "q" the whole directory comes
  // back.
  api.on("/spotter/directory", [this](const Request& r) {
    if (!onlyGet(r) || !requireBearer(r, accounts_)) return;
    replyJson(r, matching(directoryList(), r.query.count("q") ? r.query.at("q") : "", {"handle", "callsign"}));
  });
  api.onPrefix("/spotter/orgs/", [this](const Request& r) {
    if (!onlyGet(r)) return;
    auto a = requireBearer(r, accounts_);
    if (!a) return;
    // The pattern allows at most nine digits, so the number is no larger than 999,999,999 and
    // std::stoi cannot overflow an int.
    static const wt::Pattern kRoster(R"(^/spotter/orgs/([0-9]{1,9})/roster$)");
    const auto m = kRoster.find(r.path);
    if (!m) return reply(r.msg, 404, R"({"detail":"Not Found"})");
    const int org = std::stoi(std::string(m->group(1)));
    // Membership is read from the account's standing, so a change made through the control call
    // takes effect at once. Account 4242 has organisation 7 and may read its roster; an account
    // with an empty list gets 403. A missing "orgs" reads as null and counts as no membership.
    const json& orgs = spotter(*a).standing["orgs"];
    const bool member = orgs.is_array() && std::any_of(orgs.begin(), orgs.end(), [org](const json& o) {
      return o.is_object() && o.value("id", -1) == org;
    });
    if (!member) return refuse(r.msg, 403, "not_member", "You are not on that organization's roster.");
    replyJson(r, matching(rosterList(), r.query.count("q") ? r.query.at("q") : "", {"handle", "full_name", "callsign"}));
  });
  api.on("/spotter/position", [this](const Request& r) { position(r); });
  api.on("/spotter/inbox", [this](const Request& r) { inbox(r); });
  api.on("/spotter/profile", [this](const Request& r) { profile(r); });
  api.on("/spotter/event-types/popularity", [](const Request& r) {
    if (onlyGet(r)) replyJson(r, {{"order", {"hail", "tornado", "wind_damage", "flood"}}});
  });
  api.on("/training/certificate", [this](const Request& r) {
    if (!onlyGet(r)) return;
    if (auto a = requireBearer(r, accounts_)) replyJson(r, spotter(*a).certificate);
  });
  // The number is counted from byRef_ on each call, the comparison adding 0 or 1 for each report.
  // Status is not looked at, so a retracted report still counts.
  api.on("/spotter/me/record", [this](const Request& r) {
    if (!onlyGet(r)) return;
    if (auto a = requireBearer(r, accounts_)) {
      int filed = 0;
      for (const auto& [ref, owner] : byRef_) filed += owner.second == *a;
      replyJson(r, {{"reports_filed", filed}, {"marked_good", 0}, {"flags_upheld", 0}});
    }
  });
  // The test interface: switches for the next answers, and a forecaster's question on a report.
  controlPost(control, "/spotter/throttle", [this](const std::string& value) {
    // Sets the wait to announce and the number of position posts to refuse, here one. With "30"
    // the next post gets 429 with a retry-after of 30 and the one after it is treated as usual.
    // The upper bound keeps the cast within range.
    auto seconds = parseNumber(value);
    if (!seconds || *seconds < 0 || *seconds > 1e13) return false;
    throttle_ = {static_cast<long long>(*seconds), 1};
    return true;
  });
  controlPost(control, "/spotter/inbox", [this](const std::string& value) {
    if (value != "on" && value != "off") return false;
    inbox_ = value == "on";
    return true;
  });
  // The count is shared by report photos and profile pictures: with "2", the next two uploads of
  // either kind that reach the check are refused. "0" clears it.
  controlPost(control, "/spotter/photo-block", [this](const std::string& value) {
    auto n = parseNumber(value);
    if (!n || *n < 0 || *n > 1000) return false;
    blockPhotos_ = static_cast<int>(*n);
    return true;
  });
  // Chooses how the answer to a filing gets lost. The report itself is stored all the same, so
  // sending the same key again finds it.
  controlPost(control, "/spotter/lose-filing", [this](const std::string& value) {
    if (value == "hang") loseFilingAnswers(Loss::hang);
    else if (value == "close") loseFilingAnswers(Loss::close);
    else if (value == "5xx") loseFilingAnswers(Loss::serverError);
    else return false;
    return true;
  });
  // Parsing with exceptions off turns broken JSON into a discarded value, which answerNextFiling()
  // refuses because it is not an object.
  controlPost(control, "/spotter/next-filing", [this](const std::string& value) {
    return answerNextFiling(json::parse(value, nullptr, false));
  });
  controlPost(control, "/spotter/ask", [this](const std::string& ref) {
    return askOnReport(ref, "Was the hail still falling when you measured it?").has_value();
  });
  // The test interface: an account's spotter state.
  controlPost(control, "/spotter/account", [this](const std::string& value) {
    // Any part may be left out. An account not seen before is created as a personal one and then
    // changed.
    auto v = json::parse(value, nullptr, false);
    if (!v.is_object() || !v.contains("account") || !v["account"].is_number_integer()) return false;
    Spotter& s = spotter(v["account"].get<int>());
    for (const char* part : {"account_type", "standing", "certificate"}) {
      if (!v.contains(part)) continue;
      json& target = std::string_view(part) == "account_type" ? s.accountType
                     : std::string_view(part) == "standing" ? s.standing
                                                             : s.certificate;
      // The merge works on top-level keys: named ones are replaced whole and the others stay.
      // Sending "orgs" therefore replaces the entire list and does not add to it.
      target.update(v[part]);
    }
    return true;
  });
  // Built last because its constructor is given this service and adds accounts to it, so the
  // members it reaches must already exist. The counties and profile handlers use it, but they run
  // on requests, after construction. An empty dataDir falls back to the built-in data path.
  profileStates_ = std::make_unique<SpotterProfiles>(control, dataDir.empty() ? HV_DEVSERVER_DATA : dataDir, *this);
}

// The built-in counties come first, and a county from the feed is added when its code is not there
// yet. A code found in both keeps the built-in name and office.
json SpotterService::counties() const {
  json all = countyList();
  for (const auto& c : profileStates_->counties()) {
    if (std::none_of(all.begin(), all.end(), [&c](const json& known) { return known["ugc"] == c["ugc"]; })) all.push_back(c);
  }
  return all;
}

// Looking up an unknown account creates it as a personal one that may neither file nor certify, so
// any valid token has a state to work on. Const methods cannot use this and look into spotters_
// themselves.
SpotterService::Spotter& SpotterService::spotter(int account) {
  auto it = spotters_.find(account);
  if (it != spotters_.end()) return it->second;
  return spotters_[account] = {{{"type", "personal"}, {"spotter_current", false}, {"eoc", false}},
                               {{"can_submit", false}, {"certified", false}, {"orgs", json::array()}},
                               {{"certified", false}}};
}

// Counts how often a key was sent, repeats included: a filing and one retry give 2. A key not seen
// gives 0, without an entry being made.
int SpotterService::filings(const std::string& key) const {
  auto it = filings_.find(key);
  return it == filings_.end() ? 0 : it->second;
}

// Works on a copy, so the id goes into the answer and not into the stored account type.
void SpotterService::accountType(const Request& r) {
  if (!onlyGet(r)) return;
  auto a = requireBearer(r, accounts_);
  if (!a) return;
  json out = spotter(*a).accountType;
  out["id"] = *a;
  replyJson(r, out);
}

void SpotterService::me(const Request& r) {
  if (!onlyGet(r)) return;
  if (auto a = requireBearer(r, accounts_)) replyJson(r, spotter(*a).standing);
}

// The checks run in a fixed order: token, required members, known key, right to file, then notes.
// The report is stored after the last of them, so a refused filing leaves no record and its key
// can be sent again with corrected content.
void SpotterService::file(const Request& r) {
  auto a = requireBearer(r, accounts_);
  if (!a) return;
  json body = json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body.contains("submission_key") || !body["submission_key"].is_string() ||
      !body.contains("event_type") || !body.contains("occurred_at")) {
    reply(r.msg, 422, R"({"detail":[{"msg":"submission_key, event_type and occurred_at are required"}]})");
    return;
  }
  const std::string key = body["submission_key"];
  // Counted before anything can refuse or repeat the filing, so that filings() shows every
  // well-formed attempt with this key.
  ++filings_[key];
  // A known key is answered from the stored record with 200 instead of 201. This comes before the
  // rights and notes checks, so a client retrying after a lost answer gets its first reference
  // back even if the account's standing has changed since.
  if (auto known = reports_.find(key); known != reports_.end()) {
    replyJson(r, known->second, 200);  // the same record again
    return;
  }
  const Spotter& s = spotter(*a);
  // A relayed report needs the relay right from either the account type or the standing. One's own
  // report needs both can_submit and certified in the standing: 4242 passes and the lapsed 4343 is
  // refused. An incomplete profile, as 4444 has, does not matter here.
  if (body.contains("relay_org_id")) {
    if (s.accountType.value("can_relay", false) != true && s.standing.value("can_relay", false) != true) {
      refuse(r.msg, 403, "eoc_required", "Only an EOC operator can relay reports.");
      return;
    }
  } else if (s.standing.value("can_submit", false) != true || s.standing.value("certified", false) != true) {
    refuse(r.msg, 403, "spotter_required", "Only certified spotters can file reports.");
    return;
  }
  const std::string remarks = body.value("remarks", "");
  // The notes are the sender's text: matched under the patterns' step and stack limits. A link is
  // what the application's own check calls one: a bare name such as "kfor.com" is a station's
  // name in a sentence, not an address to follow.
  static const wt::Pattern kAddress(R"(\b(?:https?://|www\.)\S+)", wt::kAnyCase);
  // The armed refusal waits until a filing's notes contain its words, compared with case, and is
  // cleared as it is used. Offsets are in bytes with the end exclusive: the words "bad" in "a bad
  // day" give start 2 and end 5.
  if (notesRefusal_) {
    if (const auto at = remarks.find(notesRefusal_->first); at != std::string::npos) {
      const auto [words, code] = *std::exchange(notesRefusal_, std::nullopt);
      const auto start = static_cast<int>(at);
      refuse(r.msg, 422, "remarks_rejected", "The notes were not accepted.",
             json::array({{{"code", code}, {"start", start}, {"end", start + static_cast<int>(words.size())},
                           {"message", "These words cannot be sent."}}}));
      return;
    }
  }
  if (const auto m = kAddress.find(remarks)) {
    // Offsets in UTF-16 units; the remarks here are ASCII up to the match in the tests' cases.
    const auto start = static_cast<int>(m->start());
    // The sentence's closing mark is not part of the address.
    auto end = static_cast<int>(m->end());
    while (end > start && std::string_view(".,;:!?)").find(remarks[static_cast<std::size_t>(end - 1)]) != std::string_view::npos) --end;
    // The end is exclusive and comes after the trimming. An address of 20 characters at offset 4,
    // followed by ")." , matches up to 26 and is reported as 4 to 24.
    refuse(r.msg, 422, "remarks_rejected", "The notes were not accepted.",
           json::array({{{"code", "link"}, {"start", start}, {"end", end},
                         {"message", "Links cannot be sent."}}}));
    return;
  }
  // References are numbered at this point, past every refusal, so a refused filing uses up no
  // number.
  const std::string ref = "R" + std::to_string(nextRef_++);
  json record{{"ref", ref}, {"visibility", "public"}};
  // Variants prepared by answerNextFiling() are used in the order queued, one for each new filing.
  // Their fields are merged over the plain record, so a prepared visibility replaces "public".
  if (!filingVariants_.empty()) {
    record.update(filingVariants_.front());
    filingVariants_.erase(filingVariants_.begin());
  }
  // The three maps must be filled together, because the readers go from reference to key to record
  // with at(), which throws on a gap. It happens before the answer may be lost, since a lost
  // answer stands for a report that was received.
  reports_[key] = record;
  byRef_[ref] = {key, *a};
  filedBodies_[ref] = body;
  if (loss_ && loss_->second > 0) {
    const Loss how = loss_->first;
    // The way of losing was copied out first, since the switch is reset when its count runs out.
    if (--loss_->second == 0) loss_.reset();
    switch (how) {
      // Keeps the request open without an answer until releaseHeld() is called.
      case Loss::hang: held_.push_back(later(r)); return;
      case Loss::serverError: reply(r.msg, 502, "<html>bad gateway</html>", "text/html"); return;
      case Loss::close: {
        // Taking the connection from libsoup hands over a reference to the stream, which is closed
        // and then released here. The client sees the connection end with no response, and the
        // message must not be replied to afterwards.
        GIOStream* stream = soup_server_message_steal_connection(r.msg);
        if (stream) {
          g_io_stream_close(stream, nullptr, nullptr);
          g_object_unref(stream);
        }
        return;
      }
    }
  }
  replyJson(r, record, 201);
}

// Accepts a non-empty object made up of the listed fields and nothing else, so a variant cannot
// replace the reference the service gave. All names are checked before anything is queued.
bool SpotterService::answerNextFiling(json fields) {
  static const std::set<std::string> kFields = {"visibility",   "visibility_reason", "visibility_reason_label",
                                                "content_flags", "remarks_review",   "remarks_public",
                                                "remarks_removed"};
  if (!fields.is_object() || fields.empty()) return false;
  for (const auto& [k, v] : fields.items()) {
    if (!kFields.count(k)) return false;
  }
  filingVariants_.push_back(std::move(fields));
  return true;
}

// Each waiting client gets the fixed reference "late" and not the one its report was stored under;
// filing again with the same key returns the stored record.
void SpotterService::releaseHeld() {
  for (auto& h : held_) h->reply(201, R"({"ref":"late"})");
  held_.clear();
}

// Takes the upload through path, method, token, owner, size and block before the form is parsed.
// What the form holds is then checked, and the photo is either matched with one already kept or
// added.
void SpotterService::photo(const Request& r) {
  auto parts = reportPath(r.path);
  if (!parts) {
    reply(r.msg, 404, R"({"detail":"Not Found"})");
    return;
  }
  const std::optional<std::string> ref = parts->first;
  if (r.method != "POST") {
    reply(r.msg, 405, "");
    return;
  }
  auto a = requireBearer(r, accounts_);
  if (!a) return;
  // Someone else's report gets the same 404 as an unknown one, so the answer does not tell whether
  // the reference exists.
  auto owner = byRef_.find(*ref);
  if (owner == byRef_.end() || owner->second.second != *a) {
    reply(r.msg, 404, R"({"detail":"No such report."})");
    return;
  }
  // A first limit on the whole request, 20 MiB plus 64 KiB for the boundaries and the small
  // fields, or 21,037,056 bytes. It spares parsing a body that is far too large; the file is
  // measured exactly further down.
  if (r.body.size() > kPhotoCap + (64u << 10)) {
    refuse(r.msg, 413, "too_large", "That photo is too large.");
    return;
  }
  // Uploads refused above do not use up the count.
  if (blockPhotos_ > 0) {
    --blockPhotos_;
    refuse(r.msg, 409, "photo_blocked", "That photo cannot be used.");
    return;
  }
  tk::BytesPtr bytes(g_bytes_new(r.body.data(), r.body.size()));
  // The boundary comes from the request's content type, which is why the headers are passed. Null
  // means the request is not a multipart form that can be read.
  SoupMultipart* mp = soup_multipart_new_from_message(soup_server_message_get_request_headers(r.msg), bytes.get());
  if (!mp) {
    reply(r.msg, 400, R"({"detail":"not a multipart form"})");
    return;
  }
  Photo p;
  p.ref = *ref;
  std::string file;
  for (int i = 0; i < soup_multipart_get_length(mp); ++i) {
    SoupMessageHeaders* h = nullptr;
    GBytes* b = nullptr;
    // The headers and bytes still belong to the multipart object, so what is needed is copied into
    // strings before it is freed after the loop.
    soup_multipart_get_part(mp, i, &h, &b);
    char* disposition = nullptr;
    GHashTable* params = nullptr;
    std::string name;
    // A part without a disposition keeps an empty name. The disposition and the parameter table
    // are handed over to the caller and released for each part.
    if (soup_message_headers_get_content_disposition(h, &disposition, &params) && params) {
      if (const char* n = static_cast<const char*>(g_hash_table_lookup(params, "name"))) name = n;
    }
    g_free(disposition);
    if (params) g_hash_table_destroy(params);
    gsize n = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(b, &n));
    // Names are kept in the order sent, for the check of first and last part and for recognising a
    // photo sent again.
    p.parts.push_back(name);
    if (name == "file") {
      // GLib may return a null pointer for an empty part, and a string must not be built from
      // null; the length is then 0.
      file.assign(data ? data : "", n);
    } else {
      p.fields[name] = std::string(data ? data : "", n);
    }
  }
  soup_multipart_free(mp);
  // Besides fixing the order, this guarantees that the live_capture field is present, which the
  // record lambda relies on when it reads it with at().
  if (p.parts.empty() || p.parts.back() != "file" || p.parts.front() != "live_capture") {
    reply(r.msg, 422, R"({"detail":"live_capture first and file last"})");
    return;
  }
  if (file.size() > kPhotoCap) {
    refuse(r.msg, 413, "too_large", "That photo is too large.");
    return;
  }
  // A JPEG starts with the bytes FF D8 FF. Three bytes are asked for first, and the rest of the
  // picture is not decoded.
  if (file.size() < 3 || file.compare(0, 3, "\xFF\xD8\xFF") != 0) {
    refuse(r.msg, 422, "not_jpeg", "That is not a JPEG photo.");
    return;
  }
  p.size = file.size();
  p.sha256 = hex(sha256(file));
  // The reference comes from the position in photos_, index 0 giving "P1". Entries must therefore
  // not be removed or reordered, or references already given out would point to other photos.
  auto record = [this](std::size_t i) {
    return json{{"ref", "P" + std::to_string(i + 1)},
                {"provenance", photos_[i].fields.at("live_capture") == "true" ? "live" : "library"}};
  };
  // Counts each upload that passed the checks, including one recognised as a repeat, so it can be
  // higher than the number of photos kept.
  ++photoUploads_;
  // The form carries no key of its own, so a photo sent again after its answer was lost is known
  // by its report, its bytes and its fields: it is answered with the photo kept, not kept twice.
  for (std::size_t i = 0; i < photos_.size(); ++i) {
    const Photo& known = photos_[i];
    if (known.ref == p.ref && known.sha256 == p.sha256 && known.parts == p.parts && known.fields == p.fields) {
      replyJson(r, record(i), 200);
      return;
    }
  }
  photos_.push_back(p);
  replyJson(r, record(photos_.size() - 1), 201);
}

// Keeps one position per account. Withdrawing it is handled first, and posting goes through the
// throttle, the sharing flag and then the body.
void SpotterService::position(const Request& r) {
  auto a = requireBearer(r, accounts_);
  if (!a) return;
  // Neither the throttle nor the sharing flag stands in the way of withdrawing a position, and the
  // answer is 204 even when none was stored.
  if (r.method == "DELETE") {
    ++positionDeletes_;
    positions_.erase(*a);
    reply(r.msg, 204, "");
    return;
  }
  if (r.method != "POST") {
    reply(r.msg, 405, "");
    return;
  }
  // Counts throttled and refused posts too, so a client that ignores retry-after shows up in the
  // number.
  ++positionPosts_;
  if (throttle_ && throttle_->second > 0) {
    const long long wait = throttle_->first;
    if (--throttle_->second == 0) throttle_.reset();
    soup_message_headers_replace(soup_server_message_get_response_headers(r.msg), "retry-after",
                                 std::to_string(wait).c_str());
    reply(r.msg, 429, R"({"detail":"Too many positions."})");
    return;
  }
  // The flag is read from the standing, where a profile save writes it.
  if (spotter(*a).standing.value("share_location", false) != true) {
    refuse(r.msg, 403, "sharing_off", "Turn on sharing in your profile first.");
    return;
  }
  json body = json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body.contains("lat") || !body["lat"].is_number() || !body.contains("lon") ||
      !body["lon"].is_number()) {
    reply(r.msg, 422, R"({"detail":"lat and lon are required"})");
    return;
  }
  // The new position replaces the previous one and is stamped with the service's clock, not with a
  // time from the client.
  positions_[*a] = {body["lat"].get<double>(), body["lon"].get<double>(), clock_.now()};
  replyJson(r, {{"ok", true}});
}

// Builds one page of the account's reports: collect and sort them, count the unread messages, cut
// the page, then say where the next one starts.
void SpotterService::inbox(const Request& r) {
  if (!onlyGet(r)) return;
  auto a = requireBearer(r, accounts_);
  if (!a) return;
  // The switched-off inbox answers as if the path did not exist, though a request without a valid
  // token is turned away first.
  if (!inbox_) {
    reply(r.msg, 404, R"({"detail":"Not Found"})");
    return;
  }
  std::optional<tk::TimePoint> before;
  if (auto it = r.query.find("before"); it != r.query.end()) {
    before = parseIsoUtc(it->second);
    if (!before) return replyJson(r, {{"detail", "before is not a time"}}, 422);
  }
  int limit = inboxPage_;
  if (auto it = r.query.find("limit"); it != r.query.end()) {
    auto n = parseNumber(it->second);
    // The comparison with floor turns away fractions: "2.5" lies in the range but gives 422, while
    // "2" is accepted.
    if (!n || *n < 1 || *n > 100 || *n != std::floor(*n)) return replyJson(r, {{"detail", "limit is 1 to 100"}}, 422);
    limit = static_cast<int>(*n);
  }
  // Newest first, by when the event happened.
  std::vector<std::pair<tk::TimePoint, std::string>> mine;
  for (const auto& [ref, owner] : byRef_) {
    if (owner.second != *a) continue;
    auto at = parseIsoUtc(filedBodies_.at(ref).value("occurred_at", ""));
    // The bound is exclusive, which the paging below depends on. A report whose event time cannot
    // be parsed has no place in the order and is left out.
    if (at && (!before || *at < *before)) mine.emplace_back(*at, ref);
  }
  std::sort(mine.begin(), mine.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  // Unread: the forecasters' messages since the spotter last read the conversation, over all of
  // the spotter's reports, whatever the page holds.
  auto unreadOf = [this](const std::string& ref) {
    const json* thread = threadOf(ref);
    if (!thread) return 0;
    // With read_upto at 5, forecaster messages 4 and 6 and a reply 7 from the spotter, the result
    // is 1: message 4 was read and the spotter's own messages do not count. A conversation that
    // was not read yet starts from 0.
    const std::int64_t seen = thread->value("read_upto", std::int64_t{0});
    int n = 0;
    for (const auto& m : thread->at("messages")) n += m["author_role"] != "spotter" && m["id"].get<std::int64_t>() > seen;
    return n;
  };
  json items = json::array();
  int unread = 0;
  for (const auto& [at, ref] : mine) unread += unreadOf(ref);
  for (std::size_t i = 0; i < mine.size() && i < static_cast<std::size_t>(limit); ++i) {
    const std::string& ref = mine[i].second;
    json own = ownReportJson(ref);
    const json* thread = threadOf(ref);
    const int open = thread ? static_cast<int>(thread->at("answerable_question_ids").size()) : 0;
    json item{{"ref", ref}, {"event_type", own["event_type"]}, {"occurred_at", own["occurred_at"]},
              {"status", own["status"]}, {"visibility", own["visibility"]}, {"vet_summary", own["vet_summary"]},
              {"open_questions", open}, {"unread", unreadOf(ref)}};
    // These keys are copied when present, so the client can tell a missing reason from an empty
    // one.
    for (const char* k : {"visibility_reason", "visibility_reason_label"})
      if (own.contains(k)) item[k] = own[k];
    if (!own["forecaster_remarks"].empty()) item["latest_remark"] = own["forecaster_remarks"].back();
    items.push_back(std::move(item));
  }
  json page{{"items", items}, {"total_unread", unread}};
  // A last page has no next_before, which is how the client knows to stop.
  if (mine.size() > static_cast<std::size_t>(limit)) {
    // With a repeat, the next page starts that many items back.
    const int repeat = std::min(inboxRepeat_, limit - 1);
    // With five reports, a limit of 2 and no repeat, the second report's time is given, and the
    // exclusive bound makes the next page start at the third. With a repeat of 1, one second is
    // added to that time so the second report comes again. The cap of limit - 1 keeps the next
    // page at least one item further on.
    page["next_before"] = repeat > 0 ? isoUtc(mine[limit - repeat].first + std::chrono::seconds(1))
                                     : isoUtc(mine[limit - 1].first);
  }
  replyJson(r, page);
}

// Built in layers, each able to replace the one before: the body as filed, the fields of the
// filing's record, then what was set for the forecasters' side. The reference must be a stored
// one, since at() throws otherwise.
json SpotterService::ownReportJson(const std::string& ref) const {
  const json& body = filedBodies_.at(ref);
  const json& record = reports_.at(byRef_.at(ref).first);
  auto status = status_.find(ref);
  json out{{"ref", ref},
           {"event_type", body.value("event_type", "other")},
           {"occurred_at", body.value("occurred_at", "")},
           {"remarks", body.contains("remarks") ? body["remarks"] : json()},
           {"remarks_review", "clear"},
           {"remarks_public", body.contains("remarks") ? body["remarks"] : json()},
           {"visibility", record.value("visibility", "public")},
           {"status", status == status_.end() ? "published" : status->second},
           {"forecaster_remarks", json::array()},
           {"vet_summary", {{"good", 0}, {"invalid", 0}, {"narrative", 0}}},
           {"damage_observed", body.value("damage_observed", false)}};
  // Copied when the spotter sent them, so an unmeasured report has no such keys at all.
  for (const char* k : {"magnitude_value", "magnitude_method", "bearing_deg", "distance_km"}) {
    if (body.contains(k)) out[k] = body[k];
  }
  if (body.contains("magnitude_value")) {
    const std::string type = body.value("event_type", "");
    // The unit follows from the event type: "in" for hail, "mph" for high_wind and wind_damage,
    // and an empty string for other types.
    out["magnitude_unit"] = type == "hail" ? "in" : type == "high_wind" || type == "wind_damage" ? "mph" : "";
  }
  for (const char* k : {"visibility_reason", "visibility_reason_label", "content_flags", "remarks_review",
                        "remarks_public", "remarks_removed"}) {
    if (record.contains(k)) out[k] = record[k];
  }
  if (auto f = forecaster_.find(ref); f != forecaster_.end() && f->second.is_object()) {
    for (const auto& [k, v] : f->second.items()) out[k] = v;
    // The forecaster fields may contain a status of their own, so the recorded one is put back on
    // top; a retracted report stays retracted.
    if (auto st = status_.find(ref); st != status_.end()) out["status"] = st->second;
  }
  return out;
}

// The gate for all calls on a single report apart from photo uploads: the owner is checked here
// once, and threadCall() relies on it.
void SpotterService::ownReport(const Request& r, const std::string& ref, const std::string& rest) {
  auto a = requireBearer(r, accounts_);
  if (!a) return;
  auto owner = byRef_.find(ref);
  if (owner == byRef_.end() || owner->second.second != *a) {
    reply(r.msg, 404, R"({"detail":"No such report."})");
    return;
  }
  if (rest.empty()) {
    if (onlyGet(r)) replyJson(r, ownReportJson(ref));
    return;
  }
  if (rest == "/retract") {
    if (r.method != "POST") return reply(r.msg, 405, "");
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("reason") || !body["reason"].is_string()) {
      return replyJson(r, {{"detail", "reason is required"}}, 422);
    }
    // Any entry in status_ also takes the report out of publicReports(). The report stays stored,
    // and its owner can still read it.
    status_[ref] = "retracted";
    if (auto t = threads_.find(ref); t != threads_.end()) {
      t->second["state"] = "closed";
      t->second["closed_reason"] = "retracted";
      // With no answerable question left, a later reply gets 409. The messages remain readable.
      t->second["answerable_question_ids"] = json::array();
    }
    replyJson(r, ownReportJson(ref));
    return;
  }
  if (rest.rfind("/thread", 0) == 0) {
    // Cuts off the seven characters of "/thread": "/thread/replies" passes on "/replies", and
    // "/thread" alone passes an empty action, which reads the conversation.
    threadCall(r, *a, ref, rest.substr(7));
    return;
  }
  reply(r.msg, 404, R"({"detail":"Not Found"})");
}

// Returns the conversation of a report, creating an empty one when needed, or null for an unknown
// reference. The pointer leads into threads_, so changes made through it are seen by the next
// request.
json* SpotterService::openThread(const std::string& ref) {
  if (!byRef_.count(ref)) return nullptr;
  json& t = threads_[ref];
  if (t.is_null()) {
    t = {{"ref", ref}, {"state", "open"}, {"participants", json::array()}, {"messages", json::array()},
         {"answerable_question_ids", json::array()}};
  }
  return &t;
}

// Adds a question and returns its message id, or nothing when the report does not exist. The id
// ties three places together: the message, the participant entry that muting looks for, and the
// list of questions that can still be answered.
std::optional<std::int64_t> SpotterService::askOnReport(const std::string& ref, const std::string& question) {
  if (!byRef_.count(ref)) return std::nullopt;
  json& t = threads_[ref];
  if (t.is_null()) {
    t = {{"ref", ref}, {"state", "open"}, {"participants", json::array()}, {"messages", json::array()},
         {"answerable_question_ids", json::array()}};
  }
  const std::int64_t id = nextMessage_++;
  t["participants"].push_back({{"label", "NWS Des Moines"}, {"role", "meteorologist"}, {"muted", false}, {"message_id", id}});
  t["messages"].push_back({{"id", id}, {"kind", "question"}, {"author_role", "meteorologist"},
                           {"author_label", "NWS Des Moines"}, {"body", question}, {"prompt", question},
                           {"question_state", "open"}, {"created_at", isoUtc(clock_.now())}});
  t["answerable_question_ids"].push_back(id);
  return id;
}

// Gives null when there is no conversation and creates none, so reading the inbox does not open
// one.
const json* SpotterService::threadOf(const std::string& ref) const {
  auto it = threads_.find(ref);
  return it == threads_.end() ? nullptr : &it->second;
}

void SpotterService::threadCall(const Request& r, int account, const std::string& ref, const std::string& action) {
  (void)account;
  auto it = threads_.find(ref);
  if (it == threads_.end()) return refuse(r.msg, 404, "no_thread", "There is no conversation on this report.");
  json& t = it->second;
  if (action.empty()) {
    if (onlyGet(r)) replyJson(r, t);
    return;
  }
  if (r.method != "POST") return reply(r.msg, 405, "");
  if (action == "/read") {
    const json& ms = t["messages"];
    // Message ids come from one rising counter and messages are appended, so the last one has the
    // highest id and covers all before it. An empty conversation is marked with 0.
    t["read_upto"] = ms.empty() ? std::int64_t{0} : ms.back()["id"].get<std::int64_t>();
    return reply(r.msg, 204, "");
  }
  // Parsed after the read call was handled, as that one needs no body. A body that is not JSON
  // becomes a discarded value and fails the object checks below.
  json body = json::parse(r.body, nullptr, false);
  if (action == "/replies") {
    if (!body.is_object() || !body.contains("question_id") || !body["question_id"].is_number_integer() ||
        !body.contains("body") || !body["body"].is_string()) {
      return replyJson(r, {{"detail", "question_id and body are required"}}, 422);
    }
    const auto q = body["question_id"].get<std::int64_t>();
    json& open = t["answerable_question_ids"];
    // The id is looked up among the open questions, so an answered, closed or unknown question
    // gives the same 409.
    auto pos = std::find(open.begin(), open.end(), json(q));
    if (t["state"] != "open" || pos == open.end()) return refuse(r.msg, 409, "not_answerable", "That question is closed.");
    // Taking the id out makes a second reply to the same question fail, and lowers the
    // open_questions number in the inbox.
    open.erase(pos);
    for (auto& m : t["messages"]) {
      if (m["id"] == q) m["question_state"] = "answered";
    }
    // The reply draws its id from the same counter as the questions. Its role "spotter" keeps it
    // out of the unread count, although its id is above read_upto.
    json replyMessage{{"id", nextMessage_++}, {"kind", "reply"}, {"author_role", "spotter"}, {"mine", true},
                      {"body", body["body"]}, {"in_reply_to_id", q}, {"created_at", isoUtc(clock_.now())}};
    if (body.contains("photo_ref") && body["photo_ref"].is_string()) replyMessage["photo_ref"] = body["photo_ref"];
    t["messages"].push_back(std::move(replyMessage));
    return replyJson(r, t);
  }
  if (action == "/mute" || action == "/unmute") {
    if (!body.is_object() || !body.contains("message_id") || !body["message_id"].is_number_integer()) {
      return replyJson(r, {{"detail", "message_id is required"}}, 422);
    }
    bool found = false;
    // A participant is found by the id of the question it was added with, so the client names a
    // message and not a person. Muting sets the flag on that entry and leaves the messages as they
    // are.
    for (auto& p : t["participants"]) {
      if (p["message_id"] == body["message_id"]) {
        p["muted"] = action == "/mute";
        found = true;
      }
    }
    if (!found) return refuse(r.msg, 404, "no_message", "No such message.");
    return replyJson(r, t);
  }
  reply(r.msg, 404, R"({"detail":"Not Found"})");
}

void SpotterService::flag(const Request& r) {
  if (r.method != "POST") return reply(r.msg, 405, "");
  if (!requireBearer(r, accounts_)) return;
  static const wt::Pattern kFlag(R"(^/threads/messages/([0-9]{1,15})/flag$)");
  const auto m = kFlag.find(r.path);
  if (!m) return reply(r.msg, 404, R"({"detail":"Not Found"})");
  // Fifteen digits at most fit easily into 64 bits, so std::stoll cannot overflow.
  const std::int64_t id = std::stoll(std::string(m->group(1)));
  // Searches the conversations of all reports, which works because message ids are unique across
  // them. Each conversation is created with a "messages" array, so the const lookup finds its key.
  const bool known = std::any_of(threads_.begin(), threads_.end(), [id](const auto& t) {
    const json& ms = t.second["messages"];
    return std::any_of(ms.begin(), ms.end(), [id](const json& x) { return x["id"] == id; });
  });
  if (!known) return reply(r.msg, 404, R"({"detail":"No such message."})");
  json body = json::parse(r.body, nullptr, false);
  static const std::set<std::string> kReasons{"harassment", "spam", "off_topic", "media_request", "other"};
  if (!body.is_object() || !body.contains("reason") || !body["reason"].is_string() || !kReasons.count(body["reason"])) {
    return replyJson(r, {{"detail", "reason is not one of ours"}}, 422);
  }
  // Counts accepted flags; an unknown message or reason has returned before this. The flagged
  // message itself is not changed.
  ++flags_;
  reply(r.msg, 204, "");
}

// The profile is made from the account's standing on first use and kept from then on. A callsign
// in the standing counts as verified.
json& SpotterService::profileOf(int account) {
  json& p = profiles_[account];
  if (p.is_null()) {
    const Spotter& s = spotter(account);
    p = {{"handle", s.standing.value("handle", "")}, {"full_name", nullptr}, {"callsign", s.standing.contains("callsign") ? s.standing["callsign"] : json()},
         {"callsign_verified", s.standing.contains("callsign")}, {"show_callsign", true}, {"discoverable", false},
         {"share_location", s.standing.value("share_location", false)}, {"editable", true},
         {"primary_counties", json::array()}, {"secondary_counties", json::array()}, {"social_links", json::array()}};
  }
  // Read again on each call because the standing is the authority and may have been changed
  // through the control call since the profile was made.
  p["share_location"] = spotter(account).standing.value("share_location", false);
  return p;
}

void SpotterService::profile(const Request& r) {
  auto a = requireBearer(r, accounts_);
  // refuseProfileCall() has already sent an answer when it returns true, so the handler must
  // return without replying again.
  if (!a || profileStates_->refuseProfileCall(r, *a)) return;
  Spotter& s = spotter(*a);
  const std::string type = s.accountType.value("type", "personal");
  if (type != "spotter" && type != "eoc" && type != "meteorologist") {
    return refuse(r.msg, 403, "spotter_required", "This account cannot have a spotter profile yet.");
  }
  json& p = profileOf(*a);
  // Merged in before the save is handled, so the values sent by the client are written over those
  // of the prepared state.
  profileStates_->apply(*a, p);
  if (r.method == "PUT") {
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object()) {
      reply(r.msg, 422, R"({"detail":"not an object"})");
      return;
    }
    // What the save may change; the callsign and the picture have their own calls.
    for (const char* k : {"handle", "full_name", "contact_email", "contact_phone", "training_notes", "display_name", "bio"}) {
      // A member of another type is passed over without an error and the stored value stays. Null
      // is accepted and clears the text.
      if (body.contains(k) && (body[k].is_string() || body[k].is_null())) p[k] = body[k];
    }
    for (const char* k : {"show_callsign", "discoverable", "show_photo", "public_profile"}) {
      if (body.contains(k) && body[k].is_boolean()) p[k] = body[k];
    }
    for (const char* k : {"primary_counties", "secondary_counties"}) {
      if (!body.contains(k) || !body[k].is_array()) continue;
      // The client sends codes, and the full county entries are stored. The order of the request
      // is kept and a code that is not known drops out; an empty list clears the counties.
      json chosen = json::array();
      const json known = counties();
      for (const auto& code : body[k]) {
        for (const auto& c : known) {
          if (code.is_string() && c["ugc"] == code) chosen.push_back(c);
        }
      }
      p[k] = chosen;
    }
    if (body.contains("social_links") && body["social_links"].is_array()) p["social_links"] = body["social_links"];
    if (body.contains("share_location") && body["share_location"].is_boolean()) {
      // Written to both places: the standing is what position() checks and what profileOf() reads
      // back, while the profile is what this answer shows.
      s.standing["share_location"] = body["share_location"];
      p["share_location"] = body["share_location"];
      // Turning sharing off also removes the last position, so it disappears from
      // publicPositions() at once.
      if (body["share_location"] == false) positions_.erase(*a);
    }
    // The public rows and positions take the handle from the standing, so a saved one is copied
    // there.
    if (p.contains("handle") && p["handle"].is_string()) s.standing["handle"] = p["handle"];
  } else if (r.method != "GET") {
    reply(r.msg, 405, "");
    return;
  }
  replyJson(r, profileStates_->answer(*a, p));
}

void SpotterService::profilePhoto(const Request& r) {
  auto a = requireBearer(r, accounts_);
  if (!a || profileStates_->refuseProfileCall(r, *a)) return;
  if (r.method != "PUT" && r.method != "DELETE") return reply(r.msg, 405, "");
  // Uses the same counter as the report photos. Removing a picture takes this path too, so a
  // DELETE can use up a block.
  if (blockPhotos_ > 0) {
    --blockPhotos_;
    // No reason of its own: the client names it.
    reply(r.msg, 409, "");
    return;
  }
  json& p = profileOf(*a);
  profileStates_->apply(*a, p);
  // The picture it replaces or removes is no longer served.
  if (p.contains("photo_url") && p["photo_url"].is_string()) {
    const std::string old = p["photo_url"];
    // The URL is the photo origin's base followed by the map key, so cutting off the base gives
    // the key to erase. A URL that does not start with the base was not stored here and is left
    // alone.
    if (old.rfind(photo_.base(), 0) == 0) profilePictures_.erase(old.substr(photo_.base().size()));
  }
  if (r.method == "DELETE") {
    p.erase("photo_state");
    p.erase("photo_url");
    return replyJson(r, profileStates_->answer(*a, p));
  }
  tk::BytesPtr bytes(g_bytes_new(r.body.data(), r.body.size()));
  SoupMultipart* mp = soup_multipart_new_from_message(soup_server_message_get_request_headers(r.msg), bytes.get());
  if (!mp || soup_multipart_get_length(mp) != 1) {
    if (mp) soup_multipart_free(mp);
    return reply(r.msg, 422, R"({"detail":"one file part"})");
  }
  SoupMessageHeaders* h = nullptr;
  GBytes* b = nullptr;
  soup_multipart_get_part(mp, 0, &h, &b);
  gsize n = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(b, &n));
  const std::string file(data ? data : "", n);
  // Only the three picture types the client names are served back, under an extension of ours.
  const char* type = h ? soup_message_headers_get_content_type(h, nullptr) : nullptr;
  // Copied because the pointer leads into the part's headers, which are freed with the multipart
  // object on the next line.
  const std::string kind = type ? type : "";
  soup_multipart_free(mp);
  if (file.size() > kPhotoCap) return refuse(r.msg, 413, "too_large", "That picture is too large.");
  static const std::map<std::string, std::string> kExtensions{
      {"image/jpeg", "jpg"}, {"image/png", "png"}, {"image/webp", "webp"}};
  // The kind is the content type the part declares. It picks the extension and is sent back when
  // the picture is served.
  auto ext = kExtensions.find(kind);
  if (ext == kExtensions.end()) return refuse(r.msg, 415, "photo_type", "That picture is not a JPEG, PNG or WebP file.");
  const std::string sum = hex(sha256(file));
  // Named after the account and the first 16 digits of the content's hash, so the same picture
  // keeps its URL and a different one gets a new URL, which a client cache cannot mistake for the
  // old.
  const std::string path = "/profiles/" + std::to_string(*a) + "/" + sum.substr(0, 16) + "." + ext->second;
  profilePictures_[path] = {kind, file};
  p["photo_state"] = "pending";
  p["photo_sha256"] = sum;
  p["photo_url"] = photo_.base() + path;
  replyJson(r, profileStates_->answer(*a, p));
}

void SpotterService::callsign(const Request& r) {
  if (r.method != "POST") return reply(r.msg, 405, "");
  auto a = requireBearer(r, accounts_);
  if (!a || profileStates_->refuseProfileCall(r, *a)) return;
  json body = json::parse(r.body, nullptr, false);
  // Capital letters and digits, three to seven of them: "KD0TST" passes and "kd0tst" is refused,
  // so a client has to convert to capitals first.
  static const wt::Pattern kCallsign("^[A-Z0-9]{3,7}$");
  if (!body.is_object() || !body.contains("callsign") || !body["callsign"].is_string() ||
      !kCallsign.test(body["callsign"].get<std::string>())) {
    return refuse(r.msg, 422, "callsign_invalid", "That is not a callsign.");
  }
  json& p = profileOf(*a);
  // Stored in the profile and in the standing before the answer is chosen, so a reported name
  // mismatch changes the answer and not what is kept.
  p["callsign"] = body["callsign"];
  p["callsign_verified"] = true;
  spotter(*a).standing["callsign"] = body["callsign"];
  if (profileStates_->answerCallsign(r, body["callsign"])) return;
  replyJson(r, {{"callsign", body["callsign"]}, {"name_mismatch", false}});
}

// Lists the reports the public may see from the last hours; fractions work, 1.5 reaching back
// 5,400 seconds from the service's clock.
json SpotterService::publicReports(double hours) const {
  json out = json::array();
  const auto since = clock_.now() - std::chrono::duration_cast<tk::Duration>(std::chrono::duration<double>(hours * 3600));
  for (const auto& [ref, owner] : byRef_) {
    const json& body = filedBodies_.at(ref);
    const json& record = reports_.at(owner.first);
    auto at = parseIsoUtc(body.value("occurred_at", ""));
    // Left out are reports that are not public, have any recorded status such as a retraction,
    // lack a readable time or happened before the window. One exactly at its start is kept.
    if (record.value("visibility", "public") != "public" || status_.count(ref) || !at || *at < since) continue;
    // A row needs a place on the map, so a report without both coordinates is skipped.
    if (!body.contains("event_lat") || !body.contains("event_lon")) continue;
    // Looks the account up without creating it, as this method is const. The conditional yields a
    // copy whose life the reference extends, so the empty fallback stays valid through the row.
    const json& standing = spotters_.count(owner.second) ? spotters_.at(owner.second).standing : json::object();
    json row{{"ref", ref}, {"event_type", body.value("event_type", "other")}, {"occurred_at", body["occurred_at"]},
             {"event_lat", body["event_lat"]}, {"event_lon", body["event_lon"]}, {"radar_state", "pending"},
             {"observer_handle", standing.value("handle", "")}, {"forecaster_remarks", json::array()},
             {"vet_summary", {{"good", 0}, {"invalid", 0}, {"narrative", 0}}}};
    for (const char* k : {"spotter_lat", "spotter_lon", "magnitude_value", "magnitude_method", "on_ground", "remarks",
                          "observer_callsign", "bearing_deg", "distance_km"}) {
      // A member the spotter did not send becomes null, so every row has the same keys.
      row[k] = body.contains(k) ? body[k] : json();
    }
    // What the wording review kept is what the public sees.
    if (record.contains("remarks_public")) row["remarks"] = record["remarks_public"];
    // Counts the photos kept for this report; one sent again after a lost answer was not kept
    // twice and counts once.
    int photos = 0;
    for (const auto& p : photos_) photos += p.ref == ref;
    row["photo_count"] = photos;
    out.push_back(std::move(row));
  }
  return out;
}

// Lists every stored position whatever its age, with last_seen telling how old it is. An account
// without a handle or callsign gets an empty string or null.
json SpotterService::publicPositions() const {
  json out = json::array();
  for (const auto& [account, p] : positions_) {
    const json& standing = spotters_.count(account) ? spotters_.at(account).standing : json::object();
    out.push_back({{"lat", p.lat}, {"lon", p.lon}, {"last_seen", isoUtc(p.at)}, {"handle", standing.value("handle", "")},
                   {"callsign", standing.contains("callsign") ? standing["callsign"] : json()}, {"photo_url", nullptr}});
  }
  return out;
}

}  // namespace hv::devserver
