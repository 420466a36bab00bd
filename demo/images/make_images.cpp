// hybrid-demo-images OUT VARIANT: the splash and login images of the demo
// content, drawn here so that no image is kept in the repository:
// GameTexture/splash-Common.png, ef.png, splash.png, loading.png,
// loginbg.png and login_logo.png below OUT. VARIANT (a small number) shifts
// the colours, so a later build can ship a changed image. Small on purpose
// (240 x 135; logos 64 x 64): the demo builds with every build.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/assets/image_codec.h"

namespace {

struct Colour {
  double r, g, b;
};

// A diagonal gradient between two colours with a ring in the middle.
std::vector<std::uint8_t> Draw(int w, int h, Colour from, Colour to, Colour ring) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  const double cx = w / 2.0, cy = h / 2.0, radius = std::min(w, h) * 0.3;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double t = (static_cast<double>(x) / w + static_cast<double>(y) / h) / 2.0;
      Colour c{from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t};
      const double d = std::hypot(x - cx, y - cy);
      if (std::abs(d - radius) < radius * 0.12) c = ring;
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(c.r * 255);
      p[1] = static_cast<std::uint8_t>(c.g * 255);
      p[2] = static_cast<std::uint8_t>(c.b * 255);
      p[3] = 255;
    }
  }
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hybrid-demo-images OUT VARIANT\n");
    return 2;
  }
  const std::filesystem::path out = std::filesystem::path(argv[1]) / "GameTexture";
  const double v = std::atoi(argv[2]) * 0.15;
  std::filesystem::create_directories(out);
  struct Image {
    const char* name;
    int w, h;
    Colour from, to, ring;
  };
  const Image images[] = {
      {"splash-Common.png", 240, 135, {0.05, 0.1, 0.3}, {0.2, 0.5, 0.8}, {1, 1, 1}},
      {"ef.png", 240, 135, {0.3, 0.05, 0.1}, {0.8, 0.4, 0.2}, {1, 0.9, 0.6}},
      {"splash.png", 240, 135, {0.1, 0.3, 0.1}, {0.4, 0.8, 0.5}, {1, 1, 1}},
      {"loading.png", 240, 135, {0.1, 0.1, 0.15 + v}, {0.3 + v, 0.2, 0.5}, {0.9, 0.8, 0.2}},
      {"loginbg.png", 240, 135, {0.2, 0.1, 0.3}, {0.6, 0.3, 0.7}, {0.9, 0.9, 1}},
      {"login_logo.png", 64, 64, {0.9, 0.6, 0.1}, {1.0, 0.8, 0.3}, {0.3, 0.1, 0.0}},
  };
  for (const Image& image : images) {
    const auto rgba = Draw(image.w, image.h, image.from, image.to, image.ring);
    if (!host::WritePNGFile((out / image.name).string(), image.w, image.h, rgba)) {
      std::fprintf(stderr, "hybrid-demo-images: cannot write %s\n", (out / image.name).c_str());
      return 3;
    }
  }
  return 0;
}
