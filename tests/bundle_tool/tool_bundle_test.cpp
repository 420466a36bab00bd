// The hybrid-bundle program, run as a separate process on source folders:
// byte-identical rebuilds, list round-trips, the filler block, grouping and
// dependencies, the version index, and bundles the host opens.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets/asset.h"
#include "host/assets/asset_bundle.h"
#include "host/assets/bundle_assets.h"
#include "host/assets/bundle_file.h"
#include "host/assets/image_codec.h"
#include "host/core/component.h"
#include "host/core/engine.h"
#include "host/core/fields.h"
#include "hybrid/managed_assets/config/local_version.h"
#include "hybrid/managed_assets/config/version_info.h"
#include "tests/host/program_run_support.h"

namespace bundle_tool_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using ToolRun = program_run_support::ProgramRun;

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte comparisons depend on.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Also used for binary content: the string's length decides what is written, so zero bytes in a
// PNG survive. The stream closes at the end of the statement, before a child process reads the
// file.
void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A component type for this test process, named by the prefab source under its class name. It
// gives the tests a field through which they can see whether an asset reference across bundles was
// resolved.
class ToolBundleHolder : public host::Component {
  HOST_COMPONENT(ToolBundleHolder, host::Component)
 public:
  std::shared_ptr<host::Texture2D> m_tex;
  // The field name has to match the key "m_tex" in the prefab source written by PutSources().
  void Fields(host::FieldVisitor& f) override { f("m_tex", m_tex); }
};

// Gives each test an empty folder of its own. Tests write sources with PutSources(), run the
// builder through Tool(), and examine the output through its JSON reports, its raw bytes or the
// host's own bundle loader.
class ToolBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(std::string(HYBRID_BINARY_DIR) + "/hybrid-bundle")) << "build hybrid-bundle first";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("hybrid_bundle_tool_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    // Leftovers of an earlier run with the same process id would otherwise count as build output.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  ToolRun Tool(const std::string& args) {
    return program_run_support::RunProgram(std::string(HYBRID_BINARY_DIR) + "/hybrid-bundle " + args,
                                           dir_ / "stderr.txt");
  }

  // Relative to the test's folder and in single quotes, so that it stays one argument of the
  // command line.
  std::string Path(const std::string& rel) const { return "'" + (dir_ / rel).string() + "'"; }

  // A small game: shared textures and a shader, UI prefabs and materials
  // that use them, an atlas, a scene and a data asset.
  void PutSources(const std::string& root = "src") {
    const fs::path s = dir_ / root;
    // 4 x 4 pixels with 4 bytes each, 64 bytes in all, every one of them 200.
    std::vector<uint8_t> rgba(4 * 4 * 4, 200);
    auto png = host::EncodePNG(4, 4, rgba);
    WriteText(s / "Common/Logo.png", std::string(png.begin(), png.end()));
    WriteText(s / "Common/Glow.shader.json", R"({"name": "Custom/Glow", "renderQueue": 3000, "properties": {"_Color": [1,1,1,1]}})");
    WriteText(s / "Common/Logo.png.meta", "ignored");
    // This reference from UI to Common is one of those that make ui.ab depend on common.ab in the
    // default grouping.
    WriteText(s / "UI/Main.prefab.json", R"({"objects": [{"id": 1, "name": "Main", "components": [
        {"id": 2, "type": "ToolBundleHolder", "fields": {"m_tex": {"asset": "Common/Logo.png"}}}]}]})");
    // The shader is referred to by the name declared inside Glow.shader.json, not by the path of
    // that file.
    WriteText(s / "UI/Red.mat.json", R"({"shader": "Custom/Glow", "vectors": {"_Color": [1, 0, 0, 1]}})");
    // Sprite "b" has no rect, so both forms of a sprite entry go through the build; later checks
    // expect two sub-assets.
    WriteText(s / "UI/Icons.spriteatlas.json",
              R"({"texture": "Common/Logo.png", "sprites": [{"name": "a", "rect": [0, 0, 2, 2]}, {"name": "b"}]})");
    WriteText(s / "UI/Texts/Hello.txt", "hello");
    WriteText(s / "Scenes/Level1.scene.json", R"({"objects": [{"id": 1, "name": "Ground"}]})");
    WriteText(s / "Data/Config.asset.json", R"({"speed": 3})");
  }

  // Sorted by file name, so two folders compare equal whatever order the file system lists them
  // in. It does not go down into subfolders, which suits the default grouping, where the bundles
  // lie side by side.
  std::map<std::string, std::string> Files(const std::string& out) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir_ / out)) files[e.path().filename().string()] = ReadText(e.path());
    return files;
  }

  fs::path dir_;
};

