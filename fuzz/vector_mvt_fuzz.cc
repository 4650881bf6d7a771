// libFuzzer: any bytes through tile decoding (gzip sniffing included) and geometry decoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "toolkit/vector/renderer.h"

// Takes each feature of a tile that decodes through both geometry strictness modes and a lookup of
// its tagged keys, discarding the results.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto r = tk::vector::decodeTile(bytes);
  if (r.tile) {
    for (const auto& l : r.tile->layers) {
      for (const auto& f : l.features) {
        (void)tk::vector::decodeGeometry(f.type, f.geometry, tk::vector::Strictness::Strict);
        (void)tk::vector::decodeGeometry(f.type, f.geometry, tk::vector::Strictness::Lenient);
        // Tags pair up, key index first; i + 1 keeps empty tags from wrapping, and five tags give
        // lookups at 0 and 2.
        for (std::size_t i = 0; i + 1 < f.tags.size(); i += 2) (void)l.property(f, l.keys[f.tags[i]]);
      }
    }
  }
  return 0;
}
