/*
 * Turns the text of a warning product, plain or wrapped in a CAP alert, into display blocks.
 * parseProduct first tries the text as an alert and goes into its description again, which may
 * hold another alert; what is no alert goes through chunkText and buildBlocks. productBlocks,
 * productInstruction and productBodyBlocks work on the optional description and instruction of an
 * alert, while splitFeed and stripFraming cut a raw feed into single products. No state is kept
 * between calls apart from constant tables and compiled patterns.
 */
#include "app/models/warning_text/product_text.h"

#include <pugixml.hpp>

#include <array>
#include <charconv>

#include "app/models/warning_text/chunker.h"
#include "app/models/warning_text/pattern.h"
#include "app/models/warning_text/text.h"
#include "toolkit/runtime/log.h"

namespace hv {

using namespace hv::wt;

namespace {

// Keys are in lower case, because addCapTag lowers the name before comparing. Two spellings of the
// flash flood detection name lead to the same label.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kCapThreats{{
    {"tornadodetection", "TORNADO"},
    {"tornadodamagethreat", "TORNADO DAMAGE THREAT"},
    {"hailthreat", "HAIL THREAT"},
    {"maxhailsize", "MAX HAIL SIZE"},
    {"windthreat", "WIND THREAT"},
    {"maxwindgust", "MAX WIND GUST"},
    {"thunderstormdamagethreat", "THUNDERSTORM DAMAGE THREAT"},
    {"flashfloodetection", "FLASH FLOOD"},
    {"flashflooddetection", "FLASH FLOOD"},
    {"flashflooddamagethreat", "FLASH FLOOD DAMAGE THREAT"},
    {"expectedrainfallrate", "EXPECTED RAINFALL RATE"},
    {"waterspoutdetection", "WATERSPOUT"},
    {"snowsqualldetection", "SNOW SQUALL"},
    {"snowsquallimpact", "SNOW SQUALL IMPACT"},
}};

// A parameter name that is not in the table is ignored, so new threats need an entry there to show
// up.
void addCapTag(std::vector<CapTag>& tags, std::string_view valueName, std::string_view value) {
  const std::string key = lower(valueName);
  for (const auto& [name, label] : kCapThreats) {
    if (name == key) {
      tags.push_back(toTag(label, value));
      return;
    }
  }
}

bool isBlank(std::string_view s) { return trim(s).empty(); }

// Untrusted text is made valid UTF-8 and cut to a sane size before any pattern sees it.
std::string prepared(std::string_view text) {
  if (text.size() > kMaxProductBytes) {
    tk::log::debug("Warning text cut from {} to {} bytes", text.size(), kMaxProductBytes);
  }
  return sanitizeUtf8(utf8Prefix(text, kMaxProductBytes));
}

// Text content of an element: character data decoded by our own rules, CDATA as it stands.
std::string elementText(const pugi::xml_node& node) {
  // Takes direct children only; text inside nested elements is left out. A reference written in
  // CDATA is literal text by the rules of XML and is therefore not decoded.
  std::string out;
  for (auto child : node.children()) {
    if (child.type() == pugi::node_pcdata) out += decodeXml(child.value());
    else if (child.type() == pugi::node_cdata) out += child.value();
  }
  return std::string(trim(out));
}

// An element matched as the markup <name> is written: plain name, no attributes.
bool isPlain(const pugi::xml_node& node, const char* name) {
  // A prefixed name such as cap:info does not match either. readByTags spells out the same bare
  // tags, so both ways of reading look for the same elements.
  return node.type() == pugi::node_element && std::string_view(node.name()) == name &&
         !node.first_attribute();
}

// Visits the elements below root in document order without recursion (documents can nest deeply).
template <class Fn>
void forEachElement(const pugi::xml_node& root, Fn&& fn) {
  // Goes down to the first child, otherwise to the next sibling, otherwise up until a parent has
  // one. Text nodes are passed on the way but not handed to fn, and fn stops the walk by returning
  // false.
  pugi::xml_node n = root.first_child();
  while (n) {
    if (n.type() == pugi::node_element && !fn(n)) return;
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    // Back at root the subtree is finished; going on would lead into the siblings of root, which
    // the caller did not ask for.
    if (!n || n == root) return;
    n = n.next_sibling();
  }
}

