// A temporary local resource tree with bundles built by
// `hybrid-bundle build --layout res`, an engine on the manual clock and the
// loader's components on one object, for the tests of hybrid/bundles.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets/asset.h"
#include "host/assets/asset_bundle.h"
#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/time/clock.h"
#include "hybrid/bundles/ab_create_object.h"
#include "hybrid/bundles/ab_load_mgr.h"
#include "hybrid/bundles/ab_load_resource.h"
#include "hybrid/bundles/ab_load_task.h"
#include "hybrid/bundles/ab_tools.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/string_hash.h"
#include "tests/host/platform_test_support.h"

namespace ab_test_support {

namespace fs = std::filesystem;

// Holds text assets of other bundles, so a prefab that uses it depends on
// them.
class ABTextHolder : public host::Component {
  HOST_COMPONENT(ABTextHolder, host::Component)
 public:
  std::shared_ptr<host::TextAsset> m_a, m_b, m_c;
  void Fields(host::FieldVisitor& f) override {
    f("m_a", m_a);
    f("m_b", m_b);
    f("m_c", m_c);
  }
};

// A prefab document of one object holding up to three text references.
inline std::string HolderPrefab(const std::string& name, const std::vector<std::string>& refs) {
  nlohmann::json fields = nlohmann::json::object();
  const char* keys[] = {"m_a", "m_b", "m_c"};
  for (size_t i = 0; i < refs.size() && i < 3; ++i) fields[keys[i]] = {{"asset", refs[i]}};
  nlohmann::json component = {{"id", 2}, {"type", "ABTextHolder"}, {"fields", fields}};
  nlohmann::json object = {{"id", 1}, {"name", name}, {"components", nlohmann::json::array({component})}};
  nlohmann::json doc = {{"objects", nlohmann::json::array({object})}};
  return doc.dump();
}

class ABResFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Debug::SetConsoleEnabled(false);
    token_ = host::Debug::AddHandler([this](const std::string& m, const std::string&, host::LogType t) {
      if (t == host::LogType::Error || t == host::LogType::Exception) errors_.push_back(m);
    });
    hybrid::TCFC::m_dgOnLog = [this](const std::string& s) { logged_.push_back(s); };
    host::AppSettings s;
    s.dataPath = dir_ / "data";
    s.streamingAssetsPath = dir_ / "packaged";
    s.persistentDataPath = dir_ / "persistent";
    s.temporaryCachePath = dir_ / "cache";
    host::Application::Configure(s);
    hybrid::CResPath::ResetForTests();
    hybrid::ABTools::IsHash = false;
    hybrid::ABLoadTask::_Manifest = nullptr;
  }
  void TearDown() override {
    holder_.reset();
    engine_.reset();
    hybrid::ABLoadTask::_Manifest = nullptr;
    hybrid::ABTools::IsHash = false;
    hybrid::TCFC::m_dgOnLog = nullptr;
    hybrid::CResPath::ResetForTests();
    host::Application::ResetForTests();
    host::Debug::RemoveHandler(token_);
    host::Debug::SetConsoleEnabled(true);
  }

  // Writes the source files and builds them into the local resource tree;
  // `spec` maps bundle names to asset path patterns.
  void Build(const std::map<std::string, std::string>& files, const nlohmann::json& spec, bool hash = false) {
    const std::string src = dir_ / "src";
    fs::remove_all(src);
    for (const auto& [path, text] : files) host::testing_support::WriteFile(src + "/" + path, text);
    host::testing_support::WriteFile(dir_ / "spec.json", nlohmann::json{{"bundles", spec}}.dump());
    const std::string err = dir_ / "tool.err";
    const std::string cmd = std::string(HYBRID_BINARY_DIR) + "/hybrid-bundle build --layout res --src '" + src +
                            "' --out '" + hybrid::CResPath::GetLocalPath("") + "' --spec '" + (dir_ / "spec.json") +
                            "'" + (hash ? " --hash" : "") + " >/dev/null 2>'" + err + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << host::testing_support::ReadFile(err);
  }

  static std::string Local(const std::string& name) { return hybrid::ABLoadTask::GetBundleLocalPath(name); }

  hybrid::ABLoadResource* MakeCache() {
    holder_ = host::GameObject::Create("AppCore");
    return holder_->AddComponent<hybrid::ABLoadResource>();
  }
  void Step(int frames = 1) { engine_->StepFrames(frames); }
  // Frames without game time passing until `done` holds: file loads read
  // on a worker thread, and the delays under test must not move meanwhile.
  template <class F>
  bool StepUntil(F done) {
    const double delta = clock_.FrameDelta();
    clock_.SetFrameDelta(0);
    for (int i = 0; i < 100000 && !done(); ++i) {
      engine_->Step();
      std::this_thread::yield();
    }
    clock_.SetFrameDelta(delta);
    return done();
  }
  static bool Loaded(const std::string& bundleName) {
    for (const auto& b : host::AssetBundle::GetAllLoadedAssetBundles())
      if (b->bundleName() == bundleName) return true;
    return false;
  }
  bool Errored(const std::string& text) const {
    for (const auto& e : errors_)
      if (e.find(text) != std::string::npos) return true;
    return false;
  }
  bool LoggedLine(const std::string& text) const {
    for (const auto& l : logged_)
      if (l == text) return true;
    return false;
  }

  host::testing_support::TempDir dir_;
  host::ManualClock clock_{0.1};
  std::unique_ptr<host::Engine> engine_ = std::make_unique<host::Engine>(clock_);
  std::shared_ptr<host::GameObject> holder_;
  std::vector<std::string> errors_;
  std::vector<std::string> logged_;
  int token_ = 0;
};

}  // namespace ab_test_support
