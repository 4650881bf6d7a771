/*
 * Exercises the update checker at two levels: its helper functions on fixed inputs, then whole
 * checks against a loopback HTTP server. In the whole checks a Host owns a newly generated key
 * pair, the server, a manual clock and in-memory preferences, and the checker is created with the
 * matching public key. A test publishes a signed manifest, may then spoil it, runs a check and
 * reads the checker's state. The server handler reads the Host's fields when a request arrives, so
 * changes must be made before the check that should see them.
 */
#include "app/desktop/update_checker.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <openssl/evp.h>

#include <map>

#include "tests/support/loopback_server.h"
#include "toolkit/runtime/log.h"

namespace {

using namespace std::chrono_literals;
using hv::testing::LoopbackServer;
using hv::testing::reply;

// Takes two hex digits per byte, so "af82" gives two bytes and "" gives an empty string. An odd
// last digit is dropped, and std::stoi throws if a pair does not start with a hex digit.
std::string unhex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}
// GLib allocates the text, so it is copied into a std::string before g_free.
std::string base64(std::string_view bytes) {
  gchar* t = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(t);
  g_free(t);
  return out;
}

// The test's own key pair.
struct KeyPair {
  // The struct owns this key and its destructor frees it. Use a KeyPair in place: a copy would
  // hold the same pointer and free it again.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  ~KeyPair() { EVP_PKEY_free(key); }
  std::string publicKey() const {
    unsigned char raw[32];
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    size_t n = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &n);
    return std::string(reinterpret_cast<char*>(raw), n);
  }
  std::string sign(std::string_view bytes) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t n = sizeof sig;
    // No digest is named because Ed25519 does its own hashing. For the same reason the message
    // goes through the one-shot EVP_DigestSign and not through update calls.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), n);
  }
};

// Each genuine triple must verify, the first of them with an empty message. Then one thing at a
// time is changed: a signature bit, the message length, the signature length and the key length.
TEST(UpdateCheck, Rfc8032VectorsAndTampering) {
  struct Vector {
    const char *key, *message, *signature;
  } vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const auto& v : vectors) {
    const std::string key = unhex(v.key), message = unhex(v.message), sig = unhex(v.signature);
    EXPECT_TRUE(hv::hvVerifyManifest(message, sig, key)) << v.key;
    std::string changed = sig;
    // Flipping one bit keeps the signature at 64 bytes, so this case is apart from the short
    // signature tried below.
    changed[10] ^= 1;
    EXPECT_FALSE(hv::hvVerifyManifest(message, changed, key));
    EXPECT_FALSE(hv::hvVerifyManifest(message + "x", sig, key));
    EXPECT_FALSE(hv::hvVerifyManifest(message, sig.substr(0, 63), key));
    EXPECT_FALSE(hv::hvVerifyManifest(message, sig, key.substr(0, 31)));
  }
}

