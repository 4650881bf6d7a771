// inspect warning FILE: reads a warning product (plain or with its transmission framing, one
// product or a feed of several), a CAP alert or a CAP ATOM index through the application's
// reader and prints what it found as JSON.
#include <pugixml.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/models/alerts/alert.h"
#include "app/models/alerts/alert_actions.h"
#include "app/models/alerts/alert_hazards.h"
#include "app/models/warning_text/cap_product.h"
#include "app/models/warning_text/clean.h"
#include "app/models/warning_text/pattern.h"
#include "app/models/warning_text/product_text.h"
#include "app/models/warning_text/text.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

using nlohmann::ordered_json;

// An absent value becomes null, so the key still appears in the output.
ordered_json optionalJson(const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(); }

// The wire header of a plain product: what the reader drops before the text.
ordered_json headerOf(const std::string& text, std::string& event) {
  // Matches a line such as WFUS54 KOUN 042250, with an optional group of three letters after it.
  // The patterns are static, so they are built once and not again for each product of a feed.
  static const wt::Pattern wmo(R"(^([A-Z]{4}\d{2}) ([A-Z]{4}) (\d{6})(?: ([A-Z]{3}))?\s*$)", wt::kMultiLine);
  static const wt::Pattern pil(R"(^([A-Z]{3}[A-Z0-9]{3})\s*$)", wt::kMultiLine);
  // Finds codes written in full. In OKC027-031- it lists OKC027, but not the shortened 031.
  static const wt::Pattern ugc(R"(\b[A-Z]{2}[CZ]\d{3}\b)");
  // Matches a whole code between slashes, such as
  // /O.NEW.KOUN.TO.W.0012.260504T2250Z-260504T2330Z/. At least one date and time must be in it.
  static const wt::Pattern vtec(R"(/[A-Z0-9]{1,5}\.[A-Z0-9.]*\d{6}T\d{4}Z[A-Z0-9.-]*/)");
  // Matches a line such as 550 PM CDT Mon May 4 2026. A second space before the day is allowed.
  static const wt::Pattern stamp(R"(^\s*\d{3,4} (?:AM|PM) [A-Z]{2,4} \w{3} \w{3} ?\d{1,2} \d{4}\s*$)",
                                 wt::kMultiLine | wt::kAnyCase);
  static const wt::Pattern office(R"(^(National Weather Service [^\n]+|NWS [^\n]+)$)", wt::kMultiLine | wt::kAnyCase);
  ordered_json h = ordered_json::object();
  if (auto m = wmo.find(text)) {
    h["wmo"] = std::string(m->group(0));
    h["awips"] = "";
    // The search starts after the WMO line, because a six-character line before it is not this
    // product's identifier. When none follows, "awips" stays empty.
    if (auto p = pil.find(text, m->end())) h["awips"] = std::string(p->group(1));
  }
  ordered_json codes = ordered_json::array();
  for (const auto& m : ugc.findAll(text)) codes.push_back(std::string(m.group(0)));
  h["ugc"] = codes;
  ordered_json events = ordered_json::array();
  for (const auto& m : vtec.findAll(text)) events.push_back(std::string(m.group(0)));
  h["vtec"] = events;
  if (auto o = office.find(text)) {
    h["office"] = std::string(wt::trim(o->group(1)));
    // The product's name stands on the line above the office.
    const auto before = wt::trimEnd(o->before());
    // The line break before the office is trimmed off first, so the last one left is the break
    // before the name's own line. For "...\nTornado Warning\nNational Weather Service Norman OK"
    // that leaves Tornado Warning. Without an office line the caller's event stays empty and
    // describe uses "Alert".
    const auto nl = before.rfind('\n');
    event = wt::softenCaps(wt::trim(before.substr(nl == std::string_view::npos ? 0 : nl + 1)));
    h["product"] = event;
  }
  if (auto s = stamp.find(text)) h["issued"] = std::string(wt::trim(s->group(0)));
  return h;
}

// The precautionary section of a plain product, as its instruction.
std::optional<std::string> instructionOf(const std::string& text) {
  auto start = text.find("PRECAUTIONARY/PREPAREDNESS ACTIONS...");
  if (start == std::string::npos) return std::nullopt;
  // 37 is the length of the heading searched for above, dots included, so the two must change
  // together. The section runs to the next line that starts with &&, or to the end of the text
  // when there is none.
  auto rest = std::string_view(text).substr(start + 37);
  auto end = rest.find("\n&&");
  std::string s = wt::squash(rest.substr(0, end));
  // A heading with nothing under it counts as no instruction, the same as a missing heading.
  if (s.empty()) return std::nullopt;
  return s;
}

