#pragma once
// Place search over a real US gazetteer (ZIP codes with their town and position): towns and ZIP
// codes by prefix, the larger towns first. The whole gazetteer fetched by setup is read when it
// is there, else the small subset kept in the data folder; the first search reads it on the
// thread pool, and the searches that come meanwhile wait for it.
#include <cstddef>
#include <string>
#include <vector>

#include "tools/devserver/http.h"
#include "toolkit/runtime/cancel_token.h"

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

struct Gazetteer {
  std::vector<GazetteerPlace> places;  // towns in key order, then ZIP codes in order
  std::string source;                  // the file read; empty when neither could be
};
// Reads the first of the two files that opens; safe on any thread.
Gazetteer readGazetteer(const std::string& gazetteer, const std::string& fallback);

class PlaceSearch {
 public:
  // `gazetteer`: the full file when it exists; `fallback` otherwise.
  PlaceSearch(Origin& api, std::string gazetteer, std::string fallback);
  ~PlaceSearch();

  // Read when first needed, so the many devservers that never search never read it. These three
  // read it here and now when the pool has not yet.
  const std::vector<GazetteerPlace>& places();
  const std::string& source();
  // At most `limit` matches of `query` (trimmed, case-insensitive), best first.
  std::vector<const GazetteerPlace*> find(std::string query, std::size_t limit);

 private:
  struct Waiting {
    std::shared_ptr<Later> reply;
    std::string query;
    std::size_t limit;
  };
  void search(const Request& r);
  void answer(Later& reply, const std::string& query, std::size_t limit);
  void load();

  std::string gazetteer_, fallback_, source_;
  bool loaded_ = false, reading_ = false;
  std::vector<GazetteerPlace> places_;
  std::vector<Waiting> waiting_;
  tk::CancelToken token_;
};

}  // namespace hv::devserver