TEST_F(ToolBundle, ARebuildOfUnchangedSourcesIsByteIdentical) {
  PutSources();
  auto first = Tool("build --src " + Path("src") + " --out " + Path("out1"));
  ASSERT_EQ(first.code, 0) << first.err;
  // The same sources elsewhere, built again into another folder and over
  // the first one.
  PutSources("copy");
  // Another source folder and another output folder: equal bytes show that neither location finds
  // its way into the bundles or the report.
  auto second = Tool("build --src " + Path("copy") + " --out " + Path("out2"));
  ASSERT_EQ(second.code, 0) << second.err;
  // Building over existing output must give the same files as building into a new folder.
  auto again = Tool("build --src " + Path("src") + " --out " + Path("out1"));
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(first.out, again.out);
  auto a = Files("out1"), b = Files("out2");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), 6u);  // common, data, scenes, ui, the manifest and the index; nothing left behind
  for (const auto& [name, bytes] : a) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

  // A changed source changes its bundle's hash, and only that one.
  WriteText(dir_ / "copy/UI/Texts/Hello.txt", "hello again");
  auto changed = Tool("build --src " + Path("copy") + " --out " + Path("out2"));
  ASSERT_EQ(changed.code, 0) << changed.err;
  // The two reports are walked by index below, which works because the same set of sources gives
  // the same bundles in the same order.
  auto before = json::parse(first.out)["bundles"], after = json::parse(changed.out)["bundles"];
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i]["name"].get<std::string>());
    // One comparison checks both directions: for ui.ab the hashes must differ, so both sides are
    // false, and for the other bundles they must be equal, so both sides are true.
    EXPECT_EQ(before[i]["hash"] == after[i]["hash"], before[i]["name"] != "ui.ab");
  }
}

TEST_F(ToolBundle, ListRoundTripsWhatBuildWrote) {
  PutSources();
  auto built = Tool("build --src " + Path("src") + " --out " + Path("out"));
  ASSERT_EQ(built.code, 0) << built.err;
  auto result = json::parse(built.out);
  // The order is part of the check: the bundles by name, then the manifest, then the version
  // index.
  EXPECT_EQ(result["written"], json::parse(R"(["common.ab", "data.ab", "scenes.ab", "ui.ab", "AssetBundleManifest",
                                              "versioninfo.ab"])"));
  for (const auto& b : result["bundles"]) {
    const std::string name = b["name"];
    SCOPED_TRACE(name);
    // No offset is passed, yet the report must say 30: the tool finds the end of the filler by
    // itself.
    auto listed = Tool("list " + Path("out/" + name));
    ASSERT_EQ(listed.code, 0) << listed.err;
    auto l = json::parse(listed.out);
    EXPECT_EQ(l["name"], name);
    EXPECT_EQ(l["offset"], 30);
    // The listing keeps scenes apart from other entries, while the build report has one list of
    // assets. Both parts are gathered and sorted before they are compared with it.
    std::vector<std::string> names;
    for (const auto& e : l["entries"]) names.push_back(e["name"]);
    for (const auto& s : l["scenes"]) names.push_back(s);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(json(names), b["assets"]);
  }
  // Naming the offset outright must work as well as leaving it to be found.
  auto ui = json::parse(Tool("list " + Path("out/ui.ab") + " --offset 30").out);
  ASSERT_EQ(ui["entries"][0]["name"], "UI/Icons.spriteatlas.json");
  EXPECT_EQ(ui["entries"][0]["subAssets"].size(), 2u);
  EXPECT_EQ(json::parse(Tool("list " + Path("out/scenes.ab")).out)["scenes"], json::parse(R"(["Scenes/Level1.scene"])"));

  auto manifest = Tool("list " + Path("out/AssetBundleManifest"));
  ASSERT_EQ(manifest.code, 0) << manifest.err;
  auto m = json::parse(manifest.out);
  EXPECT_EQ(m["mainAsset"], "AssetBundleManifest");
  // The manifest has to repeat the hashes and dependencies that the builder reported for the same
  // bundles.
  for (const auto& b : result["bundles"]) {
    const std::string name = b["name"];
    EXPECT_EQ(m["manifest"][name]["hash"], b["hash"]);
    EXPECT_EQ(m["manifest"][name]["dependencies"], b["dependencies"]);
  }
  EXPECT_EQ(m["manifest"]["ui.ab"]["dependencies"], json::parse(R"(["common.ab"])"));
}

