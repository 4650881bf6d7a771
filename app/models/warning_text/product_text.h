#pragma once
// Entry points of the warning-product reader: the display blocks of a description (plain product
// text or a whole CAP alert), its instruction, and the two pre-steps, dropping the wire header
// and reading CAP XML.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/warning_text/blocks.h"

namespace hv {

// Descriptions longer than this are read only up to it (a product is a few kilobytes).
inline constexpr std::size_t kMaxProductBytes = 256 * 1024;

// Display blocks: every tags block first, then the others, each in order.
std::vector<CapBlock> productBlocks(const std::optional<std::string>& description);
std::string productInstruction(const std::optional<std::string>& description,
                               const std::optional<std::string>& instruction);
// The display blocks of a description shown above its instruction. A whole product carries its
// own precautionary section, which the instruction repeats: the paragraphs of that section that
// the instruction holds are left out, with the section's heading and closing "&&".
std::vector<CapBlock> productBodyBlocks(const std::optional<std::string>& description,
                                        const std::optional<std::string>& instruction);
std::vector<CapBlock> parseProduct(std::string_view text);
std::string dropWireHeader(std::string_view text);

struct CapReading {
  std::string description;
  std::string instruction;
  std::vector<CapTag> tags;
};
// None when the text is no CAP alert or has no description.
std::optional<CapReading> readCapXml(std::string_view text);
// Single-pass decoding of XML character and entity references; references that name no
// character (0, surrogates, beyond U+10FFFF) or an unknown entity stay as written.
std::string decodeXml(std::string_view text);

// Raw feed files: products framed by SOH ... ETX with CR CR LF line ends and a sequence number.
// Splits a feed into its products and strips the framing of each; plain text gives one product.
std::vector<std::string> splitFeed(std::string_view feed);
std::string stripFraming(std::string_view product);

}  // namespace hv
