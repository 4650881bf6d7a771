// The update command run as a program on a manifest the test signs with its own key.
#include <glib.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/scratch_dir.h"

namespace {

// Makes a fresh Ed25519 key, signs a manifest with it and runs the update command on the files,
// with the public key passed as an argument. The helpers encode the key and signature as base64
// and return the child's JSON along with its exit code. The same arguments are used twice, before
// and after the manifest changes, so the two results differ by the file's content alone.
std::string b64(const unsigned char* p, std::size_t n) {
  gchar* t = g_base64_encode(p, n);
  std::string s(t);
  g_free(t);
  return s;
}

std::pair<nlohmann::json, int> inspect(std::vector<std::string> args) {
  args.insert(args.begin(), {std::string(HV_BINARY_DIR) + "/tools/inspect", "update"});
  // The spawn call takes writable char pointers, so these lead into the strings of args, which
  // must stay unchanged until it returns.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  EXPECT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                           &status, nullptr));
  auto doc = nlohmann::json::parse(out ? out : "", nullptr, false);
  g_free(out);
  // A child ended by a signal has no exit code; -1 cannot be mistaken for a real one.
  return {doc, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(InspectUpdate, VerifiesAndNamesTheBucketAndTheOffer) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  unsigned char pub[32], sig[64];
  // Both sizes go in as the room available and come back as the bytes written.
  std::size_t pn = sizeof pub, sn = sizeof sig;
  EVP_PKEY_get_raw_public_key(key, pub, &pn);
  const std::string manifest =
      R"({"version":"1.4.0","url":"https://d.example/a","sha256":"00","size":1,"download_page":"https://e.example/d","rollout":42})"
      "\n";
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // No digest is named because Ed25519 does its own hashing; the message is signed whole in one
  // call.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
  EVP_DigestSign(ctx, sig, &sn, reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size());
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);

  const hv::testing::ScratchDir dir("inspect-update");
  const auto m = (dir / "manifest.json").string(), s = (dir / "manifest.json.sig").string();
  // The newline at the end is part of the signed bytes, so the file must hold exactly the same
  // text.
  std::ofstream(m, std::ios::binary) << manifest;
  std::ofstream(s) << b64(sig, sn) << "\n";
  const std::vector<std::string> common = {m, s, "--key", b64(pub, pn), "--install-id", "0000000000000000000000000000000e"};

  auto args = common;
  args.insert(args.end(), {"--running", "1.3"});
  auto [doc, code] = inspect(args);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(doc["verified"], true);
  // The fixed install id gives a fixed bucket. 41 is just below the manifest's rollout of 42, and
  // 1.4.0 is newer than 1.3, so the update is offered.
  EXPECT_EQ(doc["bucket"], 41);
  EXPECT_EQ(doc["manifest"]["version"], "1.4.0");
  EXPECT_EQ(doc["offer"]["offered"], true);

  // Opening the file again replaces its content, while the signature file stays as it was.
  std::ofstream(m, std::ios::binary) << manifest << " ";  // a byte more than was signed
  auto [tampered, tcode] = inspect(args);
  EXPECT_EQ(tcode, 1);
  EXPECT_EQ(tampered["verified"], false);
  EXPECT_EQ(tampered["offer"]["offered"], false);
}

}  // namespace
