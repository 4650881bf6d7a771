#pragma once
// A place index on 127.0.0.1 that stages what the devserver's cannot: the reply to "om" is held
// until release(), every "fail" gets a 500, and any other text finds one place ("Omaha Beach",
// or the name given for that text in `names`).
#include <libsoup/soup.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/loopback_server.h"

namespace hv::testing {

struct StagedPlaceIndex {
  LoopbackServer server;
  std::vector<SoupServerMessage*> held;
  std::map<std::string, std::string> names{{"om", "Omaha"}};
  int asked = 0;

  StagedPlaceIndex() {
    server.on("/locations/search", [this](SoupServerMessage* msg) {
      ++asked;
      GHashTable* form = soup_form_decode(g_uri_get_query(soup_server_message_get_uri(msg)));
      const std::string q = static_cast<const char*>(g_hash_table_lookup(form, "q"));
      g_hash_table_unref(form);
      if (q == "fail") {
        soup_server_message_set_status(msg, 500, nullptr);
        return;
      }
      const std::string name = names.count(q) ? names.at(q) : "Omaha Beach";
      const nlohmann::json place{{"id", q == "om" ? 1 : 2}, {"kind", "city"},  {"name", name},
                                 {"display_name", name},    {"lat", 41.2},    {"lon", -95.9},
                                 {"zoom", 10},              {"state", "NE"}};
      const std::string body = nlohmann::json{{"results", {place}}}.dump();
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
      if (q == "om") {
        soup_server_message_pause(msg);
        held.push_back(msg);
      }
    });
  }
  void release() {
    for (auto* m : held) soup_server_message_unpause(m);
    held.clear();
  }
};

}  // namespace hv::testing