TEST(UpdateCheck, VersionsRolloutAndInstallKind) {
  // Parts compare as numbers: 10 is above 9, although as text "1.10" would sort before "1.9".
  EXPECT_GT(*hv::hvCompareVersions("1.10", "1.9"), 0);
  EXPECT_LT(*hv::hvCompareVersions("1.9", "1.10"), 0);
  // A missing part counts as zero.
  EXPECT_EQ(hv::hvCompareVersions("1.2", "1.2.0"), 0);
  // What follows "+" or "-" does not count, so a release candidate equals its release.
  EXPECT_EQ(hv::hvCompareVersions("2.0.0+7", "2.0.0-rc1"), 0);
  EXPECT_EQ(hv::hvCompareVersions(" 3.1 ", "3.1"), 0);
  // An unreadable version gives an empty result, which is distinct from the 0 that means equal.
  for (const char* bad : {"v1.2", "", "1..2", "1.x", "1.2."}) EXPECT_FALSE(hv::hvCompareVersions(bad, "1.0")) << bad;

  const char* id = "0000000000000000000000000000000e";
  // An install is in the rollout when its bucket is below the percentage. With bucket 41, a
  // rollout of 42 takes it in and 41 leaves it out.
  EXPECT_EQ(hv::hvRolloutBucket(id, "1.4.0"), 41);
  EXPECT_TRUE(hv::hvInRollout(id, "1.4.0", 42));
  EXPECT_FALSE(hv::hvInRollout(id, "1.4.0", 41));
  EXPECT_FALSE(hv::hvInRollout(id, "1.4.0", 0));
  EXPECT_TRUE(hv::hvInRollout(id, "1.4.0", 100));

  using Env = std::map<std::string, std::string>;
  // Flatpak wins when both variables are set, and a variable set to the empty string counts as not
  // set.
  struct Case {
    Env env;
    hv::HvInstallKind kind;
  } cases[] = {{{{"FLATPAK_ID", "x"}, {"APPIMAGE", "/a"}}, hv::HvInstallKind::flatpak},
               {{{"APPIMAGE", ""}}, hv::HvInstallKind::other},
               {{{"FLATPAK_ID", ""}, {"APPIMAGE", "/a"}}, hv::HvInstallKind::appImage},
               {{}, hv::HvInstallKind::other}};
  for (const auto& c : cases) {
    // Behaves like getenv: null for an unset name, otherwise a pointer into the case's own map,
    // valid as long as the case is.
    auto env = [&c](const char* n) -> const char* {
      auto it = c.env.find(n);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(hv::hvDetectInstallKind(env), c.kind) << hv::toString(c.kind);
  }
}

TEST(UpdateCheck, ManifestReading) {
  nlohmann::json good = {{"version", "1.5.0"}, {"url", "https://dl.example/a.AppImage"}, {"sha256", "ab"}, {"size", 10},
                         {"download_page", "https://example.org/download"}};
  auto m = hv::HvUpdateManifest::fromJson(good);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rollout, 100);
  EXPECT_FALSE(m->minimumSupported);
  // Each patch is laid over the good manifest. A bad rollout or an empty optional field is
  // tolerated, while a required field of the wrong type is refused and not converted: the text
  // "10" is no size. An optional zsync_url may be empty, but a malformed one is refused.
  struct Case {
    nlohmann::json patch;
    std::string error;  // empty: reads
  } cases[] = {
      {{{"rollout", 150}}, ""}, {{{"rollout", -5}}, ""}, {{{"rollout", "half"}}, ""}, {{{"minimum_supported", ""}}, ""},
      {{{"version", "v1.2"}}, "not a version: v1.2"}, {{{"version", 3}}, "manifest: bad or missing version"},
      {{{"url", "not a uri"}}, "manifest: bad or missing url"}, {{{"size", "10"}}, "manifest: bad or missing size"},
      {{{"zsync_url", "::"}}, "manifest: bad or missing zsync_url"}, {{{"zsync_url", ""}}, ""},
  };
  for (const auto& c : cases) {
    auto j = good;
    j.update(c.patch);
    auto r = hv::HvUpdateManifest::fromJson(j);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.patch;
    } else {
      ASSERT_FALSE(r) << c.patch;
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  // Several required fields are absent here, and the error names the version.
  EXPECT_EQ(hv::HvUpdateManifest::fromJson({{"rollout", 150}}).error().message, "manifest: bad or missing version");
  EXPECT_EQ(hv::HvUpdateManifest::fromJson(nlohmann::json::array()).error().message, "manifest is not an object");
  auto j = good;
  // Out of range values are clamped: 150 reads as 100 and -5 as 0.
  j["rollout"] = 150;
  EXPECT_EQ(hv::HvUpdateManifest::fromJson(j)->rollout, 100);
  j["rollout"] = -5;
  EXPECT_EQ(hv::HvUpdateManifest::fromJson(j)->rollout, 0);
}

// The checker is declared last so that it is destroyed first, before the clock, preferences and
// server it was given. The handlers and the preferences callback capture this, so a Host must stay
// where it was built.
struct Host {
  KeyPair keys;
  LoopbackServer server;
  tk::ManualClock clock;
  tk::MemoryPreferenceStore prefs;
  std::string manifest, signature;
  int manifestStatus = 200, signatureStatus = 200;
  bool silent = false;
  int requests = 0;
  std::unique_ptr<hv::HvUpdateChecker> checker;

  Host() {
    for (const char* path : {"/linux/manifest.json", "/linux/manifest.json.sig"}) {
      const bool sig = std::string(path).ends_with(".sig");
      server.on(path, [this, sig](SoupServerMessage* msg) {
        // Counts the manifest and the signature separately, so one full check adds two.
        ++requests;
        // A paused message gets no answer, which leaves the request open until the checker gives
        // up.
        if (silent) return soup_server_message_pause(msg);
        reply(msg, sig ? signatureStatus : manifestStatus, sig ? signature : manifest, "text/plain");
      });
    }
    // Stored before create so that the checker takes this id and does not make one. Its bucket for
    // 1.4.0 is 41, which the rollout tests rely on.
    prefs.setString(hv::kInstallIdKey, "0000000000000000000000000000000e");
    checker = hv::HvUpdateChecker::create({.environment = [](const char* n) -> const char* {
                                             return std::string(n) == "APPIMAGE" ? "/opt/Halvane.AppImage" : nullptr;
                                           },
                                           .prefs = [this]() -> tk::PreferenceStore& { return prefs; },
                                           .version = "1.3.2",
                                           .keyBase64 = base64(keys.publicKey()),
                                           .manifestUrl = server.url("/linux/manifest.json"),
                                           .clock = &clock});
  }
  // The given fields replace the defaults. The signature covers the exact bytes served, final line
  // break included, so a later edit to the manifest needs signing again to verify.
  void publish(nlohmann::json fields = nlohmann::json::object()) {
    nlohmann::json m = {{"version", "1.4.0"}, {"url", "https://dl.example/Halvane.AppImage"}, {"sha256", "00"},
                        {"size", 1}, {"download_page", "https://example.org/download"}, {"rollout", 100}};
    m.update(fields);
    manifest = m.dump(2) + "\n";
    signature = base64(keys.sign(manifest)) + "\n";  // a trailing line break, as files have
  }
  void check() { tk::runUntilDone(checker->check()); }
};

TEST(UpdateCheck, OffersASignedNewerVersionToItsBucket) {
  Host h;
  ASSERT_TRUE(h.checker);
  EXPECT_EQ(h.checker->installId(), "0000000000000000000000000000000e");
  h.publish({{"rollout", 42}});
  h.check();
  EXPECT_FALSE(h.checker->failed());
  ASSERT_TRUE(h.checker->offered());
  EXPECT_EQ(h.checker->offered()->downloadPage, "https://example.org/download");
  EXPECT_TRUE(h.checker->lastChecked());

  // Bucket 41 is no longer below the percentage, and the offer made by the previous check is
  // withdrawn.
  h.publish({{"rollout", 41}});
  h.check();
  EXPECT_FALSE(h.checker->offered());
  // The running 1.3.2 is below the minimum 1.4, so the update is offered even at rollout 0 and is
  // mandatory.
  h.publish({{"rollout", 0}, {"minimum_supported", "1.4"}});
  h.check();
  EXPECT_TRUE(h.checker->offered());
  EXPECT_TRUE(h.checker->mandatory());
  h.publish({{"version", "1.3.2"}});  // equal: the earlier offer goes
  h.check();
  EXPECT_FALSE(h.checker->offered());
  EXPECT_FALSE(h.checker->failed());
}

// The offer from the first good check must outlive every failing case, since nothing between the
// cases renews it.
TEST(UpdateCheck, FailuresKeepTheEarlierOfferAndSayWhy) {
  Host h;
  h.publish();
  h.check();
  ASSERT_TRUE(h.checker->offered());
  struct Case {
    std::function<void(Host&)> breakIt;
    const char* line;
  } cases[] = {
      {[](Host& x) { x.manifest[5] ^= 1; }, "manifest signature does not verify"},
      {[](Host& x) { x.signature = base64(x.keys.sign(x.manifest).substr(0, 63)); }, "manifest signature does not verify"},
      {[](Host& x) { x.manifestStatus = 404; }, "manifest 404, signature 200"},
      {[](Host& x) { x.publish({{"version", "v1.5"}}); }, "not a version: v1.5"},
      {[](Host& x) {
         // Leading spaces keep the JSON valid and the new signature matches, so the size limit
         // alone can refuse this answer.
         x.manifest = std::string(70000, ' ') + x.manifest;
         x.signature = base64(x.keys.sign(x.manifest));
       },
       "manifest.json: answer larger than 65536 bytes"},
      {[](Host& x) { x.signature = std::string(2000, 'A'); }, "manifest.json.sig: answer larger than 1024 bytes"},
  };
  for (const auto& c : cases) {
    h.publish();
    // publish restores the manifest and signature but not the status, which the 404 case has
    // changed.
    h.manifestStatus = 200;
    c.breakIt(h);
    tk::log::Capture log;
    h.check();
    EXPECT_TRUE(h.checker->failed()) << c.line;
    EXPECT_TRUE(h.checker->offered());
    EXPECT_TRUE(log.contains("Halvane: update check failed: ")) << log.text();
    EXPECT_TRUE(log.contains(c.line)) << log.text();
  }
}

TEST(UpdateCheck, ASilentHostFailsAtTwentySecondsAndTheTimerRepeatsEverySixHours) {
  Host h;
  h.publish();
  h.silent = true;
  h.checker->start();
  auto until = [](const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
  };
  // Both requests must be open before the clock moves, so that the timeout is what ends them.
  until([&] { return h.requests == 2; });
  h.clock.advance(19999ms);
  EXPECT_TRUE(h.checker->checking());
  h.clock.advance(1ms);
  EXPECT_FALSE(h.checker->checking());
  EXPECT_TRUE(h.checker->failed());
  h.silent = false;
  // The six hours run from the start and not from the failure. 20 seconds have already passed, so
  // this lands exactly on the repeat.
  h.clock.advance(std::chrono::hours(6) - 20s);
  until([&] { return h.requests == 4 && !h.checker->checking(); });
  EXPECT_FALSE(h.checker->failed());
  EXPECT_TRUE(h.checker->offered());
}

TEST(UpdateCheck, CreateNeedsAnAppImageAndAUsableKey) {
  tk::MemoryPreferenceStore prefs;
  auto store = [&prefs]() -> tk::PreferenceStore& { return prefs; };
  auto appImage = [](const char* n) -> const char* { return std::string(n) == "APPIMAGE" ? "/a" : nullptr; };
  // Answers every name, APPIMAGE included, so the refusal below also shows that Flatpak takes
  // precedence.
  auto flatpak = [](const char* n) -> const char* { return "x"; };
  const std::string key = base64(std::string(32, 'k'));
  EXPECT_FALSE(hv::HvUpdateChecker::create({.environment = flatpak, .prefs = store, .keyBase64 = key}));
  EXPECT_FALSE(hv::HvUpdateChecker::create({.environment = appImage, .prefs = store, .keyBase64 = base64("short")}));
  // Checked before the first successful create: a refused one must not leave an install id behind.
  EXPECT_FALSE(prefs.contains(hv::kInstallIdKey));
  auto c = hv::HvUpdateChecker::create({.environment = appImage, .prefs = store, .keyBase64 = key});
  ASSERT_TRUE(c);
  const auto id = prefs.getString(hv::kInstallIdKey);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 32u);
  EXPECT_EQ(c->installId(), *id);
  // A second checker over the same preferences reuses the stored id, which keeps an install in its
  // rollout bucket.
  EXPECT_EQ(hv::HvUpdateChecker::create({.environment = appImage, .prefs = store, .keyBase64 = key})->installId(), *id);
}

}  // namespace
