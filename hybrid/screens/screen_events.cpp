/*
 * Keeps one event object for each kind of screen change. Each is a function-local static, made at
 * the first call, so raisers and observers reach the same object whichever comes first.
 */
#include "hybrid/screens/screen_events.h"

namespace hybrid {

host::Event<std::string>& ScreenEvents::onTitle() {
  static host::Event<std::string> e;
  return e;
}
host::Event<std::string>& ScreenEvents::onDetail() {
  static host::Event<std::string> e;
  return e;
}
host::Event<float, bool>& ScreenEvents::onProgress() {
  static host::Event<float, bool> e;
  return e;
}
host::Event<bool>& ScreenEvents::onLoadingVisible() {
  static host::Event<bool> e;
  return e;
}
host::Event<bool>& ScreenEvents::onWaiting() {
  static host::Event<bool> e;
  return e;
}
host::Event<std::string>& ScreenEvents::onWaitTitle() {
  static host::Event<std::string> e;
  return e;
}
host::Event<MessageBoxShown>& ScreenEvents::onMessageBox() {
  static host::Event<MessageBoxShown> e;
  return e;
}
host::Event<std::string>& ScreenEvents::onMessageBoxAnswer() {
  static host::Event<std::string> e;
  return e;
}

// The events are listed by hand: one added to the class needs its line here too, or its handlers
// stay registered after a run.
void ScreenEvents::ClearAll() {
  onTitle().Clear();
  onDetail().Clear();
  onProgress().Clear();
  onLoadingVisible().Clear();
  onWaiting().Clear();
  onWaitTitle().Clear();
  onMessageBox().Clear();
  onMessageBoxAnswer().Clear();
}

}  // namespace hybrid
