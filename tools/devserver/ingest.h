#pragma once
// The error-reporting ingest: envelopes POSTed to <prefix>/api/<project>/envelope/ are accepted
// only with the key of the devserver's DSN, and kept for tests to read.
#include <string>
#include <vector>

#include "tools/devserver/http.h"

namespace hv::devserver {

class Ingest {
 public:
  Ingest(Origin& ingest, Origin& control, std::string key, std::string project);
  // Every envelope accepted, as its raw bytes, oldest first.
  const std::vector<std::string>& envelopes() const { return envelopes_; }
  // Requests refused for a missing or wrong key.
  int refused() const { return refused_; }

 private:
  std::string key_, project_;
  std::vector<std::string> envelopes_;
  int refused_ = 0;
};

}  // namespace hv::devserver