// description: what the alert carries (product text or a whole CAP alert); facts are read from
// the product text itself.
ordered_json describe(const std::string& description, const std::optional<std::string>& instruction,
                      std::string event, ordered_json header, const std::string& productText) {
  ordered_json out;
  out["header"] = std::move(header);
  // The blocks come from the description, which for a CAP alert is the whole XML. The facts
  // further down come from productText, which in that case is the description inside it. For plain
  // products the two are the same text.
  const auto blocks = productBlocks(description);
  ordered_json all = ordered_json::array(), fields = ordered_json::array(), places = ordered_json::array(),
               tags = ordered_json::array();
  for (const auto& b : blocks) {
    auto j = toJson(b);
    // Every block goes into "blocks"; the lists after it repeat some of them by kind. Tags are
    // listed one by one, not by the block that holds them.
    all.push_back(j);
    if (std::holds_alternative<CapField>(b)) fields.push_back(j);
    if (std::holds_alternative<CapPlaces>(b) || std::holds_alternative<CapTimeline>(b)) places.push_back(j);
    if (auto* t = std::get_if<CapTags>(&b))
      for (const auto& tag : t->tags) tags.push_back(toJson(tag));
  }
  out["blocks"] = all;
  out["fields"] = fields;
  out["places"] = places;
  out["threat_tags"] = tags;

  HvAlert alert;
  alert.event = event.empty() ? "Alert" : event;
  alert.description = productText;
  alert.instruction = instruction;
  // The description must be set before this call, since the facts are read from it.
  const auto& facts = alert.product();
  out["facts"] = {{"hazard", optionalJson(facts.hazard)},       {"source", optionalJson(facts.source)},
                  {"impact", optionalJson(facts.impact)},       {"narrative", optionalJson(facts.narrative)},
                  {"max_wind_gust", optionalJson(facts.maxWindGust)},
                  {"max_hail_size", optionalJson(facts.maxHailSize)},
                  {"locations", optionalJson(facts.locations)}, {"movement", optionalJson(facts.movement)},
                  {"office", optionalJson(facts.office)},       {"threat_tag", optionalJson(facts.threatTag())}};
  out["event"] = alert.event;
  out["hazard_key"] = std::string(hvHazardKeyOf(alert));
  out["kind"] = std::string(enumName(hvKindOf(alert)));
  out["instruction"] = productInstruction(description, instruction);
  // The printed instruction replaces the one passed in, so protectiveAction and inWarningLine work
  // on the text shown in the output. The steps must stay in this order.
  alert.instruction = out["instruction"].get<std::string>();
  out["protective_action"] = protectiveAction(alert);
  out["in_warning"] = optionalJson(inWarningLine(alert));
  return out;
}

int runWarning(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: inspect warning FILE\n");
    return 2;
  }
  // Binary mode keeps line ends and control characters as they are in the file, so the reader
  // meets the framing unchanged.
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
    return 1;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  ordered_json products = ordered_json::array();

  // The order of the tests matters: CAP first, then an index, and plain text last. Plain text has
  // no test of its own, so whatever the first two do not recognise is read that way.
  if (auto cap = readCapXml(text)) {
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    auto value = [&](const char* name) {
      // Takes the first element of that name in document order, so an alert with several info
      // blocks shows the event and headline of the first that has them. A missing element gives an
      // empty string.
      auto n = doc.find_node([&](const pugi::xml_node& x) { return std::string_view(x.name()) == name; });
      return std::string(n ? n.child_value() : "");
    };
    ordered_json header = {{"identifier", value("identifier")}, {"sender", value("sender")},
                           {"sent", value("sent")},             {"event", value("event")},
                           {"headline", value("headline")}};
    products.push_back(describe(text, std::nullopt, value("event"), header, cap->description));
  } else if (text.find("<feed") != std::string::npos && text.find("<entry>") != std::string::npos) {
    // A CAP ATOM index: each entry carries its event and a summary of the description.
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size())) {
      std::fprintf(stderr, "the index is not well-formed XML\n");
      return 1;
    }
    // An entry without one of these children gives an empty string for it. Entries carry no
    // instruction, and the summary serves as both the description and the product text.
    for (auto entry : doc.child("feed").children("entry")) {
      std::string summary = entry.child_value("summary");
      ordered_json header = {{"id", entry.child_value("id")}, {"title", entry.child_value("title")}};
      products.push_back(describe(summary, std::nullopt, entry.child_value("cap:event"), header, summary));
    }
  } else {
    for (const auto& product : splitFeed(text)) {
      std::string event;
      // headerOf fills in the event, so it must run as its own statement before describe. As
      // arguments of one call their order would be unspecified, and the event could be copied
      // while still empty.
      auto header = headerOf(product, event);
      products.push_back(describe(product, instructionOf(product), event, header, product));
    }
  }
  std::cout << ordered_json{{"file", args[0]}, {"products", products}}.dump(2) << "\n";
  return 0;
}

const Registration kWarningCommand{{"warning", "FILE", runWarning}};

}  // namespace
}  // namespace hv::inspect