TEST_F(ToolBundle, TheFillerComesFromTheSettingsWithABuiltInDefault) {
  PutSources();
  ASSERT_EQ(Tool("build --src " + Path("src") + " --out " + Path("default")).code, 0);
  // The built-in text is exactly 30 characters long, the same length as a filler from the
  // settings.
  EXPECT_EQ(ReadText(dir_ / "default/ui.ab").substr(0, 30), "HybridStartupLayer-MAB-Filler1");
  EXPECT_EQ(ReadText(dir_ / "default/AssetBundleManifest").substr(0, 30), "HybridStartupLayer-MAB-Filler1");

  std::string hex;
  // Writes the bytes 0 to 29 as 60 hex digits: "00" to "0f" for the first sixteen, then "10" to
  // "1d". For i = 17 the second branch gives "1" followed by digit 1, "11".
  for (int i = 0; i < 30; ++i) hex += i < 16 ? "0" + std::string(1, "0123456789abcdef"[i]) : "1" + std::string(1, "0123456789abcdef"[i - 16]);
  WriteText(dir_ / "settings.json", R"({"deployment": {"bundleFiller": ")" + hex + R"("}})");
  auto r = Tool("build --src " + Path("src") + " --out " + Path("set") + " --settings " + Path("settings.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string head = ReadText(dir_ / "set/versioninfo.ab").substr(0, 30);
  // Each byte equals its position, so a shifted, reversed or cut-off filler would show at once.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(static_cast<uint8_t>(head[i]), i);
  // Only the filler differs.
  EXPECT_EQ(ReadText(dir_ / "set/ui.ab").substr(30), ReadText(dir_ / "default/ui.ab").substr(30));

  ASSERT_EQ(Tool("build --src " + Path("src") + " --out " + Path("remote") + " --no-filler").code, 0);
  // Leaving the filler out changes nothing else: the file is the default one without its first 30
  // bytes, and list then reports offset 0.
  EXPECT_EQ(ReadText(dir_ / "remote/ui.ab"), ReadText(dir_ / "default/ui.ab").substr(30));
  EXPECT_EQ(json::parse(Tool("list " + Path("remote/ui.ab")).out)["offset"], 0);

  // Four hex digits make 2 bytes, not 30. The run must name the setting and stop before it creates
  // the output folder.
  WriteText(dir_ / "bad.json", R"({"deployment": {"bundleFiller": "0102"}})");
  auto bad = Tool("build --src " + Path("src") + " --out " + Path("bad") + " --settings " + Path("bad.json"));
  EXPECT_EQ(bad.code, 4);
  EXPECT_NE(bad.err.find("bundleFiller"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir_ / "bad"));
}

TEST_F(ToolBundle, TheBuildDescriptionGroupsAssetsAndTheIndexRedirectsThem) {
  PutSources();
  // Hello.txt is claimed twice, through the folder UI/Texts and by its full path, to show that one
  // file may go into several bundles. "shared/base.ab" puts a bundle into a subfolder.
  WriteText(dir_ / "bundles.json", R"({"version": "2.3.4", "info": "nightly", "bundles": {
      "shared/base.ab": ["Common/**"],
      "ui.ab": ["UI/*.json", "UI/Texts"],
      "extra.ab": ["UI/Texts/Hello.txt", "Data/Config.asset.json"],
      "levels.ab": ["Scenes/*.scene.json"]}})");
  auto r = Tool("build --src " + Path("src") + " --out " + Path("out") + " --spec " + Path("bundles.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  auto bundles = json::parse(r.out)["bundles"];
  // Looked up by name, so these checks do not depend on the order of the report.
  std::map<std::string, json> by;
  for (const auto& b : bundles) by[b["name"]] = b;
  EXPECT_EQ(by["ui.ab"]["assets"], json::parse(R"(["UI/Icons.spriteatlas.json", "UI/Main.prefab.json",
                                                   "UI/Red.mat.json", "UI/Texts/Hello.txt"])"));
  EXPECT_EQ(by["ui.ab"]["dependencies"], json::parse(R"(["shared/base.ab"])"));
  // A text and a plain data asset refer to nothing else; an empty list is expected, not a missing
  // one.
  EXPECT_EQ(by["extra.ab"]["dependencies"], json::array());
  EXPECT_TRUE(fs::exists(dir_ / "out/shared/base.ab"));

  // The version index: lower-case nodes, file records with every bundle
  // that holds the file.
  auto index = ReadText(dir_ / "out/versioninfo.ab").substr(30);
  // The filler was cut off above, so the layout is read from the true start of the bundle, and the
  // entry offsets used below count from there too.
  auto layout = host::bundle_file::ReadLayout(std::vector<uint8_t>(index.begin(), index.end()));
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->entries.size(), 1u);
  EXPECT_EQ(layout->entries[0].name, "VersionInfo");
  EXPECT_EQ(layout->entries[0].type, "Prefab");
  auto doc = json::parse(index.substr(layout->entries[0].offset, layout->entries[0].size));
  std::map<std::string, json> nodes;
  std::map<int, std::string> pathOf;
  // Rebuilds each node's path from the parent ids. The root has the empty path, so its child "ui"
  // becomes "/ui" and the next level "/ui/texts". at() throws for an unknown id, so parents have
  // to come before their children in the document.
  for (const auto& o : doc["objects"]) {
    const std::string name = o["name"].get<std::string>();
    std::string path = o.contains("parent") ? pathOf.at(o["parent"].get<int>()) + "/" + name : std::string();
    pathOf[o["id"].get<int>()] = path;
    nodes[path] = o;
  }
  EXPECT_EQ(nodes[""]["name"], "VersionInfo");
  EXPECT_EQ(nodes[""]["components"][0]["type"], "VersionInfo");
  EXPECT_EQ(nodes[""]["components"][0]["fields"], json::parse(R"({"bundleVerison": "2.3.4", "info": "nightly"})"));
  ASSERT_TRUE(nodes.count("/ui/texts"));
  auto files = nodes["/ui/texts"]["components"][0]["fields"]["AssetFiles"];
  EXPECT_EQ(files["hello.txt"], json::parse(R"({"_name": "hello.txt", "FinalFullNames": ["extra.ab", "ui.ab"]})"));
  EXPECT_EQ(nodes["/common"]["components"][0]["fields"]["AssetFiles"]["logo.png"]["FinalFullNames"],
            json::parse(R"(["shared/base.ab"])"));
  // The scene is recorded as "level1.scene", without its ".json" ending, while the prefab keeps
  // its full file name.
  EXPECT_TRUE(nodes["/scenes"]["components"][0]["fields"]["AssetFiles"].contains("level1.scene"));
  EXPECT_TRUE(nodes["/ui"]["components"][0]["fields"]["AssetFiles"].contains("main.prefab.json"));
}

TEST_F(ToolBundle, TheHostOpensWhatTheBuilderWrote) {
  PutSources();
  ASSERT_EQ(Tool("build --src " + Path("src") + " --out " + Path("out")).code, 0);
  // The host runs inside the test process here; the engine takes a clock that the test controls.
  host::ManualClock clock;
  host::Engine engine(clock);
  // The last argument is the offset at which the bundle starts, just behind the 30-byte filler.
  auto manifestBundle = host::AssetBundle::LoadFromFile((dir_ / "out/AssetBundleManifest").string(), 0, 30);
  ASSERT_TRUE(manifestBundle);
  auto manifest = manifestBundle->LoadAsset<host::AssetBundleManifest>("AssetBundleManifest");
  ASSERT_TRUE(manifest);
  // Unload(false) closes the bundle but leaves the assets loaded from it alive; the manifest is
  // still read below.
  manifestBundle->Unload(false);
  // Holds the dependencies open while assets are loaded from ui.ab, so that its references into
  // common.ab can be resolved.
  std::vector<std::shared_ptr<host::AssetBundle>> opened;
  for (const auto& dep : manifest->GetAllDependencies("ui.ab"))
    opened.push_back(host::AssetBundle::LoadFromFile((dir_ / "out" / dep).string(), 0, 30));
  auto ui = host::AssetBundle::LoadFromFile((dir_ / "out/ui.ab").string(), 0, 30);
  ASSERT_TRUE(ui);
  auto go = ui->LoadAsset<host::Prefab>("Main")->Instantiate();
  // ui.ab has common.ab as its single dependency, so that is the bundle at index 0. The texture is
  // asked for by its full path, the prefab above by its short name.
  auto logo = opened.at(0)->LoadAsset<host::Texture2D>("Common/Logo.png");
  ASSERT_TRUE(logo);
  // Compares pointers: the prefab must hold the very texture object that the other bundle hands
  // out, not a second copy.
  EXPECT_EQ(go->GetComponent<ToolBundleHolder>()->m_tex, logo);
  auto red = ui->LoadAsset<host::Material>("Red");
  ASSERT_TRUE(red && red->shader());
  // Red.mat.json sets no render queue; the 3000 comes from the shader in the other bundle.
  EXPECT_EQ(red->renderQueue(), 3000);
  EXPECT_EQ(ui->LoadAssetWithSubAssets("Icons.spriteatlas.json", host::Sprite::StaticType()).size(), 2u);
  EXPECT_EQ(host::Cast<host::Sprite>(ui->LoadAsset<host::Sprite>("Icons.spriteatlas.json"))->texture(), logo);
}

TEST_F(ToolBundle, TheAssetSystemReadsTheVersionIndexTheBuilderWrote) {
  PutSources();
  // The patterns cover neither Scenes nor Data, and the build must still succeed.
  WriteText(dir_ / "bundles.json", R"({"version": "7.1.0", "bundles": {"ui.ab": ["UI/**"], "extra.ab": ["UI/Texts"],
                                       "common.ab": ["Common/**"]}})");
  auto r = Tool("build --src " + Path("src") + " --out " + Path("out") + " --spec " + Path("bundles.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  host::ManualClock clock;
  host::Engine engine(clock);
  auto bundle = host::AssetBundle::LoadFromFile((dir_ / "out/versioninfo.ab").string(), 0, 30);
  ASSERT_TRUE(bundle);
  // The builder's output goes straight into the runtime's own reader, so a change of the index
  // format on one side alone fails here.
  auto index = hybrid::ManagedAssets::LocalVersion::OnVersionInfoAssetBundle(bundle);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->bundleVerison, "7.1.0");
  auto* hello = index->SearchFile("UI/Texts/Hello.txt");
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->FinalFullNames, (std::vector<std::string>{"extra.ab", "ui.ab"}));
  // The letter case differs from the source path "Common/Logo.png" in both parts, yet the lookup
  // must find the file.
  auto* logo = index->SearchFile("common/LOGO.png");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->FinalFullNames, std::vector<std::string>{"common.ab"});
  EXPECT_TRUE(index->IsFolder("UI/Texts"));
  EXPECT_FALSE(index->IsFolder("UI/Nothing"));
}

TEST_F(ToolBundle, UsageErrorsAndInvalidInputAreReportedOnOneLine) {
  auto noSrc = Tool("build --out " + Path("out"));
  EXPECT_EQ(noSrc.code, 2);
  // Exactly one line break means that the whole error fits on one line.
  EXPECT_EQ(std::count(noSrc.err.begin(), noSrc.err.end(), '\n'), 1) << noSrc.err;
  EXPECT_EQ(Tool("frobnicate").code, 2);
  auto help = Tool("build --help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--no-filler"), std::string::npos);
  EXPECT_NE(help.out.find("Exit codes"), std::string::npos);
  EXPECT_NE(Tool("--version").out.find("hybrid-bundle "), std::string::npos);

  PutSources();
  // An unfinished JSON document. The error must name this file, and no output folder may be left
  // behind.
  WriteText(dir_ / "src/UI/Broken.prefab.json", "{");
  auto broken = Tool("build --src " + Path("src") + " --out " + Path("out"));
  EXPECT_EQ(broken.code, 4);
  EXPECT_NE(broken.err.find("UI/Broken.prefab.json"), std::string::npos) << broken.err;
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  // Removed so that the failures below can only come from the bundle names.
  fs::remove(dir_ / "src/UI/Broken.prefab.json");

  // In turn: a step out of the output folder, an absolute path, an empty path segment, the name
  // kept for the manifest, and a space.
  for (const char* name : {"../evil.ab", "/abs.ab", "a//b.ab", "AssetBundleManifest", "sp ace.ab"}) {
    SCOPED_TRACE(name);
    WriteText(dir_ / "bundles.json", json{{"bundles", {{name, {"UI/**"}}}}}.dump());
    auto r = Tool("build --src " + Path("src") + " --out " + Path("out") + " --spec " + Path("bundles.json"));
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("bundle name"), std::string::npos) << r.err;
  }
  // "../evil.ab" taken from the output folder would land here, so this shows that nothing was
  // written outside it.
  EXPECT_FALSE(fs::exists(dir_ / "evil.ab"));

  // Longer than 30 bytes, so there is still text to look at behind the place where a filler would
  // end.
  WriteText(dir_ / "junk.ab", "not a bundle at all, not even after thirty bytes");
  auto junk = Tool("list " + Path("junk.ab"));
  EXPECT_EQ(junk.code, 4);
  EXPECT_NE(junk.err.find("not a bundle"), std::string::npos);
  // A file that does not exist gives 3, apart from the 4 for a file that exists but is not a
  // bundle.
  EXPECT_EQ(Tool("list " + Path("missing.ab")).code, 3);
}

}  // namespace
}  // namespace bundle_tool_test
