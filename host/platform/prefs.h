// The preference store: small named int, float and string values that survive
// restarts.
//
// A process-wide static class backed by one file, by default
// Application::persistentDataPath() + "/prefs.json", or the file given to
// Open. The file is read on first use; changes stay in memory (marked dirty)
// until Save, Close, or the end of the process. Save replaces the file
// atomically: the new content goes to "<file>.tmp" next to it, is flushed to
// disk, then renamed over the file, so a crash leaves either the old or the
// new file, never a mix. A leftover "<file>.tmp" is ignored and removed on the
// next load. An unreadable file loads as empty with an engine warning and is
// kept as "<file>.corrupt" for inspection.
//
// Each key holds one value of one type; a getter of another type answers its
// default. File format: {"format": 1, "values": {"key": {"int": 5},
// "f": {"float": 0.5}, "s": {"string": "text"}}} (non-finite floats are the
// strings "NaN", "Infinity", "-Infinity").
//
// Meant for the main thread; every call is mutex-guarded, so other threads
// are safe too. Engine log messages are written after the store's lock is
// released, so log handlers may use the store.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace host {

class PlayerPrefs {
 public:
  PlayerPrefs() = delete;

  static void SetInt(std::string_view key, int value);
  static int GetInt(std::string_view key, int defaultValue = 0);
  static void SetFloat(std::string_view key, float value);
  static float GetFloat(std::string_view key, float defaultValue = 0.0f);
  static void SetString(std::string_view key, std::string_view value);
  static std::string GetString(std::string_view key, std::string_view defaultValue = "");
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();

  // Writes pending changes. False (with an engine error, the file untouched
  // and the changes still pending) when the file cannot be replaced, or when
  // there is no file because no persistent data folder is configured.
  static bool Save();

  // Switches to `path` (read on first use), saving pending changes of the
  // current file first. False, staying on the current file, when that save
  // fails. An empty path is an std::invalid_argument.
  static bool Open(const std::string& path);
  // Saves pending changes and forgets the store; the next use reads the
  // default file again. False, staying open with the changes pending, when
  // the save fails.
  static bool Close();

  // The file in use: the opened or default file once known, else empty.
  static std::string path();
  static bool isDirty();

  // Test seam: called during Save after the temporary file is complete and
  // before it replaces the file. A hook that throws makes that Save fail as a
  // crash at that point would. Must not call back into the store.
  using ReplaceHook = std::function<void(const std::string& tempPath)>;
  static void SetBeforeReplaceHook(ReplaceHook hook);

  // Forgets everything without saving, as a killed process would, and
  // removes the hook.
  static void ResetForTests();
};

}  // namespace host
