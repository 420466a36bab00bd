/*
 * Exercises the key-value store PlayerPrefs, from typed access in memory to the JSON file behind
 * it. Open only chooses a file; the first access loads it, and Save or Close writes a temporary
 * file that then replaces the real one. Tests tell a proper Close, which saves, from a simulated
 * restart, which drops whatever was not saved. Log captures confirm that bad input is reported as
 * a warning and a failed save as an error. The last test works on the text format directly,
 * without the store.
 */
#include "host/platform/prefs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/platform/prefs_file.h"
#include "tests/host/platform_test_support.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing_support::LogCapture;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The store and Application are both process-wide, and the default file path comes from
// Application, so each test resets the two together.
class PlayerPrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application::ResetForTests();
    PlayerPrefs::ResetForTests();
    // Only the path is set; the file does not exist until a test writes or saves it.
    file = dir / "prefs.json";
  }
  void TearDown() override {
    PlayerPrefs::ResetForTests();
    Application::ResetForTests();
  }
  // What a new process would see: the in-memory store is gone, the file stays.
  void Restart() {
    // The reset discards pending changes instead of saving them, which is what makes this stand
    // for a dead process and not for a Close.
    PlayerPrefs::ResetForTests();
    // A failed ASSERT in a helper leaves only the helper; the calling test carries on.
    ASSERT_TRUE(PlayerPrefs::Open(file));
  }

  TempDir dir;
  std::string file;
};

TEST_F(PlayerPrefsTest, TypedValuesDefaultsAndKeys) {
  ASSERT_TRUE(PlayerPrefs::Open(file));
  EXPECT_EQ(PlayerPrefs::GetInt("missing"), 0);
  EXPECT_EQ(PlayerPrefs::GetInt("missing", 7), 7);
  EXPECT_EQ(PlayerPrefs::GetFloat("missing", 1.5f), 1.5f);
  EXPECT_EQ(PlayerPrefs::GetString("missing"), "");
  EXPECT_EQ(PlayerPrefs::GetString("missing", "dflt"), "dflt");
  // Asking for a missing key must not store the default, or reading alone would make the store
  // dirty.
  EXPECT_FALSE(PlayerPrefs::isDirty());

  PlayerPrefs::SetInt("n", 5);
  PlayerPrefs::SetFloat("f", 0.25f);
  PlayerPrefs::SetString("s", "text");
  EXPECT_TRUE(PlayerPrefs::isDirty());
  EXPECT_EQ(PlayerPrefs::GetInt("n"), 5);
  // Exact comparison works because 0.25 and 1.5 have exact binary representations.
  EXPECT_EQ(PlayerPrefs::GetFloat("f"), 0.25f);
  EXPECT_EQ(PlayerPrefs::GetString("s"), "text");

  // A key holds one value of one type; other getters answer their default.
  EXPECT_EQ(PlayerPrefs::GetFloat("n", -1.0f), -1.0f);
  EXPECT_EQ(PlayerPrefs::GetString("n", "x"), "x");
  EXPECT_EQ(PlayerPrefs::GetInt("s", -1), -1);
  // Setting a key under another type replaces the old value altogether, so the int 5 is not kept
  // beside the text.
  PlayerPrefs::SetString("n", "now text");
  EXPECT_EQ(PlayerPrefs::GetInt("n", -1), -1);
  EXPECT_EQ(PlayerPrefs::GetString("n"), "now text");

  EXPECT_TRUE(PlayerPrefs::HasKey("f"));
  PlayerPrefs::DeleteKey("f");
  EXPECT_FALSE(PlayerPrefs::HasKey("f"));
  // Deleting a key that does not exist is allowed and does nothing.
  PlayerPrefs::DeleteKey("never there");
  PlayerPrefs::DeleteAll();
  EXPECT_FALSE(PlayerPrefs::HasKey("n"));
  EXPECT_FALSE(PlayerPrefs::HasKey("s"));
}

