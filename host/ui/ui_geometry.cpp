/*
 * Inverts an affine matrix by inverting its 3x3 part and then taking the translation back through
 * that result.
 */
#include "host/ui/ui_geometry.h"

namespace host::ui {

Matrix4x4 InverseAffine(const Matrix4x4& m) {
  // The 3x3 linear part, inverted by cofactors; then the translation.
  const float a = m.At(0, 0), b = m.At(0, 1), c = m.At(0, 2);
  const float d = m.At(1, 0), e = m.At(1, 1), f = m.At(1, 2);
  const float g = m.At(2, 0), h = m.At(2, 1), i = m.At(2, 2);
  const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const float det = a * A + b * B + c * C;
  // Tested before the division. A uniform scale of 0.001 has a determinant of 1e-9 and is still
  // inverted.
  if (std::abs(det) < 1e-20f) return Matrix4x4{};
  const float k = 1.0f / det;
  const float inv[3][3] = {{A * k, -(b * i - c * h) * k, (b * f - c * e) * k},
                           {B * k, (a * i - c * g) * k, -(a * f - c * d) * k},
                           {C * k, -(a * h - b * g) * k, (a * e - b * d) * k}};
  Matrix4x4 r;
  // Elements are stored column by column, which puts the translation at indexes 12 to 14.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) r.m[col * 4 + row] = inv[row][col];
  const float tx = m.At(0, 3), ty = m.At(1, 3), tz = m.At(2, 3);
  // For a scale of 2 and a translation of 10, this gives 0.5 and -5.
  for (int row = 0; row < 3; ++row) r.m[12 + row] = -(inv[row][0] * tx + inv[row][1] * ty + inv[row][2] * tz);
  return r;
}

}  // namespace host::ui
