// ScreenEvents: what the start-up screens show, for observers that mirror it
// elsewhere (the player's terminal and its events file, preview tools,
// tests).
//
// The screens raise these whatever drew the change: a start-up state through
// the splash facade, or game code calling the components directly. Each is
// raised after the change is made and only when it is made (under an audit
// mode, SetProgress and showing the waiting indicator raise nothing).
//
//   onTitle(text)            the loading screen's title
//   onDetail(text)           its detail text
//   onProgress(value, shown) the progress bar's value (0..1) and whether the
//                            bar is shown
//   onLoadingVisible(on)     the loading screen shown or hidden
//   onWaiting(on)            the waiting indicator shown or hidden (also by
//                            its own time-out)
//   onWaitTitle(text)        the waiting indicator's title
//   onMessageBox(box)        a message box shown: title, text, button labels
//                            and form flags (EM_FormFlag bits)
//   onMessageBoxAnswer(name) the box closed by "OK", "Cancel" or "Close"
//                            (raised before the button's callback runs)
//
// An observer answers a message box with CUIMsgBox_Static::Answer. Handlers
// are host::Event handlers (add and remove by token); main thread only.
#pragma once

#include <any>
#include <functional>
#include <string>

#include "host/core/event.h"

namespace hybrid {

// The screens' button callbacks: one object, null (an empty std::any) from
// every button of this layer.
using DGOnScreenButton = std::function<void(const std::any&)>;

struct MessageBoxShown {
  std::string title;
  std::string text;
  std::string ok;
  std::string cancel;
  int form = 0;
  bool showsOK() const { return (form & 1) != 0; }
  bool showsCancel() const { return (form & 2) != 0; }
};

class ScreenEvents {
 public:
  ScreenEvents() = delete;

  static host::Event<std::string>& onTitle();
  static host::Event<std::string>& onDetail();
  static host::Event<float, bool>& onProgress();
  static host::Event<bool>& onLoadingVisible();
  static host::Event<bool>& onWaiting();
  static host::Event<std::string>& onWaitTitle();
  static host::Event<MessageBoxShown>& onMessageBox();
  static host::Event<std::string>& onMessageBoxAnswer();

  // Removes every handler (the end of a run, tests).
  static void ClearAll();
};

}  // namespace hybrid