TEST_F(PlayerPrefsTest, ValuesSurviveARestartExactly) {
  ASSERT_TRUE(PlayerPrefs::Open(file));
  PlayerPrefs::SetInt("min", std::numeric_limits<int>::min());
  PlayerPrefs::SetInt("max", std::numeric_limits<int>::max());
  PlayerPrefs::SetFloat("third", 1.0f / 3.0f);
  // The smallest positive float is lost if the text has too few digits or the parser rounds it to
  // zero.
  PlayerPrefs::SetFloat("tiny", std::numeric_limits<float>::denorm_min());
  // JSON has no literal for infinities or NaN, so these values need a form of their own in the
  // file.
  PlayerPrefs::SetFloat("inf", -std::numeric_limits<float>::infinity());
  PlayerPrefs::SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
  PlayerPrefs::SetString("unicode", "\xE4\xB8\xAD\xE6\x96\x87 \"quoted\"\n\ttab");
  PlayerPrefs::SetString("empty", "");
  // The empty string is a valid key and must survive the file like the others.
  PlayerPrefs::SetInt("", 9);
  ASSERT_TRUE(PlayerPrefs::Close());
  EXPECT_FALSE(fs::exists(file + ".tmp"));

  ASSERT_TRUE(PlayerPrefs::Open(file));
  EXPECT_EQ(PlayerPrefs::GetInt("min"), std::numeric_limits<int>::min());
  EXPECT_EQ(PlayerPrefs::GetInt("max"), std::numeric_limits<int>::max());
  EXPECT_EQ(PlayerPrefs::GetFloat("third"), 1.0f / 3.0f);
  EXPECT_EQ(PlayerPrefs::GetFloat("tiny"), std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(PlayerPrefs::GetFloat("inf"), -std::numeric_limits<float>::infinity());
  // NaN compares unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(PlayerPrefs::GetFloat("nan")));
  EXPECT_EQ(PlayerPrefs::GetString("unicode"), "\xE4\xB8\xAD\xE6\x96\x87 \"quoted\"\n\ttab");
  // HasKey tells a stored empty string from a missing key; the "x" default below must not be used.
  EXPECT_TRUE(PlayerPrefs::HasKey("empty"));
  EXPECT_EQ(PlayerPrefs::GetString("empty", "x"), "");
  EXPECT_EQ(PlayerPrefs::GetInt(""), 9);
  // Loading fills the store without marking it as changed.
  EXPECT_FALSE(PlayerPrefs::isDirty());
}

TEST_F(PlayerPrefsTest, UnsavedChangesAreLostOnlyWhenTheProcessDies) {
  ASSERT_TRUE(PlayerPrefs::Open(file));
  PlayerPrefs::SetInt("saved", 1);
  ASSERT_TRUE(PlayerPrefs::Save());
  EXPECT_FALSE(PlayerPrefs::isDirty());
  // Made after the save and followed by a restart, so this value exists in memory only.
  PlayerPrefs::SetInt("unsaved", 2);
  Restart();
  EXPECT_EQ(PlayerPrefs::GetInt("saved"), 1);
  EXPECT_FALSE(PlayerPrefs::HasKey("unsaved"));
}

TEST_F(PlayerPrefsTest, DefaultFileLivesInThePersistentFolderAndIsReadLazily) {
  AppSettings s;
  s.dataPath = dir / "data";
  Application::Configure(s);
  const std::string expected = Application::persistentDataPath() + "/prefs.json";
  // Written after Configure, because only then is the persistent folder known. The path is still
  // empty below, which shows that asking for it does not trigger the load.
  WriteFile(expected, R"({"format": 1, "values": {"volume": {"float": 0.5}}})");

  EXPECT_EQ(PlayerPrefs::path(), "");  // nothing read yet
  EXPECT_EQ(PlayerPrefs::GetFloat("volume"), 0.5f);
  EXPECT_EQ(PlayerPrefs::path(), expected);

  PlayerPrefs::SetInt("level", 3);
  ASSERT_TRUE(PlayerPrefs::Close());
  auto doc = nlohmann::json::parse(ReadFile(expected));
  EXPECT_EQ(doc["format"], 1);
  // Each stored entry is an object with a single member whose name gives the type, here {"int":
  // 3}.
  EXPECT_EQ(doc["values"]["level"], nlohmann::json({{"int", 3}}));
  // The value loaded earlier is written back along with the new one, so saving replaces the file
  // without losing old keys.
  EXPECT_EQ(doc["values"]["volume"], nlohmann::json({{"float", 0.5}}));
}

TEST_F(PlayerPrefsTest, CrashBeforeTheRenameKeepsThePreviousFile) {
  ASSERT_TRUE(PlayerPrefs::Open(file));
  PlayerPrefs::SetInt("coins", 10);
  PlayerPrefs::SetString("name", "old");
  ASSERT_TRUE(PlayerPrefs::Save());
  const std::string before = ReadFile(file);

  PlayerPrefs::SetInt("coins", 20);
  PlayerPrefs::SetString("name", "new");
  std::string seenTemp;
  // The hook runs between writing the temporary file and the rename. Throwing from it stops the
  // save at the point where a crash would do the least visible harm: the new content exists, but
  // the old file is still in place.
  PlayerPrefs::SetBeforeReplaceHook([&](const std::string& temp) {
    // The new content is complete on disk before it replaces the file.
    seenTemp = temp;
    // Parsing fails on a half-written file, so this proves the temporary content is already
    // complete.
    auto doc = nlohmann::json::parse(ReadFile(temp));
    EXPECT_EQ(doc["values"]["coins"]["int"], 20);
    throw std::runtime_error("power cut");
  });
  {
    LogCapture errors(LogType::Error);
    // Save turns the exception into a false result and one error message that carries its text.
    EXPECT_FALSE(PlayerPrefs::Save());
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_NE(errors.messages[0].find("power cut"), std::string::npos);
  }
  EXPECT_EQ(seenTemp, file + ".tmp");
  EXPECT_EQ(ReadFile(file), before);
  // A save that fails while the process lives removes its temporary file; one left by a real crash
  // is covered by the next test.
  EXPECT_FALSE(fs::exists(file + ".tmp"));
  EXPECT_TRUE(PlayerPrefs::isDirty()) << "the changes are still pending";
  EXPECT_EQ(PlayerPrefs::GetInt("coins"), 20);

  // Memory still said 20. After the restart the values come from the untouched file, so coins is
  // 10 again.
  Restart();
  EXPECT_EQ(PlayerPrefs::GetInt("coins"), 10);
  EXPECT_EQ(PlayerPrefs::GetString("name"), "old");
}

TEST_F(PlayerPrefsTest, LeftoverTemporaryFileIsIgnoredAndRemoved) {
  ASSERT_TRUE(PlayerPrefs::Open(file));
  PlayerPrefs::SetInt("coins", 10);
  ASSERT_TRUE(PlayerPrefs::Close());
  // What a crash after writing the temporary file and before the rename
  // leaves behind: a complete new file, or a torn one.
  for (const char* temp : {R"({"format": 1, "values": {"coins": {"int": 99}}})", R"({"format": 1, "val)"}) {
    WriteFile(file + ".tmp", temp);
    // Reopening must use the real file even when the temporary one is complete, so the 99 is never
    // seen.
    Restart();
    EXPECT_EQ(PlayerPrefs::GetInt("coins"), 10);
    // Checked after the read, because the load happens on first use and not in Open.
    EXPECT_FALSE(fs::exists(file + ".tmp"));
  }
}

TEST_F(PlayerPrefsTest, CorruptFileLoadsAsEmptyWithAWarningAndIsKept) {
  // Covers an empty file, text that is not JSON, a truncated document, a wrong root type, an
  // unsupported, mistyped or absent format number, and a values member that is not an object.
  const char* corrupt[] = {
      "",
      "not json at all",
      R"({"format": 1, "values": {"a": {"int": 1})",
      R"([1, 2, 3])",
      R"({"format": 2, "values": {}})",
      R"({"format": "1", "values": {}})",
      R"({"values": {"a": {"int": 1}}})",
      R"({"format": 1, "values": []})",
  };
  for (const char* content : corrupt) {
    SCOPED_TRACE(content);
    WriteFile(file, content);
    // Forgets the store of the previous round without saving, so it cannot overwrite the content
    // just written.
    PlayerPrefs::ResetForTests();
    // Open succeeds even with a corrupt file, since nothing has been read yet. That is why the
    // capture below can start afterwards and still see the warning.
    ASSERT_TRUE(PlayerPrefs::Open(file));
    {
      LogCapture warnings(LogType::Warning);
      EXPECT_FALSE(PlayerPrefs::HasKey("a"));
      ASSERT_EQ(warnings.messages.size(), 1u);
      EXPECT_NE(warnings.messages[0].find(file), std::string::npos);
    }
    // The original bytes are kept beside the file, and each round must replace the copy left by
    // the one before.
    EXPECT_EQ(ReadFile(file + ".corrupt"), content);

    // The store stays usable after the failed load, and its next save puts a valid file in place
    // of the corrupt one.
    PlayerPrefs::SetInt("a", 2);
    ASSERT_TRUE(PlayerPrefs::Close());
    ASSERT_TRUE(PlayerPrefs::Open(file));
    EXPECT_EQ(PlayerPrefs::GetInt("a"), 2);
  }
}

TEST_F(PlayerPrefsTest, UnreadableEntriesAreSkippedWithAWarning) {
  // One bad entry must not cost the others. The value 4294967296 is 2^32, which would become 0 if
  // cut to 32 bits, and "two" is refused because its type is ambiguous.
  WriteFile(file, R"({"format": 1, "values": {
      "ok": {"int": 1}, "big": {"int": 4294967296}, "typeless": 5, "two": {"int": 1, "float": 2},
      "badfloat": {"float": "huge"}, "badstring": {"string": 3}, "kind": {"bool": true},
      "s": {"string": "fine"}}})");
  ASSERT_TRUE(PlayerPrefs::Open(file));
  LogCapture warnings(LogType::Warning);
  EXPECT_EQ(PlayerPrefs::GetInt("ok"), 1);
  EXPECT_EQ(PlayerPrefs::GetString("s"), "fine");
  for (const char* key : {"big", "typeless", "two", "badfloat", "badstring", "kind"})
    EXPECT_FALSE(PlayerPrefs::HasKey(key)) << key;
  // Six entries are skipped but only one warning is logged, giving their count.
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_NE(warnings.messages[0].find("6"), std::string::npos);
}

