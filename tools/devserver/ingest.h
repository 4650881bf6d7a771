#pragma once
// The error-reporting ingest: envelopes POSTed to <prefix>/api/<project>/envelope/ are accepted
// only with the key of the devserver's DSN, and kept for tests to read. Given a folder (run mode),
// each accepted envelope is also written there as it came, one file each, numbered on from what
// an earlier run left.
#include <string>
#include <vector>

#include "tools/devserver/http.h"
#include "toolkit/runtime/cancel_token.h"

namespace hv::devserver {

class Ingest {
 public:
  Ingest(Origin& ingest, Origin& control, std::string key, std::string project, std::string folder = {});
  ~Ingest();
  Ingest(const Ingest&) = delete;
  Ingest& operator=(const Ingest&) = delete;

  // Every envelope accepted, as its raw bytes, oldest first.
  const std::vector<std::string>& envelopes() const { return envelopes_; }
  // Requests refused for a missing or wrong key.
  int refused() const { return refused_; }
  // Where envelopes are written; empty when they are kept in memory only.
  const std::string& folder() const { return folder_; }

 private:
  void accept(const Request& r);

  std::string key_, project_, folder_;
  std::vector<std::string> envelopes_;
  int refused_ = 0;
  long next_ = 1;  // number of the next file written
  tk::CancelToken token_;
};

}  // namespace hv::devserver
