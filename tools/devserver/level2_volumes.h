#pragma once
// What the Level II replay tells the rest of the devserver: the broker publishes released chunks,
// the radar tiles draw the kept volumes.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/runtime/clock.h"

namespace hv::devserver {

struct ReleasedChunk {
  std::string site;       // ICAO, upper case
  std::string name;       // "<volume>-<YYYYMMDD>-<HHMMSS>-<seq>-<S|I|E>", as listed
  std::string url;        // on the Level II origin
  std::string l2Version;  // "V06", "V08"
  int volume = 0;         // the replayed volume number written into the bytes
  char type = 'I';        // S, I or E
  std::size_t bytes = 0;
  tk::TimePoint releasedAt{};
  // Released after the replay began; the chunks already out when it began are history: listed,
  // never announced on the broker (nobody could have been listening when they came out).
  bool live = true;

  // "V2/NEXRAD/CHUNK/<SITE>/<YYYYMMDD-HHMMSS-seq-K>"
  std::string topic() const;
  // The broker's notice: site, url, chunk, type, bytes, volume, cached_at, l2_version.
  std::string noticeJson() const;
};

// A replayed volume as it stands: its retimed chunks released so far, in order.
struct KeptVolume {
  std::string site;
  int volume = 0;
  tk::TimePoint start{};  // the volume start, as written into its bytes
  bool complete = false;  // its E chunk is out
  std::vector<std::shared_ptr<const std::string>> chunks;
};

}  // namespace hv::devserver
