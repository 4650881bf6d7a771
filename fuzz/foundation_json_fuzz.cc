// Untrusted JSON through every reader of this area: the stored settings document, account
// places, outlook and sky preferences, the life-safety set and deletion answers. None may crash
// or let an exception escape.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/data/account/account_deletion.h"
#include "app/data/settings/settings.h"
#include "app/data/settings/life_safety.h"
#include "app/models/gps/motion.h"
#include "app/models/places/remote_place.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  tk::MemoryPreferenceStore store;
  store.setString("hv.settings.v1", text);
  store.setString("hv.life_safety.v1", text);
  hv::HvSettings settings(&store);
  settings.load();
  (void)settings.encode();
  hv::HvLifeSafety::restore(store);
  hv::HvLifeSafety::resetToBuiltIn();

  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return 0;
  (void)hv::HvPlacesPage::fromJson(json);
  (void)hv::HvRemotePlace::fromJson(json);
  if (auto now = hv::HvOutlookPlaceNow::fromJson(json)) (void)now->lines();
  if (auto o = hv::HvOutlookPrefs::fromJson(json)) (void)o->toJson().dump();
  if (auto s = hv::HvSkyPrefs::fromJson(json)) (void)s->toJson().dump();
  (void)hv::HvLifeSafety::fromJson(json);
  (void)hv::HvMotion::fromStoredJson(json);
  (void)hv::HvModeSnapshot::fromJson(json);
  (void)hv::HvAccountDeletion::fromResponse(429, &json, text).sentence();
  return 0;
}
