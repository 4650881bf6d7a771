#pragma once
// Place search over a real US gazetteer (ZIP codes with their town and position): towns and ZIP
// codes by prefix, the larger towns first. The whole gazetteer fetched by setup is read when it
// is there, else the small subset kept in the data folder.
#include <cstddef>
#include <string>
#include <vector>

#include "tools/devserver/http.h"

namespace hv::devserver {

struct GazetteerPlace {
  std::int64_t id = 0;
  bool postcode = false;  // a ZIP code; else a town
  std::string name, state;
  std::string display;  // "Ames, IA", "50010, Ames, IA"
  std::string key;      // a town's display name in lower case, which a query is matched against
  double lat = 0, lon = 0;
  int zips = 0;  // a town's ZIP codes: how large it is, for the order of matches
};

class PlaceSearch {
 public:
  // `gazetteer`: the full file when it exists; `fallback` otherwise.
  PlaceSearch(Origin& api, std::string gazetteer, std::string fallback);

  // Read on the first search, so the many devservers that never search never read it.
  const std::vector<GazetteerPlace>& places();
  const std::string& source();
  // At most `limit` matches of `query` (trimmed, case-insensitive), best first.
  std::vector<const GazetteerPlace*> find(std::string query, std::size_t limit);

 private:
  void search(const Request& r);
  void load();

  std::string gazetteer_, fallback_, source_;
  bool loaded_ = false;
  std::vector<GazetteerPlace> places_;
};

}  // namespace hv::devserver
