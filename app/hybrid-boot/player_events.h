// The record of a player run: one JSON object a line in the events file
// (--events FILE), and the terminal mirror on standard error (title, a
// progress bar on a terminal, message boxes).
//
// Event types and fields:
//   state    slot, class      a start-up slot entered (with frame and time:
//                             the frame count and seconds of frame time)
//   title    text             the loading screen's title
//   progress detail, value    the progress bar (0..1) and detail text
//   waiting  on               the waiting indicator shown or hidden
//   msgbox   title, text, ok, cancel, form
//   answer   button           "OK", "Cancel" or "Close"
//   event    name             an analytics event of the channel
//   hotload  file, stage, ok, error
//   install  path             the package handed to the installer
//   quit     code             the run ends with this exit code
//
// The file is written beside its target as "<file>.part" and renamed over
// it when the run ends (also after a failure). Main thread.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace hybrid_boot {

class PlayerEvents {
 public:
  PlayerEvents() = default;
  ~PlayerEvents();
  PlayerEvents(const PlayerEvents&) = delete;
  PlayerEvents& operator=(const PlayerEvents&) = delete;

  // Opens the events file; false with `error` when it cannot be written.
  bool Open(const std::string& path, std::string* error);
  // Renames the file into place (once).
  void Close();
  // The partial file, for the interrupt clean-up.
  const std::string& PartPath() const { return m_part; }

  void Write(const nlohmann::json& event);
  // `frame` and `seconds`: the frame count and frame time when it was
  // entered.
  void State(int slot, const std::string& className, int frame, double seconds);
  void Title(const std::string& text);
  void Progress(const std::string& detail, float value);
  void Waiting(bool on);
  void MessageBox(const std::string& title, const std::string& text, const std::string& ok, const std::string& cancel,
                  int form);
  void Answer(const std::string& button);
  void Event(const std::string& name);
  void HotLoad(const std::string& file, const std::string& stage, bool ok, const std::string& error);
  void Install(const std::string& path);
  void Quit(int code);

  // The terminal mirror (standard error); a progress bar only when standard
  // error is a terminal.
  void SetMirror(bool on) { m_mirror = on; }

 private:
  void Line(const std::string& text);
  void EndBar();

  std::FILE* m_file = nullptr;
  std::string m_path;
  std::string m_part;
  bool m_mirror = true;
  bool m_tty = false;
  bool m_barShown = false;
  int m_lastPercent = -1;
  std::string m_lastTitle;
};

}  // namespace hybrid_boot
