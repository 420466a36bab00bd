// Helpers of the hot-code tests: Ed25519 keys and detached signatures made
// with OpenSSL, the test code modules built beside the program, and a small
// deployment (the four folders, an engine on a manual clock with the update
// manager, the deployment settings' "hotCode" object).
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/net/web_request_pump.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/code_runtime.h"
#include "host/time/clock.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/update/manager/ab_update_manager.h"
#include "hybrid/update/paths/app_path.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/xt_app_path.h"
#include "tests/host/platform_test_support.h"

namespace hotcode_test {

namespace fs = std::filesystem;
using host::CodeBytes;
using host::testing_support::LogCapture;
using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// Turns plain code bytes into the files a deployment would hold and gives the tests an engine to
// load them with. HotCodeFixture::Store scrambles the bytes if asked, signs the result with a
// SigningKey and writes both into one of the two code folders; Settings publishes the matching
// public key. The signature is made after the scrambling, because the loader checks the stored
// bytes. Settings has to run before a loader starts if the test needs its lists or key. The
// fixture works on process-wide settings and paths, which it resets before and after each test.
inline CodeBytes BytesOf(const std::string& s) { return CodeBytes(s.begin(), s.end()); }
inline std::string TextOf(const CodeBytes& b) { return std::string(b.begin(), b.end()); }

// An Ed25519 key pair.
class SigningKey {
 public:
  SigningKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    // Allocates the key into key_, which has to be null beforehand, as its initializer makes it.
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
  }
  ~SigningKey() { EVP_PKEY_free(key_); }
  // key_ is an owned raw pointer, so a copy would free the same key twice.
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::array<std::uint8_t, 32> Public() const {
    std::array<std::uint8_t, 32> raw{};
    // Goes in as the room in the buffer and comes back as the length written, which is 32 for
    // Ed25519.
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_, raw.data(), &size);
    return raw;
  }
  std::string PublicHex() const {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : Public()) {
      // High half first, so the byte 0xa7 becomes "a7".
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    return hex;
  }
  CodeBytes Sign(const CodeBytes& data) const {
    // An Ed25519 signature is 64 bytes long whatever the size of the data.
    CodeBytes signature(64);
    std::size_t size = signature.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest stays null because Ed25519 does its own hashing. For the same reason the data
    // goes in with one EVP_DigestSign call and not in pieces.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, signature.data(), &size, data.data(), data.size());
    EVP_MD_CTX_free(ctx);
    return signature;
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

// The bytes of a test module build ("game_pre", 1).
inline CodeBytes ModuleBytes(const std::string& module, int build) {
  // ModuleBytes("game_pre", 1) reads game_pre_1.so from the folder that the build passes in as
  // HOTCODE_MODULE_DIR.
  return BytesOf(ReadFile(std::string(HOTCODE_MODULE_DIR) + "/" + module + "_" + std::to_string(build) + ".so"));
}

// How a file is stored in a hot-code folder: scrambled under the MD5 name
// (shifted) or plain under its own name.
inline std::string StoredName(const std::string& entry, bool shifted) {
  return shifted ? hybrid::CFileMiddle::getMD5Str(entry) + ".proto" : entry;
}
// Takes its argument by value: the shift works in place, and the caller's plain bytes have to stay
// usable.
inline CodeBytes Scrambled(CodeBytes bytes) {
  hybrid::CFileMiddle::Code_ShiftByte(bytes, static_cast<int>(bytes.size()));
  return bytes;
}

class HotCodeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Also done before the test, so state left by an earlier test in the same process cannot leak
    // in.
    ResetAll();
    host::AppSettings settings;
    settings.dataPath = dir_ / "data";
    settings.streamingAssetsPath = dir_ / "packaged";
    settings.persistentDataPath = dir_ / "persistent";
    settings.temporaryCachePath = dir_ / "cache";
    settings.developmentBuild = true;
    for (const char* d : {"data", "packaged", "persistent", "cache"}) fs::create_directories(dir_.path() / d);
    host::Application::Configure(settings);
    hybrid::LogSettings::SetLogRoot(dir_.path().generic_string() + "/cache/");
    // A static switch, so TearDown has to set it back to true for the tests that follow.
    hybrid::XTFile::s_bIsThread = false;
    engine_ = std::make_unique<host::Engine>(clock_);
    manager_ = host::GameObject::Create("ABUpdateManager")->AddComponent<hybrid::ABUpdateManager>();
  }
  void TearDown() override {
    // The engine goes first, while the paths and settings are still in place for whatever its
    // shutdown runs.
    engine_.reset();
    hybrid::XTFile::s_bIsThread = true;
    hybrid::LogSettings::SetLogRoot(std::nullopt);
    ResetAll();
  }
  static void ResetAll() {
    host::CodeRuntime::ResetForTests();
    hybrid::DeploymentSettings::ResetForTests();
    host::Application::ResetForTests();
    hybrid::AppPath::ResetForTests();
    hybrid::CResPath::ResetForTests();
    hybrid::XTAppPath::ResetForTests();
  }

  // The settings' "hotCode" object with this key (and any extra members).
  void Settings(const std::vector<std::string>& metadata, const std::vector<std::string>& modules,
                bool allowUnsigned = false) {
    nlohmann::json hot = {{"metadata", metadata}, {"modules", modules}, {"publicKey", key_.PublicHex()}};
    // The member is written only when asked for, so the other tests run with it absent rather than
    // false.
    if (allowUnsigned) hot["allowUnsigned"] = true;
    std::string error;
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
    // on.
    ASSERT_TRUE(hybrid::DeploymentSettings::Load({{"deployment", {{"hotCode", hot}}}}, &error)) << error;
  }

  std::string LocalFolder() const { return hybrid::CResPath::GetLocal_ABHybrid(); }
  std::string PackagedFolder() const { return hybrid::CResPath::GetStream_ABHybrid(); }

  // Stores a code file in a folder as the publishing does: scrambled under
  // its MD5 name when shifted, with "<stored name>.sig" unless unsigned.
  void Store(const std::string& folder, const std::string& entry, const CodeBytes& plain, bool shifted,
             bool sign = true, const SigningKey* by = nullptr) {
    const CodeBytes stored = shifted ? Scrambled(plain) : plain;
    // Joined without a separator, so the folder has to end with a slash.
    const std::string path = folder + StoredName(entry, shifted);
    WriteFile(path, TextOf(stored));
    // Signs the stored form, not the plain one. Passing another key as by gives a well-formed
    // signature that the settings' key does not accept.
    if (sign) WriteFile(path + ".sig", TextOf((by ? *by : key_).Sign(stored)));
  }
  static CodeBytes Metadata(const std::string& module) { return host::CodeRuntime::MakeMetadataImage(module); }

  void Frame() {
    engine_->Step();
    // Waits briefly for web activity, so FramesUntil does not spin at full speed while a request
    // is under way.
    host::WebRequestPump::Of(*engine_).WaitForActivity(0.001);
  }
  // Tests the condition before the first frame, so a sequence that is already complete costs none.
  // The limit is real time: the engine's manual clock says nothing about how long file and web
  // work takes.
  bool FramesUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Frame();
    }
    return true;
  }

  TempDir dir_;
  SigningKey key_;
  // Declared before engine_, which is built on it, so it is also destroyed after it.
  host::ManualClock clock_{1.0 / 30.0};
  std::unique_ptr<host::Engine> engine_;
  hybrid::ABUpdateManager* manager_ = nullptr;
};

}  // namespace hotcode_test