// Numbers beyond what the value types hold must not wrap (-1) or overflow
// (inf); stored infinities keep their names.
TEST_F(PlayerPrefsTest, OutOfRangeNumbersAreSkippedWithAWarning) {
  // The bounds are tested from both sides: 2147483647 loads and 2147483648 does not. For floats
  // the limit is about 3.4e38, so 3.0e38 fits and 3.5e38 must be skipped. The value
  // 18446744073709551615 is 2^64 - 1, which a plain cast would turn into -1.
  WriteFile(file, R"({"format": 1, "values": {
      "wrap": {"int": 18446744073709551615}, "above": {"int": 2147483648}, "below": {"int": -2147483649},
      "huge": {"float": 1e300}, "negHuge": {"float": -1e300}, "justAbove": {"float": 3.5e38},
      "max": {"int": 2147483647}, "min": {"int": -2147483648}, "f": {"float": 3.0e38},
      "inf": {"float": "Infinity"}}})");
  ASSERT_TRUE(PlayerPrefs::Open(file));
  LogCapture warnings(LogType::Warning);
  for (const char* key : {"wrap", "above", "below", "huge", "negHuge", "justAbove"})
    EXPECT_FALSE(PlayerPrefs::HasKey(key)) << key;
  EXPECT_EQ(PlayerPrefs::GetInt("max"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(PlayerPrefs::GetInt("min"), -2147483647 - 1);
  EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("f"), 3.0e38f);
  EXPECT_TRUE(std::isinf(PlayerPrefs::GetFloat("inf")));
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_NE(warnings.messages[0].find("skipped 6 "), std::string::npos) << warnings.messages[0];
}