// Searches at any depth and returns the first match in document order, or a null node that tests
// as false.
pugi::xml_node firstPlain(const pugi::xml_node& root, const char* name) {
  pugi::xml_node found;
  forEachElement(root, [&](const pugi::xml_node& n) {
    if (isPlain(n, name)) found = n;
    return !found;
  });
  return found;
}

std::optional<CapReading> readParsed(const pugi::xml_document& doc) {
  // An alert may carry several info parts. Tags, description and instruction all come from the
  // first, so they belong together; without one the whole document is searched.
  pugi::xml_node info = firstPlain(doc, "info");
  pugi::xml_node scope = info ? info : pugi::xml_node(doc);
  CapReading r;
  auto field = [&](const char* name) {
    auto n = firstPlain(scope, name);
    return n ? elementText(n) : std::string();
  };
  forEachElement(scope, [&](const pugi::xml_node& p) {
    if (!isPlain(p, "parameter")) return true;
    auto vn = firstPlain(p, "valueName");
    auto v = firstPlain(p, "value");
    // A parameter counts only when it has both a name and a value.
    if (vn && v) addCapTag(r.tags, elementText(vn), elementText(v));
    return true;
  });
  r.description = field("description");
  // An alert without a description yields nothing, and parseProductAt then treats the text as
  // plain.
  if (r.description.empty()) return std::nullopt;
  r.instruction = field("instruction");
  return r;
}

// Markup that is not well-formed XML is still read the tolerant way, by its element tags.
std::optional<CapReading> readByTags(std::string_view text) {
  // The group is lazy, so it ends at the first closing tag and does not run across several info
  // parts.
  static const Pattern infoPart(R"(<info>([\s\S]*?)</info>)");
  static const Pattern parameter(
      R"(<parameter>[\s\S]*?<valueName>([\s\S]*?)</valueName>[\s\S]*?<value>([\s\S]*?)</value>[\s\S]*?</parameter>)");
  std::string info(text);
  if (auto m = infoPart.find(text)) info = std::string(m->group(1));
  static const Pattern description(R"(<description>([\s\S]*?)</description>)");
  static const Pattern instruction(R"(<instruction>([\s\S]*?)</instruction>)");
  auto field = [&](const Pattern& p) {
    auto m = p.find(info);
    return m ? std::string(trim(decodeXml(m->group(1)))) : std::string();
  };
  CapReading r;
  // The matches are views into info, which therefore must not change while they are read. Unlike
  // readParsed, the pattern wants the name before the value.
  for (const auto& m : parameter.findAll(info)) {
    addCapTag(r.tags, trim(decodeXml(m.group(1))), trim(decodeXml(m.group(2))));
  }
  r.description = field(description);
  if (r.description.empty()) return std::nullopt;
  r.instruction = field(instruction);
  return r;
}

// A CAP description may itself be a CAP alert; nesting beyond this is read as plain text.
constexpr int kMaxCapNesting = 8;

std::vector<CapBlock> parseProductAt(std::string_view input, int depth);
std::optional<CapReading> readPreparedCap(std::string_view text);

}  // namespace

// Decodes references in one pass: what a replacement produces is not read again, so "&amp;lt;"
// becomes "&lt;" and not "<". Unknown names and unusable numbers stay as written.
std::string decodeXml(std::string_view text) {
  static const Pattern ref(R"(&(#x?[0-9a-f]+|[a-z]+);)", kAnyCase);
  if (text.find('&') == std::string_view::npos) return std::string(text);
  return ref.replaceAll(text, [](const Match& m) {
    const std::string_view body = m.group(1);
    if (body[0] == '#') {
      const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
      const auto digits = body.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      // from_chars stops at the first character that is no digit of the base. The pattern lets
      // "&#12ab;" through, but as a decimal number it ends at the a, so the reference is kept as
      // text. A number too large for 32 bits fails through ec.
      const bool whole = r.ec == std::errc() && r.ptr == digits.data() + digits.size();
      // Surrogates cannot be encoded in UTF-8: such a reference stays as written.
      if (!digits.empty() && whole && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
        std::string out;
        appendUtf8(out, code);
        return out;
      }
      return std::string(m.group(0));
    }
    const std::string name = lower(body);
    if (name == "amp") return std::string("&");
    if (name == "lt") return std::string("<");
    if (name == "gt") return std::string(">");
    if (name == "quot") return std::string("\"");
    if (name == "apos") return std::string("'");
    if (name == "nbsp") return std::string(" ");
    return std::string(m.group(0));
  });
}

