/*
 * Turns the steps of a run into JSON lines in the events file and, for some kinds, into text on
 * standard error. The reporting methods pass their object to Write, which does nothing without an
 * open file, and their text to Line, which obeys the mirror switch, so either output works alone.
 * A progress bar leaves the cursor in mid-line; m_barShown records this so that EndBar can finish
 * the line before other text. Close, which the destructor also runs, gives the file its final
 * name.
 */
#include "player_events.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace hybrid_boot {

PlayerEvents::~PlayerEvents() { Close(); }

bool PlayerEvents::Open(const std::string& path, std::string* error) {
  // Until this runs m_tty is false, so no progress bar is drawn before Open.
  m_tty = ::isatty(2) != 0;
  m_path = path;
  m_part = path + ".part";
  m_file = std::fopen(m_part.c_str(), "wb");
  if (m_file == nullptr) {
    if (error) *error = "cannot write the events file " + path;
    return false;
  }
  return true;
}

void PlayerEvents::Close() {
  // Makes a second call harmless, such as the destructor's after an explicit Close, and covers a
  // failed Open.
  if (m_file == nullptr) return;
  // The data goes from the C buffer to the kernel and then to disk before the rename, so the final
  // name does not appear ahead of its contents.
  std::fflush(m_file);
  ::fsync(::fileno(m_file));
  std::fclose(m_file);
  m_file = nullptr;
  // With an error_code a failed rename does not throw, which matters because the destructor comes
  // through here.
  std::error_code ec;
  std::filesystem::rename(m_part, m_path, ec);
}

void PlayerEvents::Write(const nlohmann::json& event) {
  if (m_file == nullptr) return;
  // Invalid UTF-8 is replaced instead of making dump throw, and line breaks inside strings are
  // escaped, so an event stays on one line.
  const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), m_file);
  std::fflush(m_file);
}

void PlayerEvents::EndBar() {
  if (m_barShown) {
    std::fputc('\n', stderr);
    m_barShown = false;
  }
}

void PlayerEvents::Line(const std::string& text) {
  if (!m_mirror) return;
  EndBar();
  std::fprintf(stderr, "%s\n", text.c_str());
}

void PlayerEvents::State(int slot, const std::string& className, int frame, double seconds) {
  Write({{"type", "state"}, {"slot", slot}, {"class", className}, {"frame", frame}, {"time", seconds}});
  Line("[state] " + std::to_string(slot) + " " + className);
}

void PlayerEvents::Title(const std::string& text) {
  Write({{"type", "title"}, {"text", text}});
  // The screens set the same title again with every progress step.
  if (!text.empty() && text != m_lastTitle) Line("[title] " + text);
  // Empty titles are stored too, so a title that returns after an empty one is printed again.
  m_lastTitle = text;
}

void PlayerEvents::Progress(const std::string& detail, float value) {
  // JSON has no NaN or infinity; 0 keeps the field a number.
  Write({{"type", "progress"}, {"detail", detail}, {"value", std::isfinite(value) ? value : 0.0f}});
  if (!m_mirror || !m_tty) return;
  const int percent = static_cast<int>(std::clamp(value, 0.0f, 1.0f) * 100.0f);
  // While the bar is on screen, a new detail text at the same percentage is not drawn.
  if (percent == m_lastPercent && m_barShown) return;
  m_lastPercent = percent;
  // The bar is 30 cells wide, rounded down: 0.456 gives 45 percent, then 13 filled cells and 17
  // blanks.
  const int filled = percent * 30 / 100;
  std::fprintf(stderr, "\r[%s%s] %3d%% %s", std::string(filled, '#').c_str(), std::string(30 - filled, ' ').c_str(),
               percent, detail.c_str());
  std::fflush(stderr);
  m_barShown = true;
}

void PlayerEvents::Waiting(bool on) { Write({{"type", "waiting"}, {"on", on}}); }

void PlayerEvents::MessageBox(const std::string& title, const std::string& text, const std::string& ok,
                              const std::string& cancel, int form) {
  Write({{"type", "msgbox"}, {"title", title}, {"text", text}, {"ok", ok}, {"cancel", cancel}, {"form", form}});
  // Bit 1 of form shows the OK button and bit 2 the cancel button, so 3 shows both.
  std::string buttons;
  if (form & 1) buttons += " [" + ok + "]";
  if (form & 2) buttons += " [" + cancel + "]";
  Line("[message] " + title + ": " + text + buttons);
}

void PlayerEvents::Answer(const std::string& button) {
  Write({{"type", "answer"}, {"button", button}});
  Line("[answer] " + button);
}

void PlayerEvents::Event(const std::string& name) { Write({{"type", "event"}, {"name", name}}); }

void PlayerEvents::HotLoad(const std::string& file, const std::string& stage, bool ok, const std::string& error) {
  Write({{"type", "hotload"}, {"file", file}, {"stage", stage}, {"ok", ok}, {"error", error}});
  if (!ok) Line("[hot code] " + file + " (" + stage + ") not loaded: " + error);
}

void PlayerEvents::Install(const std::string& path) {
  Write({{"type", "install"}, {"path", path}});
  Line("[install] " + path);
}

void PlayerEvents::Quit(int code) {
  Write({{"type", "quit"}, {"code", code}});
  EndBar();
}

}  // namespace hybrid_boot
