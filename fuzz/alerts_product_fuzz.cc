// libFuzzer target: warning-product text and CAP alerts through every entry point of the reader.
// Every text that comes out must be valid UTF-8, whatever went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/models/warning_text/blocks.h"
#include "app/models/warning_text/cap_product.h"
#include "app/models/warning_text/product_text.h"
#include "app/models/warning_text/text.h"

namespace {

void checkUtf8(const std::string& s) {
  if (hv::wt::sanitizeUtf8(s) != s) std::abort();
}

void checkOptional(const std::optional<std::string>& s) {
  if (s) checkUtf8(*s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& block : hv::productBlocks(text)) checkUtf8(hv::toJson(block).dump());
  checkUtf8(hv::productInstruction(text, std::nullopt));
  const auto product = hv::CapProduct::parse(text);
  for (const auto* f : {&product.hazard, &product.source, &product.impact, &product.narrative,
                        &product.maxWindGust, &product.maxHailSize, &product.locations, &product.movement,
                        &product.office})
    checkOptional(*f);
  checkOptional(product.threatTag());
  if (auto cap = hv::readCapXml(text)) checkUtf8(cap->instruction);
  for (const auto& p : hv::splitFeed(text)) (void)hv::dropWireHeader(p);
  return 0;
}
