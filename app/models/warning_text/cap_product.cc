/*
 * Picks the named parts out of a warning description and makes a short threat tag from them. parse
 * first caps and cleans the text, then joins its trimmed, non-blank lines into one body, and the
 * patterns search that body independently of each other. A part that is absent or empty stays
 * none. threatTag works only from the parsed gust, hail and source.
 */
#include "app/models/warning_text/cap_product.h"

#include "app/models/warning_text/pattern.h"
#include "app/models/warning_text/product_text.h"
#include "app/models/warning_text/text.h"

namespace hv {

using namespace hv::wt;

namespace {

// Appended to a section's name. The capture is lazy and stops before the next known heading or at
// the end, so "HAZARD...Hail. SOURCE...Radar." gives "Hail." as the hazard. It needs kDotAll to
// run across lines.
constexpr std::string_view kSectionEnd =
    R"(\.\.\.(.*?)(?=(?:HAZARD|SOURCE|IMPACT|PRECAUTIONARY|Locations impacted|LAT\.\.\.LON|HAIL THREAT|WIND THREAT|TORNADO(?: DAMAGE THREAT)?\.\.\.|MAX HAIL|MAX WIND|\$\$)|$))";

std::optional<std::string> nonEmpty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

std::optional<std::string> section(const Pattern& p, std::string_view body) {
  auto m = p.find(body);
  if (!m) return std::nullopt;
  return nonEmpty(squash(trim(m->group(1))));
}

std::optional<std::string> lineValue(const Pattern& p, std::string_view body) {
  auto m = p.find(body);
  if (!m) return std::nullopt;
  return nonEmpty(std::string(trim(m->group(1))));
}

}  // namespace

std::string CapProduct::squash(std::string_view text) { return wt::squash(text); }

CapProduct CapProduct::parse(const std::optional<std::string>& description) {
  CapProduct p;
  if (!description || trim(*description).empty()) return p;
  // The size cap comes first, so all later work runs on bounded text.
  const std::string input = sanitizeUtf8(utf8Prefix(*description, kMaxProductBytes));
  p.raw = replaceAllLiteral(input, "\r\n", "\n");

  std::string body;
  for (auto line : splitLiteral(p.raw, "\n")) {
    const auto t = trim(line);
    if (t.empty()) continue;
    if (!body.empty()) body += '\n';
    body += t;
  }

  static const Pattern hazard("HAZARD" + std::string(kSectionEnd), kAnyCase | kDotAll);
  static const Pattern source("SOURCE" + std::string(kSectionEnd), kAnyCase | kDotAll);
  static const Pattern impact("IMPACT" + std::string(kSectionEnd), kAnyCase | kDotAll);
  static const Pattern locations("Locations impacted include" + std::string(kSectionEnd), kAnyCase | kDotAll);
  static const Pattern gust(R"(MAX WIND GUST\.\.\.([^\n]*))", kAnyCase);
  static const Pattern hail(R"(MAX HAIL SIZE\.\.\.([^\n]*))", kAnyCase);
  p.hazard = section(hazard, body);
  p.source = section(source, body);
  p.impact = section(impact, body);
  p.locations = section(locations, body);
  p.maxWindGust = lineValue(gust, body);
  p.maxHailSize = lineValue(hail, body);

  static const Pattern headline(R"(\.\.\.[\s\S]*?\.\.\.\s*\n)");
  static const Pattern narrativeEnd(
      R"(HAZARD\.\.\.|SOURCE\.\.\.|IMPACT\.\.\.|Locations impacted|PRECAUTIONARY/PREPAREDNESS|LAT\.\.\.LON|HAIL THREAT|WIND THREAT|TORNADO\.\.\.|\$\$)",
      kAnyCase);
  static const Pattern coordinates(R"(^\s*\d{4}\s+\d{4,5}\s*$)", kMultiLine);
  std::string rest = body;
  // The order matters: the "...headline..." goes first, then everything from the first section
  // heading on, and last any lines that hold only a coordinate pair. What remains is the
  // narrative.
  if (auto m = headline.find(rest)) rest = std::string(m->after());
  if (auto m = narrativeEnd.find(rest)) rest = std::string(m->before());
  rest = coordinates.replaceAll(rest, "");
  p.narrative = nonEmpty(wt::squash(rest));

  static const Pattern moving(R"(\bmoving\s+([a-z ]+?)\s+at\s+(\d+)\s*(mph|knots|kt)\b)", kAnyCase);
  if (auto m = moving.find(body)) {
    // "moving east at 35 MPH" gives "Moving east at 35 mph".
    p.movement = "Moving " + std::string(trim(m->group(1))) + " at " + std::string(m->group(2)) + " " +
                 lower(m->group(3));
  }
  static const Pattern office(R"(National Weather Service\s+([^\n]+))", kAnyCase);
  p.office = lineValue(office, body);
  return p;
}

std::optional<std::string> CapProduct::threatTag() const {
  static const Pattern mph(R"((\d+)\s*MPH)", kAnyCase);
  static const Pattern inches(R"(([\d.]+)\s*IN)", kAnyCase);
  std::optional<std::string> gust, hail;
  if (maxWindGust) {
    if (auto m = mph.find(*maxWindGust)) gust = std::string(m->group(1)) + " mph";
  }
  // A size written with "<" is only an upper bound, so it is left out, as is a size of zero.
  if (maxHailSize && !startsWith(*maxHailSize, "<")) {
    if (auto m = inches.find(*maxHailSize)) {
      double size = 0;
      if (!parseDecimal(m->group(1), size)) size = 0;
      if (size > 0) hail = std::string(m->group(1)) + " in";
    }
  }
  // "60 MPH" and "1.00 IN" give "60 mph", a middle dot and "1.00 in hail". With neither, the
  // source text stands in, less one final full stop.
  if (gust && hail) return *gust + " \u00B7 " + *hail + " hail";
  if (gust) return *gust + " gusts";
  if (hail) return *hail + " hail";
  if (!source) return std::nullopt;
  std::string s = *source;
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace hv
