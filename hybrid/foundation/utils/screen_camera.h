// What the screen-visibility helpers need from a camera: the projection of a
// world point to pixels and the pixel size of the view.
//
// The host runtime has no scene camera yet; the UI toolkit's camera (or a
// test's fixed projection) implements this. Screen points have x to the
// right and y upwards from the bottom-left corner in pixels, z the distance
// in front of the camera. Main thread only.
#pragma once

#include "host/core/math.h"

namespace hybrid {

class ScreenCamera {
 public:
  virtual ~ScreenCamera() = default;
  virtual host::Vector3 WorldToScreenPoint(const host::Vector3& position) const = 0;
  virtual int pixelWidth() const = 0;
  virtual int pixelHeight() const = 0;
};

}  // namespace hybrid
