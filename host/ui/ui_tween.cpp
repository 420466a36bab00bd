/*
 * Runs a factor between 0 and 1 over time and lets each tween type turn it into a rotation, an
 * alpha or a scale. Update() picks the clock, Step() advances the factor and applies the style,
 * and Sample() eases it before OnUpdate() sets the value. The static Begin() methods reuse a tween
 * already on the object, so a new call redirects it instead of adding a second one.
 */
#include "host/ui/ui_tween.h"

#include <cmath>

#include "host/core/engine.h"
#include "host/ui/ui_panel.h"
#include "host/ui/ui_widget.h"

namespace host::ui {

namespace {

float Lerp(float a, float b, float t) { return a + (b - a) * t; }
Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return {Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t)}; }

template <class T>
T* ReuseOrAdd(GameObject& go) {
  if (T* t = go.GetComponent<T>()) return t;
  return go.AddComponent<T>();
}

}  // namespace

// The change of the factor per second: a duration of 0.25 gives 4, or -4 in reverse. Step() does
// not use this rate when the duration is not positive.
float UITweener::amountPerDelta() const {
  const float amount = duration > 0 ? 1.0f / duration : 1000.0f;
  return reverse_ ? -amount : amount;
}

float UITweener::Eased(float f) const {
  f = std::clamp(f, 0.0f, 1.0f);
  constexpr float kHalfPi = 1.57079632679f;
  switch (method) {
    case Method::Linear: break;
    case Method::EaseIn: f = 1 - std::sin(kHalfPi * (1 - f)); break;
    case Method::EaseOut: f = std::sin(kHalfPi * f); break;
    case Method::EaseInOut: f = f - std::sin(f * 4 * kHalfPi) / (4 * kHalfPi); break;
  }
  return f;
}

void UITweener::Sample(float factor, bool isFinished) { OnUpdate(Eased(factor), isFinished); }

void UITweener::Play(bool forward) {
  reverse_ = !forward;
  SetEnabled(true);
}

// Keeps the factor, so a tween toggled halfway turns back from where it is.
void UITweener::Toggle() { Play(reverse_); }

// Begins at the end the current direction starts from, so the direction must be set first.
// Clearing started_ makes the next Step() count the delay again.
void UITweener::ResetToBeginning() {
  started_ = false;
  factor_ = reverse_ ? 1.0f : 0.0f;
}

void UITweener::Start() {
  // The first sample lands before anything is drawn.
  Sample(factor_, false);
}

void UITweener::Update() {
  if (!Engine::CurrentOrNull()) return;
  const float delta = ignoreTimeScale ? Time::unscaledDeltaTime() : Time::deltaTime();
  const float now = ignoreTimeScale ? Time::unscaledTime() : Time::time();
  Step(delta, now);
}

void UITweener::Step(float delta, float now) {
  if (!started_) {
    // The frame that starts the tween (or its delay) does not advance it.
    started_ = true;
    startTime_ = now + std::max(0.0f, delay);
    delta = 0;
    // A tween with a duration waits for the next frame. One without a duration goes on once its
    // delay is over, so with no delay it finishes in this same step.
    if (duration > 0 || now < startTime_) return;
  }
  if (now < startTime_) return;
  factor_ += duration > 0 ? amountPerDelta() * delta : (reverse_ ? -1.0f : 1.0f);

  if (style == Style::Loop) {
    // Subtracting the floor keeps the overshoot: 1.25 becomes 0.25, and -0.25 becomes -0.25 + 1 =
    // 0.75.
    if (factor_ > 1) factor_ -= std::floor(factor_);
    else if (factor_ < 0) factor_ -= std::floor(factor_);
  } else if (style == Style::PingPong) {
    // Bounce off the ends as often as the step passed them.
    while (factor_ > 1 || factor_ < 0) {
      if (factor_ > 1) {
        // Mirrors the overshoot at the end: 1.2 becomes 0.8, now running backwards.
        factor_ = 2 - factor_;
        reverse_ = true;
      } else {
        factor_ = -factor_;
        reverse_ = false;
      }
    }
  }

  // The comparison is strict, so a factor that lands exactly on 1 ends with the following step.
  if (style == Style::Once && (duration <= 0 || factor_ > 1 || factor_ < 0)) {
    factor_ = std::clamp(factor_, 0.0f, 1.0f);
    Sample(factor_, true);
    // Disabled before the listeners run, so one that calls Play() leaves the tween enabled.
    SetEnabled(false);
    onFinished.Invoke();
    return;
  }
  Sample(factor_, false);
}

