// Small vector, rotation and matrix types for transforms and layout.
#pragma once

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

namespace host {

// Equality in these types compares components exactly, with no tolerance, so values reached by
// different arithmetic can differ in the last bit.
struct Vector2 {
  float x = 0, y = 0;
  bool operator==(const Vector2&) const = default;
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vector3&) const = default;
  Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  static float Distance(const Vector3& a, const Vector3& b) { return (a - b).Magnitude(); }
};

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
  bool operator==(const Vector4&) const = default;
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
};

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  bool operator==(const Quaternion&) const = default;
  // Hamilton product: a * b turns by b first, then by a. Nothing is normalized, so unit length is
  // kept only up to rounding.
  Quaternion operator*(const Quaternion& q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
            w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z};
  }
  // Rotation about the axes in degrees, applied Z, then X, then Y.
  static Quaternion Euler(float xDeg, float yDeg, float zDeg);
};

// Column-major 4x4 matrix: m[col * 4 + row].
struct Matrix4x4 {
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  static Matrix4x4 TRS(const Vector3& t, const Quaternion& r, const Vector3& s);
  Matrix4x4 operator*(const Matrix4x4& o) const;
  Vector3 MultiplyPoint(const Vector3& p) const;
  float At(int row, int col) const { return m[col * 4 + row]; }
};

inline Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
  // pi / 360 turns degrees into half the angle in radians, as quaternions hold half-angle sines
  // and cosines: Euler(0, 90, 0) is about (0, 0.707, 0, 0.707) and turns +Z to +X.
  constexpr float k = 3.14159265358979f / 360.0f;
  float cx = std::cos(xDeg * k), sx = std::sin(xDeg * k);
  float cy = std::cos(yDeg * k), sy = std::sin(yDeg * k);
  float cz = std::cos(zDeg * k), sz = std::sin(zDeg * k);
  Quaternion qx{sx, 0, 0, cx}, qy{0, sy, 0, cy}, qz{0, 0, sz, cz};
  return qy * qx * qz;
}

inline Matrix4x4 Matrix4x4::TRS(const Vector3& t, const Quaternion& q, const Vector3& s) {
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  Matrix4x4 r;
  // Each row of this list is one matrix column, multiplied by one factor of s, so a point is
  // scaled first, then rotated, then moved by t. The formulas need a unit q; its length is not
  // checked here.
  r.m = {(1 - 2 * (yy + zz)) * s.x, 2 * (xy + wz) * s.x,       2 * (xz - wy) * s.x,       0,
         2 * (xy - wz) * s.y,       (1 - 2 * (xx + zz)) * s.y, 2 * (yz + wx) * s.y,       0,
         2 * (xz + wy) * s.z,       2 * (yz - wx) * s.z,       (1 - 2 * (xx + yy)) * s.z, 0,
         t.x,                       t.y,                       t.z,                       1};
  return r;
}

inline Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
  Matrix4x4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float v = 0;
      // Row of this matrix times column of o: the product applies o first, so localToWorldMatrix
      // puts each parent on the left.
      for (int k = 0; k < 4; ++k) v += m[k * 4 + row] * o.m[c * 4 + k];
      r.m[c * 4 + row] = v;
    }
  return r;
}

// Takes p with w = 1 and ignores the bottom row, which suits TRS matrices and their products; the
// zero point yields the translation.
inline Vector3 Matrix4x4::MultiplyPoint(const Vector3& p) const {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// JSON forms used by scene and prefab documents: arrays of numbers.
inline void to_json(nlohmann::json& j, const Vector2& v) { j = {v.x, v.y}; }
// In these readers at() throws on a missing element and extra elements are ignored. The value is
// built before it is assigned, so a failed read leaves the target unchanged.
inline void from_json(const nlohmann::json& j, Vector2& v) { v = {j.at(0).get<float>(), j.at(1).get<float>()}; }
inline void to_json(nlohmann::json& j, const Vector3& v) { j = {v.x, v.y, v.z}; }
inline void from_json(const nlohmann::json& j, Vector3& v) {
  v = {j.at(0).get<float>(), j.at(1).get<float>(), j.at(2).get<float>()};
}
inline void to_json(nlohmann::json& j, const Vector4& v) { j = {v.x, v.y, v.z, v.w}; }
inline void from_json(const nlohmann::json& j, Vector4& v) {
  v = {j.at(0).get<float>(), j.at(1).get<float>(), j.at(2).get<float>(), j.at(3).get<float>()};
}
inline void to_json(nlohmann::json& j, const Color& c) { j = {c.r, c.g, c.b, c.a}; }
inline void from_json(const nlohmann::json& j, Color& c) {
  // Alpha may be left out: [1, 0, 0] reads as opaque red with a = 1.
  c = {j.at(0).get<float>(), j.at(1).get<float>(), j.at(2).get<float>(), j.size() > 3 ? j.at(3).get<float>() : 1.0f};
}
inline void to_json(nlohmann::json& j, const Quaternion& q) { j = {q.x, q.y, q.z, q.w}; }
inline void from_json(const nlohmann::json& j, Quaternion& q) {
  q = {j.at(0).get<float>(), j.at(1).get<float>(), j.at(2).get<float>(), j.at(3).get<float>()};
}

}  // namespace host
