/*
 * Supplies the spotter service with counties, three preset accounts and switchable profile
 * behaviour for tests. Construction reads the counties from stored alert feeds, registers the
 * accounts and mounts two control endpoints. Those endpoints fill states_ and mismatches_, which
 * the later calls consult: refuseProfileCall may answer a request with a refusal, apply merges a
 * state's fields into the stored profile, and answer shapes the copy sent out.
 */
#include "tools/devserver/spotter_profiles.h"

#include <glib.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tools/devserver/product_common.h"
#include "tools/devserver/spotter_service.h"

namespace hv::devserver {

namespace {

using json = nlohmann::json;

// Trims the pieces and drops empty ones: " Story; Polk;" split by ";" gives "Story" and "Polk".
// The separator must not be empty, or the position would never advance.
std::vector<std::string> split(std::string_view s, std::string_view by) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= s.size()) {
    const auto next = s.find(by, at);
    std::string part(s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    const auto b = part.find_first_not_of(" \t\r\n"), e = part.find_last_not_of(" \t\r\n");
    if (b != std::string::npos) out.push_back(part.substr(b, e - b + 1));
    if (next == std::string_view::npos) break;
    at = next + by.size();
  }
  return out;
}

// The issuing office from the entry's id: "...x=<id>.<Event>.<id>.<OFF><PIL><OFF>.<hash>".
std::string officeOf(std::string_view id) {
  const auto parts = split(id, ".");
  // Counted from the end, so extra dots in front do no harm. For "a.b.c.DMXTORDMX.f00" the second
  // last part is "DMXTORDMX" and the office "DMX". Too few parts give an empty string.
  if (parts.size() < 5) return {};
  const std::string& pil = parts[parts.size() - 2];
  return pil.size() >= 3 ? pil.substr(pil.size() - 3) : std::string();
}

// A file that cannot be read gives an empty string, from which capCounties finds no counties.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Collects counties from an Atom feed of alerts, pairing an entry's area names with its UGC codes
// by position. Text that does not parse gives an empty array.
json capCounties(std::string_view atomXml) {
  json out = json::array();
  std::set<std::string> seen;
  pugi::xml_document doc;
  if (!doc.load_buffer(atomXml.data(), atomXml.size())) return out;
  for (auto entry : doc.child("feed").children("entry")) {
    // pugixml does not resolve namespaces, so the "cap:" prefix is matched literally as part of
    // the element name.
    const auto names = split(entry.child_value("cap:areaDesc"), ";");
    std::vector<std::string> codes;
    for (auto geo : entry.children("cap:geocode")) {
      for (auto name = geo.child("valueName"); name; name = name.next_sibling("valueName")) {
        if (std::string_view(name.child_value()) != "UGC") continue;
        // Names and values are alternating siblings, so the next "value" after a "UGC" name is the
        // one that belongs to it.
        codes = split(name.next_sibling("value").child_value(), " ");
      }
    }
    // Pairing by position works only with equal counts: "Story; Polk" with "IAC169 IAC153" makes
    // IAC169 Story and IAC153 Polk. With a count off, names could land on the wrong codes, so the
    // entry is skipped.
    if (codes.empty() || codes.size() != names.size()) continue;
    const std::string state = codes[0].substr(0, 2);
    bool counties = true;
    // A county code has six characters with C in third place. One zone code such as IAZ048, or a
    // code from another state, rules out the whole entry. The size test comes first so that c[2]
    // exists.
    for (const auto& c : codes) counties = counties && c.size() == 6 && c[2] == 'C' && c.substr(0, 2) == state;
    if (!counties) continue;
    const std::string office = officeOf(entry.child_value("id"));
    for (std::size_t i = 0; i < codes.size(); ++i) {
      // The first entry naming a county in this feed decides its name and office.
      if (!seen.insert(codes[i]).second) continue;
      json c{{"ugc", codes[i]}, {"name", names[i]}, {"state", state}};
      // An unknown office is sent as null rather than as an empty string.
      c["cwa"] = office.empty() ? json() : json(office);
      out.push_back(std::move(c));
    }
  }
  return out;
}

SpotterProfiles::SpotterProfiles(Origin& control, const std::string& dataDir, SpotterService& service) {
  std::error_code ec;
  // With the error code, a missing directory yields an empty range instead of an exception, and
  // the county list stays empty.
  for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(dataDir) / "alerts" / "cap", ec)) {
    if (f.path().extension() != ".xml") continue;
    for (auto& c : capCounties(readFile(f.path()))) counties_.push_back(std::move(c));
  }
  service.setSpotter(kMeteorologistAccount,
                     {{{"type", "meteorologist"}, {"spotter_current", true}, {"can_file", true},
                       {"meteorologist_label", "NWS Des Moines"}, {"eoc", false}},
                      {{"handle", "dmx_forecaster"}, {"can_submit", true}, {"certified", true},
                       {"profile_complete", true}, {"orgs", json::array()}},
                      {{"certified", true}, {"credential_no", "HS-4545"}, {"level", "advanced"}, {"ce_required", 0}}});
  service.setSpotter(kEocAccount,
                     {{{"type", "eoc"}, {"spotter_current", false}, {"eoc", true}, {"can_relay", false},
                       {"eoc_org_name", "Story County EMA"}},
                      {{"handle", "story_eoc"}, {"can_relay", false}, {"profile_complete", true},
                       {"orgs", json::array({{{"id", 77}, {"name", "Story County EMA"}, {"can_relay", false}}})}},
                      json::object()});
  service.setSpotter(kRevokedAccount,
                     {{{"type", "spotter"}, {"spotter_current", false}, {"can_file", false}, {"eoc", false}},
                      {{"handle", "revoked_one"}, {"certified", false}, {"profile_complete", true}, {"orgs", json::array()}},
                      {{"certified", false}, {"credential_no", "HS-4747"}, {"revoked", true}, {"ce_required", 3}}});
  // The test interface: {"account": n, "set": {...}, "absent": [...], "training_required": bool}.
  controlPost(control, "/spotter/profile-state", [this](const std::string& value) {
    auto v = json::parse(value, nullptr, false);
    if (!v.is_object() || !v.contains("account") || !v["account"].is_number_integer()) return false;
    // Starts from the defaults, so fields left out of the posted body are not carried over from an
    // earlier state.
    State s;
    if (v.contains("set") && v["set"].is_object()) s.set = v["set"];
    if (v.contains("absent") && v["absent"].is_array()) {
      for (const auto& k : v["absent"])
        if (k.is_string()) s.absent.insert(k.get<std::string>());
    }
    s.trainingRequired = v.value("training_required", false);
    s.bareCounties = v.value("bare_counties", false);
    setState(v["account"].get<int>(), std::move(s));
    return true;
  });
  controlPost(control, "/spotter/callsign-mismatch", [this](const std::string& value) {
    auto n = parseNumber(value);
    // Zero switches the mismatch answers off; a new number replaces what was left of the last one.
    if (!n || *n < 0 || *n > 1000) return false;
    mismatches_ = static_cast<int>(*n);
    return true;
  });
}

