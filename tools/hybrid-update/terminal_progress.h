// The progress bar of hybrid-update: one line redrawn in place with the
// layer's size and speed texts,
//
//   [############------------------]  40%  1.20 MB / 3.00 MB  2.0M/S  f.ab +2
//
// shown only when its stream (standard error) is a terminal (isatty);
// otherwise nothing is drawn and the program's plain lines stay the only
// output. Redraws
// at most ten times a second of the caller's time. Main thread.
#pragma once

#include <cstdio>
#include <string>

namespace hybrid_update {

class TerminalProgress {
 public:
  explicit TerminalProgress(std::FILE* out);
  ~TerminalProgress() { Finish(); }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  bool enabled() const { return m_enabled; }

  // progress 0..1; `now` in seconds. `force` redraws whatever the time.
  void Show(double now, float progress, const std::string& sizeText, const std::string& speedText,
            const std::string& note, bool force = false);
  // Ends the bar's line (once something was drawn).
  void Finish();

 private:
  std::FILE* m_out;
  bool m_enabled;
  bool m_drawn = false;
  double m_lastDraw = -1.0;
};

}  // namespace hybrid_update