std::optional<CapReading> readCapXml(std::string_view input) {
  return readPreparedCap(prepared(input));
}

namespace {
// Expects text that has been through prepared. An empty result means that the text is no alert or
// has no description.
std::optional<CapReading> readPreparedCap(std::string_view text) {
  static const Pattern opening(R"(<alert[\s>])");
  // Both tags are required, so an alert that lost its end to the size cut is read as plain text.
  // The character after the opening name keeps longer names such as alerts out.
  if (text.find("</alert>") == std::string_view::npos || !opening.test(text)) return std::nullopt;
  pugi::xml_document doc;
  // Minimal parsing: references are decoded by our own single-pass rules, CDATA kept.
  const auto parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_minimal | pugi::parse_cdata,
                                      pugi::encoding_utf8);
  // load_buffer works on its own copy, so text is still intact for readByTags if parsing fails.
  if (parsed) return readParsed(doc);
  tk::log::debug("CAP alert is not well-formed XML ({}); reading its tags", parsed.description());
  return readByTags(text);
}
}  // namespace

// Removes the heading of a product up to and including its first time stamp line, but only when a
// zone or county code such as TXZ119 stands before it. A stamp without such a code may belong to
// the body, and then the text is returned whole.
std::string dropWireHeader(std::string_view text) {
  static const Pattern stamp(R"(^\s*\d{3,4} (?:AM|PM) [A-Z]{2,4} \w{3} \w{3} ?\d{1,2} \d{4}\s*$)",
                             kMultiLine | kAnyCase);
  static const Pattern ugc(R"(\b[A-Z]{2}[CZ]\d{3}\b)");
  auto m = stamp.find(text);
  if (!m) return std::string(text);
  if (ugc.test(m->before())) return std::string(m->after());
  return std::string(text);
}

std::vector<CapBlock> parseProduct(std::string_view input) { return parseProductAt(input, 0); }

namespace {
std::vector<CapBlock> parseProductAt(std::string_view input, int depth) {
  if (isBlank(input)) return {};
  // Done at each level, because a nested description has had its references decoded since the last
  // time.
  const std::string text = prepared(input);
  // Depths 0 to 7 may be read as alerts; at depth 8 the text goes to chunkText whatever it holds,
  // which bounds the recursion.
  if (auto cap = depth < kMaxCapNesting ? readPreparedCap(text) : std::nullopt) {
    auto blocks = parseProductAt(cap->description, depth + 1);
    if (cap->tags.empty()) return blocks;
    std::vector<CapBlock> out;
    // The tags of the outer alert go ahead of the blocks found in its description, tags of inner
    // alerts included.
    out.emplace_back(CapTags{std::move(cap->tags)});
    for (auto& b : blocks) out.push_back(std::move(b));
    return out;
  }
  return buildBlocks(chunkText(text));
}
}  // namespace

// The blocks of a description with the tags moved to the front; within both groups the order
// stays.
std::vector<CapBlock> productBlocks(const std::optional<std::string>& description) {
  if (!description) return {};
  std::vector<CapBlock> blocks;
  try {
    blocks = parseProduct(dropWireHeader(prepared(*description)));
  } catch (const std::exception& e) {
    // One unreadable product must not take the alert list or the screen down with it.
    tk::log::debug("Warning product skipped: {}", e.what());
    return {};
  }
  std::vector<CapBlock> out;
  for (auto& b : blocks)
    if (std::holds_alternative<CapTags>(b)) out.push_back(std::move(b));
  // Tag blocks were moved from above, but a moved-from variant still holds the same alternative,
  // so this test leaves them out.
  for (auto& b : blocks)
    if (!std::holds_alternative<CapTags>(b)) out.push_back(std::move(b));
  return out;
}

