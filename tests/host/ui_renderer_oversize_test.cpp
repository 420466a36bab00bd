// A solid quad larger than the image fills the image and nothing beyond it
// (the sanitizer build sees a write outside the pixel buffer).
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/platform/application.h"
#include "host/time/clock.h"
#include "host/ui/ui_renderer.h"
#include "host/ui/ui_root.h"
#include "host/ui/ui_widget.h"

namespace {

TEST(UIRendererOversizeTest, AQuadPastEveryEdgeFillsTheImageOnly) {
  host::ManualClock clock;
  host::Engine engine(clock);
  host::Application::SetScreenSize(64, 32);
  auto root = host::GameObject::Create("UI Root");
  root->AddComponent<host::ui::UIRoot>();
  auto quad = host::GameObject::Create("Quad", root.get());
  auto* fill = quad->AddComponent<host::ui::UIColorQuad>();
  fill->width = 5000;
  fill->height = 3000;
  fill->color = host::Color{1, 0, 0, 1};
  engine.Step();
  host::ui::UIRenderer renderer(64, 32);
  renderer.Render(*root);
  for (auto [x, y] : {std::array<int, 2>{0, 0}, {63, 31}, {32, 16}})
    EXPECT_EQ(renderer.PixelAt(x, y), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << x << "," << y;
}

}  // namespace