TEST_F(PlayerPrefsTest, CloseThatCannotSaveStaysOpen) {
  ASSERT_TRUE(PlayerPrefs::Open(file));
  PlayerPrefs::SetInt("k", 1);
  // Throws something not derived from std::exception, so the save has to cope with any thrown
  // type.
  PlayerPrefs::SetBeforeReplaceHook([](const std::string&) { throw 42; });
  {
    LogCapture errors(LogType::Error);
    EXPECT_FALSE(PlayerPrefs::Close());
    // Switching files saves the current one first. As that fails, Open gives up and the store
    // stays on its present file with its values.
    EXPECT_FALSE(PlayerPrefs::Open(dir / "other.json"));
    // One error comes from Close and one from the refused Open.
    EXPECT_EQ(errors.messages.size(), 2u);
  }
  EXPECT_EQ(PlayerPrefs::path(), file);
  EXPECT_EQ(PlayerPrefs::GetInt("k"), 1);
  EXPECT_FALSE(fs::exists(file));

  // A null hook switches the interruption off, so the same pending change can now be saved.
  PlayerPrefs::SetBeforeReplaceHook(nullptr);
  ASSERT_TRUE(PlayerPrefs::Close());
  EXPECT_EQ(PlayerPrefs::path(), "");
  ASSERT_TRUE(PlayerPrefs::Open(file));
  EXPECT_EQ(PlayerPrefs::GetInt("k"), 1);
}