// True means the reply has been sent and the caller must not answer again.
bool SpotterProfiles::refuseProfileCall(const Request& r, int account) {
  // Recorded before any refusal, so a save that is turned down can still be inspected. A body that
  // is not JSON is kept as a discarded value.
  if (r.method == "PUT" && r.path == "/spotter/profile") lastSave_ = json::parse(r.body, nullptr, false);
  auto it = states_.find(account);
  // Refuses whatever profile call is passed in, reads included, whereas the editable check below
  // concerns only a PUT of the profile.
  if (it != states_.end() && it->second.trainingRequired) {
    reply(r.msg, 403,
          json{{"detail", {{"reason", "training_required"}, {"message", "Finish the General course first."}}}}.dump());
    return true;
  }
  if (r.method == "PUT" && r.path == "/spotter/profile" && it != states_.end() && it->second.set.value("editable", true) == false) {
    reply(r.msg, 403, json{{"detail", {{"reason", "not_editable"}, {"message", "This profile cannot be changed."}}}}.dump());
    return true;
  }
  return false;
}

void SpotterProfiles::apply(int account, json& stored) {
  auto it = states_.find(account);
  // Merged once: what a save changes afterwards stays.
  if (it == states_.end() || !applied_.insert(account).second) return;
  for (const auto& [k, v] : it->second.set.items()) stored[k] = v;
}

// Works on a copy, so hidden fields and bare county codes affect the answer but not what is
// stored.
json SpotterProfiles::answer(int account, const json& stored) const {
  json out = json::object();
  auto it = states_.find(account);
  for (const auto& [k, v] : stored.items()) {
    if (it != states_.end() && it->second.absent.contains(k)) continue;
    out[k] = v;
    if (it != states_.end() && it->second.bareCounties && (k == "primary_counties" || k == "secondary_counties") &&
        v.is_array()) {
      // Reduces county objects to their codes: [{"ugc": "IAC169", "name": "Story"}] becomes
      // ["IAC169"]. Entries that are not objects pass unchanged.
      out[k] = json::array();
      for (const auto& c : v) out[k].push_back(c.is_object() ? json(c.value("ugc", "")) : c);
    }
  }
  return out;
}

// Uses up one mismatch per call: with the count at 2, two calls are answered with name_mismatch
// and the third returns false, leaving the reply to the caller.
bool SpotterProfiles::answerCallsign(const Request& r, const json& callsign) {
  if (mismatches_ <= 0) return false;
  --mismatches_;
  replyJson(r, {{"callsign", callsign}, {"name_mismatch", true}});
  return true;
}

}  // namespace hv::devserver
