/*
 * Checks a value that is loaded from the PlayerPrefs store as text on first use, then cached, and
 * written back and flushed when it changes. The fixture opens a preference file in a temporary
 * folder and can reopen it, which separates what reached the disk from what was only in memory.
 * Set replaces the steps of conversion and storage with functions of the caller. Failures while
 * reading fall back to the default, whereas failures while writing reach the caller.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/platform/log.h"
#include "host/platform/prefs.h"
#include "hybrid/foundation/containers/player_prefs_data.h"

namespace {
enum class Quality { Low, High };
}  // namespace

namespace hybrid {
// A specialisation has to be declared in the namespace of its template, which is why the unnamed
// namespace is closed and opened again around it. It must also come before the first use with
// Quality.
template <>
struct EnumNames<Quality> {
  static constexpr EnumEntry<Quality> entries[] = {{Quality::Low, "Low"}, {Quality::High, "High"}};
};
}  // namespace hybrid

namespace {

using hybrid::PlayerPrefsData;
using host::PlayerPrefs;
namespace fs = std::filesystem;

// Each case gets its own preference file in its own temporary folder.
class PlayerPrefsDataTest : public ::testing::Test {
 protected:
  // PlayerPrefs is shared static state, so it is reset before the new file is opened; otherwise
  // values of an earlier test could leak into this one.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite name, test name and process id together keep test programs that run at the same time
    // out of each other's folders.
    dir_ = fs::temp_directory_path() /
           ("hybrid_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(::getpid()));
    // A run that was killed may have left a folder with the same name, and its old preferences
    // would be loaded.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "prefs.json").string();
    PlayerPrefs::ResetForTests();
    ASSERT_TRUE(PlayerPrefs::Open(file_));
  }
  void TearDown() override {
    PlayerPrefs::ResetForTests();
    // The overload with an error code does not throw for file system errors, so a folder that
    // cannot be deleted does not fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // What the next start of the game reads.
  void Restart() {
    // Nothing is saved here, so a test finds only what was flushed before.
    PlayerPrefs::ResetForTests();
    ASSERT_TRUE(PlayerPrefs::Open(file_));
  }

  fs::path dir_;
  std::string file_;
};

TEST_F(PlayerPrefsDataTest, UnreadableStoredTextGivesDefaultAndKeepsTheStore) {
  PlayerPrefs::SetString("level", "not a number");
  ASSERT_TRUE(PlayerPrefs::Save());
  PlayerPrefsData<int> level("level", 3);
  // Falling back to 3 must not write 3 over the text. The store stays free of pending changes, and
  // the text is still there after reopening.
  EXPECT_EQ(level.data(), 3);
  EXPECT_EQ(PlayerPrefs::GetString("level"), "not a number");
  EXPECT_FALSE(PlayerPrefs::isDirty());
  Restart();
  EXPECT_EQ(PlayerPrefs::GetString("level"), "not a number");
}

TEST_F(PlayerPrefsDataTest, LoadsOnceThenAnswersTheCache) {
  PlayerPrefs::SetString("volume", "0.75");
  PlayerPrefsData<float> volume("volume", 1.0f);
  EXPECT_EQ(volume.data(), 0.75f);
  // Changes the store behind the object's back; 0.75 is still returned because only the first read
  // goes to the store.
  PlayerPrefs::SetString("volume", "0.5");
  EXPECT_EQ(volume.data(), 0.75f);

  PlayerPrefsData<int> missing("missing", [] { return 11; });
  EXPECT_EQ(missing.data(), 11);  // empty text: default
}

TEST_F(PlayerPrefsDataTest, WriteStoresTheTextAndFlushes) {
  struct Case {
    const char* key;
    std::string expected;
  };
  PlayerPrefsData<int> n("n", 0);
  n.SetData(42);
  PlayerPrefsData<bool> flag("flag", true);
  EXPECT_TRUE(flag.data());
  flag.SetData(false);
  PlayerPrefsData<float> f("f", 0.0f);
  f.SetData(0.1f);
  PlayerPrefsData<std::string> s("s", "dflt");
  EXPECT_EQ(s.data(), "dflt");
  s.SetData("hello");
  // No test code called Save, so each SetData must have flushed its own change.
  EXPECT_FALSE(PlayerPrefs::isDirty());

  Restart();
  for (const Case& c : {Case{"n", "42"}, Case{"flag", "False"}, Case{"f", "0.1"}, Case{"s", "hello"}})
    EXPECT_EQ(PlayerPrefs::GetString(c.key), c.expected) << c.key;
  // The default of 9 differs from the stored 0.1, so a load that failed could not pass unnoticed;
  // the bool below uses true against a stored false in the same way.
  PlayerPrefsData<float> again("f", 9.0f);
  EXPECT_EQ(again.data(), 0.1f);
  PlayerPrefsData<bool> flagAgain("flag", true);
  EXPECT_FALSE(flagAgain.data());
}

TEST_F(PlayerPrefsDataTest, NamedEnumerationsStoreTheirNames) {
  PlayerPrefsData<Quality> q("quality", Quality::Low);
  q.SetData(Quality::High);
  EXPECT_EQ(PlayerPrefs::GetString("quality"), "High");
  Restart();
  PlayerPrefsData<Quality> again("quality", Quality::Low);
  EXPECT_EQ(again.data(), Quality::High);
}

TEST_F(PlayerPrefsDataTest, EqualValueIsNotWrittenAgain) {
  PlayerPrefsData<int> n("n", 5);
  // This read caches the default 5. Setting 5 again is then no change, and the key is not even
  // created; 6 differs and is written.
  EXPECT_EQ(n.data(), 5);
  n.SetData(5);  // known and equal
  EXPECT_FALSE(PlayerPrefs::HasKey("n"));
  n.SetData(6);
  EXPECT_EQ(PlayerPrefs::GetString("n"), "6");
}

struct Profile {
  std::string name = "new";
};

TEST_F(PlayerPrefsDataTest, CustomFunctionsReplaceConversionAndStorage) {
  std::string stored = "NAME:ann";
  std::string saved;
  auto deserialize = [](const std::string& text) {
    if (text.rfind("NAME:", 0) != 0) throw std::runtime_error("bad profile");
    auto p = std::make_shared<Profile>();
    p->name = text.substr(5);
    return p;
  };
  // With true the default is a newly made object, with false it is a null pointer, as the last two
  // objects of this test show.
  PlayerPrefsData<std::shared_ptr<Profile>> profile("profile", true);
  // The order is serialise, deserialise, read text, write text. The last two capture local strings
  // by reference, so those strings must outlive their use through profile.
  profile.Set([](const std::shared_ptr<Profile>& p) { return "NAME:" + p->name; }, deserialize,
              [&](const std::string& key) { return key == "profile" ? stored : std::string(); },
              [&](const std::string& text) { saved = text; });
  ASSERT_NE(profile.data(), nullptr);
  EXPECT_EQ(profile.data()->name, "ann");

  PlayerPrefs::SetInt("other", 1);  // pending change: flushed by the write below
  auto bob = std::make_shared<Profile>();
  bob->name = "bob";
  profile.SetData(bob);
  EXPECT_EQ(saved, "NAME:bob");
  // The custom write function takes the place of the store, so no such key appears there, yet the
  // flush still covers the unrelated change made above.
  EXPECT_FALSE(PlayerPrefs::HasKey("profile"));
  EXPECT_FALSE(PlayerPrefs::isDirty());

  stored = "garbage";  // the deserialise function throws: default, a new object
  PlayerPrefsData<std::shared_ptr<Profile>> broken("profile", true);
  broken.Set(nullptr, deserialize, [&](const std::string&) { return stored; }, nullptr);
  ASSERT_NE(broken.data(), nullptr);
  EXPECT_EQ(broken.data()->name, "new");
  PlayerPrefsData<std::shared_ptr<Profile>> nullDefault("nothing", false);
  EXPECT_EQ(nullDefault.data(), nullptr);
}

TEST_F(PlayerPrefsDataTest, WriteErrorIsRaisedAfterTheFlush) {
  PlayerPrefsData<int> n("n", 0);
  // Null arguments keep the built-in steps: 4 is still turned into text, and only the writing is
  // replaced.
  n.Set(nullptr, nullptr, nullptr, [](const std::string&) { throw std::runtime_error("disk full"); });
  PlayerPrefs::SetInt("pending", 1);
  // The error is held back until the cache is updated and the store flushed. Afterwards the object
  // answers 4 although that value was never stored, while the unrelated change survives the
  // restart.
  EXPECT_THROW(n.SetData(4), std::runtime_error);
  EXPECT_FALSE(PlayerPrefs::isDirty());  // flushed anyway
  EXPECT_EQ(n.data(), 4);                // the value is cached
  Restart();
  EXPECT_EQ(PlayerPrefs::GetInt("pending"), 1);
}

TEST_F(PlayerPrefsDataTest, NullValueIsStoredAsEmptyText) {
  PlayerPrefsData<std::shared_ptr<Profile>> p("p", true);
  p.Set([](const std::shared_ptr<Profile>& v) { return v ? v->name : std::string(); }, nullptr, nullptr, nullptr);
  p.SetData(nullptr);
  // A stored null differs from a value never written: the key exists and holds empty text.
  EXPECT_TRUE(PlayerPrefs::HasKey("p"));
  EXPECT_EQ(PlayerPrefs::GetString("p"), "");
  PlayerPrefsData<std::shared_ptr<Profile>> plain("q", false);
  // A class without a text needs a serialise function; nothing is stored.
  EXPECT_THROW(plain.SetData(std::make_shared<Profile>()), std::invalid_argument);
  EXPECT_FALSE(PlayerPrefs::HasKey("q"));
}

}  // namespace
