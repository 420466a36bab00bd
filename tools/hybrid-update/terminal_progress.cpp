/*
 * Composes the bar as one string behind a carriage return, so each redraw replaces the last on the
 * same row. Show sets m_drawn and Finish clears it, so the destructor's call adds no second
 * newline.
 */
#include "terminal_progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace hybrid_update {

namespace {
constexpr int kBarWidth = 30;
constexpr double kRedrawSeconds = 0.1;
}  // namespace

TerminalProgress::TerminalProgress(std::FILE* out) : m_out(out), m_enabled(out && ::isatty(::fileno(out)) == 1) {}

void TerminalProgress::Show(double now, float progress, const std::string& sizeText, const std::string& speedText,
                            const std::string& note, bool force) {
  if (!m_enabled) return;
  if (!force && m_lastDraw >= 0 && now - m_lastDraw < kRedrawSeconds) return;
  m_lastDraw = now;
  // NaN would pass through clamp and make the casts to int undefined, so a non-finite value counts
  // as 0.
  const double clamped = std::isfinite(progress) ? std::clamp(static_cast<double>(progress), 0.0, 1.0) : 0.0;
  // Truncation keeps the bar short of full until progress reaches 1: 0.99 gives 29 of 30 cells and
  // 99%.
  const int filled = static_cast<int>(clamped * kBarWidth);
  std::string line = "\r[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  line += "] ";
  const std::string percent = std::to_string(static_cast<int>(clamped * 100.0));
  line.append(4 - std::min<std::size_t>(4, percent.size()), ' ');
  line += percent + "%  " + sizeText;
  if (!speedText.empty()) line += "  " + speedText;
  if (!note.empty()) line += "  " + note;
  line += "\x1b[K";  // clear what a longer earlier line left behind
  std::fputs(line.c_str(), m_out);
  std::fflush(m_out);
  m_drawn = true;
}

void TerminalProgress::Finish() {
  if (!m_drawn) return;
  std::fputc('\n', m_out);
  std::fflush(m_out);
  m_drawn = false;
}

}  // namespace hybrid_update