TEST_F(PlayerPrefsTest, OpeningAnotherFileSavesTheCurrentOne) {
  ASSERT_TRUE(PlayerPrefs::Open(dir / "a.json"));
  PlayerPrefs::SetString("who", "a");
  // Leaves a.json by saving it, then starts on a file whose folder does not exist yet; the later
  // switch back has to create that folder.
  ASSERT_TRUE(PlayerPrefs::Open(dir / "sub/b.json"));
  EXPECT_FALSE(PlayerPrefs::HasKey("who"));
  PlayerPrefs::SetString("who", "b");
  ASSERT_TRUE(PlayerPrefs::Open(dir / "a.json"));
  EXPECT_EQ(PlayerPrefs::GetString("who"), "a");
  ASSERT_TRUE(PlayerPrefs::Open(dir / "sub/b.json"));
  EXPECT_EQ(PlayerPrefs::GetString("who"), "b");
  // An empty path is treated as a caller's mistake and throws, unlike a failed save, which returns
  // false.
  EXPECT_THROW(PlayerPrefs::Open(""), std::invalid_argument);
}

TEST_F(PlayerPrefsTest, WithoutAPersistentFolderValuesStayInMemory) {
  LogCapture warnings(LogType::Warning);
  LogCapture errors(LogType::Error);
  // With Application reset there is no persistent folder, so the first use warns once and the
  // value is kept in memory.
  PlayerPrefs::SetInt("k", 4);
  EXPECT_EQ(PlayerPrefs::GetInt("k"), 4);
  EXPECT_EQ(warnings.messages.size(), 1u);
  EXPECT_FALSE(PlayerPrefs::Save());
  EXPECT_EQ(errors.messages.size(), 1u);
  EXPECT_EQ(PlayerPrefs::path(), "");
  // Once configured, a closed store finds the default file.
  EXPECT_TRUE(PlayerPrefs::Close());
  AppSettings s;
  s.dataPath = dir / "data";
  Application::Configure(s);
  // The Close above dropped the memory-only value, and this access looks for the default path
  // again, now with a configured folder.
  EXPECT_FALSE(PlayerPrefs::HasKey("k"));
  EXPECT_EQ(PlayerPrefs::path(), Application::persistentDataPath() + "/prefs.json");
}