void UITweener::FieldsOfTweener(FieldVisitor& f) {
  f("method", method);
  f("style", style);
  f("delay", delay);
  f("duration", duration);
  f("ignoreTimeScale", ignoreTimeScale);
  f("tweenGroup", tweenGroup);
}

void UITweener::Fields(FieldVisitor& f) { FieldsOfTweener(f); }

// ---- TweenRotation ----------------------------------------------------------

void TweenRotation::OnUpdate(float factor, bool) {
  value_ = Lerp(from, to, factor);
  if (gameObject()) transform().localRotation = Quaternion::Euler(value_.x, value_.y, value_.z);
}

TweenRotation* TweenRotation::Begin(GameObject& go, float duration, Vector3 to) {
  auto* t = ReuseOrAdd<TweenRotation>(go);
  // Starts from the angles this tween last set, not from angles read back from the transform.
  t->from = t->value_;
  t->to = to;
  t->duration = duration;
  // Play() comes before ResetToBeginning(), which reads the direction; the other way round, a
  // tween left in reverse would start at factor 1.
  t->Play(true);
  t->ResetToBeginning();
  return t;
}

void TweenRotation::Fields(FieldVisitor& f) {
  FieldsOfTweener(f);
  f("from", from);
  f("to", to);
}

// ---- TweenAlpha -------------------------------------------------------------

float TweenAlpha::value() const {
  if (!gameObject()) return from;
  if (auto* w = gameObject()->GetComponent<UIWidget>()) return w->alpha();
  if (auto* p = gameObject()->GetComponent<UIPanel>()) return p->alpha;
  return from;
}

void TweenAlpha::OnUpdate(float factor, bool) {
  if (!gameObject()) return;
  const float a = Lerp(from, to, factor);
  // A widget goes before a panel, in the same order as in value(), so Begin() reads its start from
  // the component that is written here.
  if (auto* w = gameObject()->GetComponent<UIWidget>()) w->SetAlpha(a);
  else if (auto* p = gameObject()->GetComponent<UIPanel>()) p->alpha = a;
}

TweenAlpha* TweenAlpha::Begin(GameObject& go, float duration, float alpha) {
  auto* t = ReuseOrAdd<TweenAlpha>(go);
  t->from = t->value();
  t->to = alpha;
  t->duration = duration;
  t->Play(true);
  t->ResetToBeginning();
  return t;
}

void TweenAlpha::Fields(FieldVisitor& f) {
  FieldsOfTweener(f);
  f("from", from);
  f("to", to);
}

// ---- TweenScale -------------------------------------------------------------

Vector3 TweenScale::value() const { return gameObject() ? transform().localScale : from; }

void TweenScale::OnUpdate(float factor, bool) {
  if (gameObject()) transform().localScale = Lerp(from, to, factor);
}

TweenScale* TweenScale::Begin(GameObject& go, float duration, Vector3 scale) {
  auto* t = ReuseOrAdd<TweenScale>(go);
  // The start is the scale the object has now, so a tween redirected midway goes on without a
  // jump.
  t->from = t->value();
  t->to = scale;
  t->duration = duration;
  t->Play(true);
  t->ResetToBeginning();
  return t;
}

void TweenScale::Fields(FieldVisitor& f) {
  FieldsOfTweener(f);
  f("from", from);
  f("to", to);
}

}  // namespace host::ui
