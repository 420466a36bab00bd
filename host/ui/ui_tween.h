// Tweens: components that move one property of their object from a start
// value to an end value over time (the waiting spinner's rotation, fades,
// pop-in scales).
//
// A tweener's factor runs from 0 to 1 (forward) or back (reverse) over
// `duration` seconds, after `delay` seconds counted from its first Update
// after Play or ResetToBeginning. The factor goes through `method` (an easing
// curve) and the result is sampled into the property. Styles:
//   Once      stops at the end: the last sample is exact (factor 1, or 0 in
//             reverse), the component disables itself, then `onFinished` runs
//   Loop      wraps around and runs for ever (a spinner)
//   PingPong  turns at each end and runs for ever
// Time is the host's frame time: unscaled with `ignoreTimeScale` (the
// default, so a paused game still spins its waiting indicator), scaled
// otherwise; tests drive it with the manual clock. A duration of 0 or less
// finishes at the first step. Main thread only.
#pragma once

#include "host/core/component.h"
#include "host/core/event.h"
#include "host/core/game_object.h"

namespace host::ui {

class UITweener : public Component {
  HOST_TYPE(UITweener, Component)

 public:
  enum class Method { Linear, EaseIn, EaseOut, EaseInOut };
  enum class Style { Once, Loop, PingPong };

  Method method = Method::Linear;
  Style style = Style::Once;
  float delay = 0;
  float duration = 1;
  bool ignoreTimeScale = true;
  // Tweens of one group play together (UIPlayTween-style callers pick them).
  int tweenGroup = 0;
  Event<> onFinished;

  // The raw factor (0..1) and +1 playing forward, -1 in reverse.
  float tweenFactor() const { return factor_; }
  int direction() const { return amountPerDelta() < 0 ? -1 : 1; }

  // Starts playing (enabling the component) forward or in reverse, from
  // where the factor is now.
  void Play(bool forward = true);
  void PlayForward() { Play(true); }
  void PlayReverse() { Play(false); }
  // Plays the other way.
  void Toggle();
  // Back to the start of the current direction (factor 0 forward, 1 in
  // reverse); the delay counts again. Does not sample.
  void ResetToBeginning();
  // Puts the property at `factor` through the easing curve.
  void Sample(float factor, bool isFinished);
  // The eased value of a raw factor.
  float Eased(float factor) const;

  void Start() override;
  void Update() override;
  void Fields(FieldVisitor& f) override;

 protected:
  // Sets the property for an eased factor.
  virtual void OnUpdate(float factor, bool isFinished) = 0;
  void FieldsOfTweener(FieldVisitor& f);

 private:
  float amountPerDelta() const;
  void Step(float delta, float now);

  float factor_ = 0;
  bool reverse_ = false;
  bool started_ = false;
  float startTime_ = 0;
};

NLOHMANN_JSON_SERIALIZE_ENUM(UITweener::Method, {{UITweener::Method::Linear, "Linear"},
                                                 {UITweener::Method::EaseIn, "EaseIn"},
                                                 {UITweener::Method::EaseOut, "EaseOut"},
                                                 {UITweener::Method::EaseInOut, "EaseInOut"}})
NLOHMANN_JSON_SERIALIZE_ENUM(UITweener::Style, {{UITweener::Style::Once, "Once"},
                                                {UITweener::Style::Loop, "Loop"},
                                                {UITweener::Style::PingPong, "PingPong"}})

// The object's local rotation, Euler angles in degrees from `from` to `to`
// (0 to -360 about z turns a spinner clockwise once per duration).
class TweenRotation : public UITweener {
  HOST_COMPONENT(TweenRotation, UITweener)

 public:
  Vector3 from{};
  Vector3 to{};

  Vector3 value() const { return value_; }
  // Adds (or reuses) a rotation tween on `go` from the angles it last set
  // (zero on a new one) to `to`, reset and playing forward.
  static TweenRotation* Begin(GameObject& go, float duration, Vector3 to);

  void Fields(FieldVisitor& f) override;

 protected:
  void OnUpdate(float factor, bool isFinished) override;

 private:
  Vector3 value_{};
};

// The alpha of the widget on the object, or of its panel when it has no
// widget.
class TweenAlpha : public UITweener {
  HOST_COMPONENT(TweenAlpha, UITweener)

 public:
  float from = 1;
  float to = 1;

  float value() const;
  static TweenAlpha* Begin(GameObject& go, float duration, float alpha);

  void Fields(FieldVisitor& f) override;

 protected:
  void OnUpdate(float factor, bool isFinished) override;
};

// The object's local scale.
class TweenScale : public UITweener {
  HOST_COMPONENT(TweenScale, UITweener)

 public:
  Vector3 from{1, 1, 1};
  Vector3 to{1, 1, 1};

  Vector3 value() const;
  static TweenScale* Begin(GameObject& go, float duration, Vector3 scale);

  void Fields(FieldVisitor& f) override;

 protected:
  void OnUpdate(float factor, bool isFinished) override;
};

}  // namespace host::ui