TEST_F(PlayerPrefsTest, LogHandlersMayUseTheStore) {
  WriteFile(file, "garbage");
  ASSERT_TRUE(PlayerPrefs::Open(file));
  Debug::SetConsoleEnabled(false);
  bool seen = false;
  // The handler calls back into the store while the store is reporting its own load. This would
  // hang if the warning were logged with a non-recursive lock held.
  int token = Debug::AddHandler([&](const std::string&, const std::string&, LogType type) {
    if (type == LogType::Warning) seen = !PlayerPrefs::HasKey("x");
  });
  PlayerPrefs::SetInt("y", 1);  // first use loads and warns
  // The handler refers to a local by reference, so it must be removed before the test returns.
  Debug::RemoveHandler(token);
  Debug::SetConsoleEnabled(true);
  EXPECT_TRUE(seen);
}

TEST_F(PlayerPrefsTest, PendingChangesAreSavedAtProcessExit) {
  // The forked child shares this test's folder (a re-run child would make its own).
  GTEST_FLAG_SET(death_test_style, "fast");
  // std::exit runs exit handlers but does not destroy automatic objects or the fixture, so the
  // child leaves the shared folder in place for the parent to inspect.
  EXPECT_EXIT(
      {
        PlayerPrefs::Open(file);
        PlayerPrefs::SetInt("atexit", 7);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The parent never touched the store before this point, so the 7 can only come from the file the
  // child saved.
  ASSERT_TRUE(PlayerPrefs::Open(file));
  EXPECT_EQ(PlayerPrefs::GetInt("atexit"), 7);
}

TEST(PrefsFileTest, WrittenValuesReadBackExactlyAndOtherTextsAreNoFile) {
  const prefs_file::Values values = {{"i", -2147483647 - 1},
                                     {"f", 0.1f},
                                     {"inf", -std::numeric_limits<float>::infinity()},
                                     {"s", std::string("t\u00e9xt \"q\"\n")},
                                     {"", 0}};
  const auto back = prefs_file::Read(prefs_file::Write(values));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->values, values);
  EXPECT_EQ(back->skipped, 0);
  // NaN needs its own check, because a map that holds it would fail the equality comparison above.
  const auto nan = prefs_file::Read(prefs_file::Write({{"n", std::numeric_limits<float>::quiet_NaN()}}));
  ASSERT_TRUE(nan && nan->values.count("n"));
  EXPECT_TRUE(std::isnan(std::get<float>(nan->values.at("n"))));

  // A fault in the document as a whole gives no result at all, while a fault in a single entry, as
  // below, only adds to the skipped count.
  for (const char* text : {"", "[]", "{\"format\": 1}", "{\"format\": 2, \"values\": {}}",
                           "{\"format\": \"1\", \"values\": {}}", "{\"format\": 1, \"values\": []}",
                           "{\"format\": 1, \"values\": {}"})
    EXPECT_FALSE(prefs_file::Read(text)) << text;

  const auto mixed = prefs_file::Read(
      R"({"format": 1, "values": {"ok": {"int": 3}, "two": {"int": 1, "float": 2}, "kind": {"bool": true},
          "big": {"int": 2147483648}, "wide": {"float": 1e39}, "text": {"string": 5}}})");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->values, (prefs_file::Values{{"ok", 3}}));
  // Skipped are "two", "kind", "big", "wide" and "text"; 1e39 is beyond the float range.
  EXPECT_EQ(mixed->skipped, 5);
}

}  // namespace
}  // namespace host