// A given instruction that is not blank wins and is returned untrimmed. Otherwise the one inside
// the alert of the description is used, from the outermost alert only, and the result is empty
// when there is none.
std::string productInstruction(const std::optional<std::string>& description,
                               const std::optional<std::string>& instruction) {
  if (instruction && !isBlank(*instruction)) return *instruction;
  if (!description) return "";
  auto cap = readPreparedCap(prepared(*description));
  return cap ? cap->instruction : "";
}

namespace {

// Cuts the precautionary section out of the description as far as the instruction already says it.
// Paragraphs are compared whole and in order; the first one not found in the instruction stays,
// with all that follows it.
std::string withoutRepeatedActions(std::string_view description, std::string_view instruction) {
  const std::string said = squash(instruction);
  const auto lines = splitLiteral(description, "\n");
  std::size_t head = 0;
  while (head < lines.size() && !startsWith(upper(trim(lines[head])), "PRECAUTIONARY/PREPAREDNESS ACTIONS")) ++head;
  // Without an instruction or without the heading there is nothing to compare.
  if (said.empty() || head == lines.size()) return std::string(description);
  // Paragraph by paragraph while the instruction holds them; "&&" closes the section.
  std::size_t cut = head + 1;
  bool repeated = false;
  for (std::size_t at = cut; at < lines.size();) {
    while (at < lines.size() && trim(lines[at]).empty()) ++at;
    std::size_t end = at;
    std::string paragraph;
    while (end < lines.size() && !trim(lines[end]).empty()) paragraph += std::string(lines[end++]) + ' ';
    // Both sides go through squash, so a paragraph is compared in the same form however its lines
    // were wrapped.
    paragraph = squash(paragraph);
    if (paragraph == "&&") {
      if (repeated) cut = end;
      break;
    }
    // The paragraph is empty when only blank lines were left; searching for it would succeed in
    // any text.
    if (paragraph.empty() || said.find(paragraph) == std::string::npos) break;
    repeated = true;
    cut = at = end;
  }
  // Nothing was repeated, so the heading has to stay above its own paragraphs.
  if (!repeated) return std::string(description);
  std::string out;
  bool first = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i >= head && i < cut) continue;
    if (!first) out += '\n';
    first = false;
    out += lines[i];
  }
  return out;
}

}  // namespace

std::vector<CapBlock> productBodyBlocks(const std::optional<std::string>& description,
                                        const std::optional<std::string>& instruction) {
  if (!description) return {};
  // Uses the same instruction that productInstruction returns to a caller, so what is cut from the
  // body is what that text contains.
  const std::string shown = productInstruction(description, instruction);
  return productBlocks(withoutRepeatedActions(prepared(*description), shown));
}

std::string stripFraming(std::string_view product) {
  std::string s;
  s.reserve(product.size());
  for (char c : product)
    if (c != '\x01' && c != '\x03' && c != '\r') s += c;
  // A transmission sequence number alone on the first line.
  static const Pattern sequence(R"(^\s*\d{3}\s*\n)");
  // Exactly three digits alone on the line are dropped, with the white space around them: "123
  // \nTEXT" gives "TEXT", while a line with "1234" stays.
  return sequence.replaceFirst(s, "");
}

std::vector<std::string> splitFeed(std::string_view feed) {
  std::vector<std::string> out;
  // Without a start byte the feed counts as a single product, or as none when it is blank.
  if (feed.find('\x01') == std::string_view::npos) {
    if (!isBlank(feed)) out.push_back(stripFraming(feed));
    return out;
  }
  for (auto piece : splitLiteral(feed, "\x01")) {
    // Tested after the framing is gone, so a piece that held only control bytes or a sequence
    // number line is left out. Text before the first start byte is a piece like the others.
    if (isBlank(stripFraming(piece))) continue;
    out.push_back(stripFraming(piece));
  }
  return out;
}

}  // namespace hv
