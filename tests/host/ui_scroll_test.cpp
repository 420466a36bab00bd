// Scroll views and wrap content driven through the input camera on the
// manual clock: drags move content under a fixed clip, throws keep moving
// and slow down, content springs back to its bounds, short content rests at
// its pivot, and a few recycled items show a long list.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "host/core/engine.h"
#include "host/ui/ui_camera.h"
#include "host/ui/ui_label.h"
#include "host/ui/ui_renderer.h"
#include "host/ui/ui_tween.h"
#include "host/ui/ui_scroll_view.h"
#include "host/ui/ui_wrap_content.h"
#include "ui_test_support.h"

namespace ui_scroll_test {

using namespace host;
using namespace host::ui;

// A 400 x 300 screen, one unit per pixel; pixel (200, 150) is the origin.
class UiScrollTest : public host::ui_test_support::UiFixture {
 protected:
  void SetUp() override {
    rootObject = MakeRoot(400, 300);
    root->minimumHeight = 2;
    root->UpdateScale(false);
    camera = rootObject->AddComponent<UICamera>();
    viewObject = GameObject::Create("view", rootObject.get());
    panel = viewObject->AddComponent<UIPanel>();
    panel->clipping = UIPanel::Clipping::Clip;
    panel->baseClipRegion = {0, 0, 200, 200};  // y from -100 to 100
    view = viewObject->AddComponent<UIScrollView>();
    view->movement = UIScrollView::Movement::Vertical;
    // Input anywhere on the clip: a drag area beside the content (the
    // content moves, the area stays).
    auto area = GameObject::Create("drag area", rootObject.get());
    auto* box = area->AddComponent<UIBoxCollider>();
    box->autoFromWidget = false;
    box->size = {200, 200};
    area->AddComponent<UIDragScrollView>()->scrollView.Set(std::static_pointer_cast<UIScrollView>(view->shared_from_this()));
  }

  // `count` rows of 200 x 50 below the view, the first's top at the clip's top.
  void Rows(int count) {
    for (int i = 0; i < count; ++i) Add<UIColorQuad>(viewObject.get(), "row" + std::to_string(i), 0, 75 - 50.0f * i, 200, 50);
  }

  // A drag by the input camera from the centre, in `steps` equal moves one
  // frame apart; released in the frame of the last move.
  void DragBy(float dy, int steps = 1, bool release = true) {
    Vector2 at{200, 150};
    camera->PointerDown(at);
    for (int i = 0; i < steps; ++i) {
      at.y += dy / static_cast<float>(steps);
      camera->PointerMove(at);
      if (i + 1 < steps) engine.Step();
    }
    if (release) camera->PointerUp(at);
  }

  // Where the content sits against the clip: the view's offset (units the
  // content moved up).
  float Scrolled() const { return viewObject->transform().localPosition.y; }

  std::shared_ptr<GameObject> rootObject, viewObject;
  UICamera* camera = nullptr;
  UIPanel* panel = nullptr;
  UIScrollView* view = nullptr;
};

TEST_F(UiScrollTest, DragMovesTheContentAndTheClipTogether) {
  Rows(10);
  view->dragEffect = UIScrollView::DragEffect::None;
  int started = 0, finished = 0;
  view->onDragStarted.Add([&] { ++started; });
  view->onDragFinished.Add([&] { ++finished; });
  DragBy(-120);  // the finger goes up 120 pixels: the content follows up
  EXPECT_NEAR(Scrolled(), 120, 0.01);
  EXPECT_NEAR(panel->clipOffset.y, -120, 0.01) << "the clip stays where it is on screen";
  EXPECT_FLOAT_EQ(viewObject->transform().localPosition.x, 0) << "a vertical view never moves sideways";
  EXPECT_EQ(started, 1);
  EXPECT_EQ(finished, 1);
  // The clip's world position did not change.
  const auto c = panel->worldClipCorners();
  EXPECT_NEAR(c[0].y * 150, -100, 0.01);
  EXPECT_NEAR(c[2].y * 150, 100, 0.01);
}

TEST_F(UiScrollTest, PastEitherEndTheContentResistsAndSpringsBack) {
  Rows(10);  // 500 units of content in a 200 clip: it may scroll 0..300
  int stopped = 0;
  view->onStoppedMoving.Add([&] { ++stopped; });
  DragBy(80, 1, false);  // pulled down past the top
  EXPECT_LT(Scrolled(), 0);
  EXPECT_GT(Scrolled(), -80) << "past the end a drag moves the content less than the finger";
  camera->PointerUp({200, 230});
  EXPECT_TRUE(view->isSpringing());
  engine.StepFrames(60);
  EXPECT_NEAR(Scrolled(), 0, 0.01) << "back against the top, exactly";
  EXPECT_NEAR(panel->clipOffset.y, 0, 0.01);
  EXPECT_EQ(stopped, 1);

  DragBy(-400);  // pushed past the bottom end: 300 is the farthest
  engine.StepFrames(60);
  EXPECT_NEAR(Scrolled(), 300, 0.01);
}

TEST_F(UiScrollTest, AThrowKeepsMovingSlowsDownAndStops) {
  Rows(40);  // room to glide
  int stopped = 0;
  view->onStoppedMoving.Add([&] { ++stopped; });
  DragBy(-100, 5);  // 20 pixels a frame: 600 units a second
  const float atRelease = Scrolled();
  EXPECT_NEAR(atRelease, 100, 0.01);
  EXPECT_GT(view->currentMomentum().y, 300);
  engine.Step();
  const float firstStep = Scrolled() - atRelease;
  engine.StepFrames(5);
  const float laterStep = Scrolled();
  engine.Step();
  EXPECT_GT(firstStep, 0) << "the content keeps going after the finger left";
  EXPECT_LT(Scrolled() - laterStep, firstStep) << "and slows down";
  engine.StepFrames(120);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(view->currentMomentum().y, 0);
  const float rest = Scrolled();
  engine.StepFrames(10);
  EXPECT_NEAR(Scrolled(), rest, 0.01);

  // A finger that stops before letting go throws nothing.
  DragBy(-50, 1, false);
  engine.StepFrames(6);  // held still for 0.2 s
  camera->PointerUp({200, 100});
  const float held = Scrolled();
  engine.StepFrames(10);
  EXPECT_NEAR(Scrolled(), held, 0.01);
}

TEST_F(UiScrollTest, ShortContentRestsAtItsPivotAndCanBeLockedWhenItFits) {
  Rows(2);  // 100 units in a 200 clip
  DragBy(-60);
  engine.StepFrames(60);
  EXPECT_NEAR(Scrolled(), 0, 0.01) << "content that fits springs back to the top";

  view->contentPivot = Pivot::BottomLeft;
  view->RestrictWithinBounds(true);
  EXPECT_NEAR(Scrolled(), -100, 0.01) << "or to the bottom with a bottom pivot";
  view->contentPivot = Pivot::TopLeft;
  view->ResetPosition();
  EXPECT_NEAR(Scrolled(), 0, 0.01);

  view->disableDragIfFits = true;
  EXPECT_FALSE(view->shouldMove());
  DragBy(-60);
  EXPECT_NEAR(Scrolled(), 0, 0.01) << "locked: it fits";
  // The same lock with content that overflows lets it move.
  Rows(6);
  view->InvalidateBounds();
  EXPECT_TRUE(view->shouldMove());
}

TEST_F(UiScrollTest, DragScrollViewOnItemsForwardsTheirInput) {
  Rows(10);
  view->dragEffect = UIScrollView::DragEffect::None;
  // A button-sized collider on the first row takes the hit instead of the view.
  GameObject* row = viewObject->transform().Find("row0");
  row->AddComponent<UIBoxCollider>();
  auto* forward = row->AddComponent<UIDragScrollView>();
  ASSERT_EQ(camera->Raycast({200, 75}), row);
  EXPECT_EQ(forward->target(), view);
  camera->PointerDown({200, 75});
  camera->PointerMove({200, 35});
  camera->PointerUp({200, 35});
  EXPECT_NEAR(Scrolled(), 40, 0.01);
}

TEST_F(UiScrollTest, DragAmountsAndEnds) {
  Rows(10);
  view->SetDragAmount(0, 1);
  EXPECT_NEAR(Scrolled(), 300, 0.01);
  view->SetDragAmount(0, 0.5f);
  EXPECT_NEAR(Scrolled(), 150, 0.01);
  view->ResetPosition();
  EXPECT_NEAR(Scrolled(), 0, 0.01);
  view->ResetPositionToEnd();
  EXPECT_NEAR(Scrolled(), 300, 0.01);
  const Rect b = view->bounds();
  EXPECT_FLOAT_EQ(b.yMax, 100);
  EXPECT_FLOAT_EQ(b.yMin, -400);
}

// ---- Wrap content -----------------------------------------------------------

class UiWrapContentTest : public UiScrollTest {
 protected:
  // Six rows of 50 recycled over `entries` entries; each item's name shows
  // the entry it was last given.
  void List(int entries) {
    auto content = GameObject::Create("content", viewObject.get());
    content->transform().localPosition = {0, 75, 0};  // the first row's centre
    for (int i = 0; i < 6; ++i) Add<UIColorQuad>(content.get(), "item" + std::to_string(i), 0, 0, 200, 50);
    wrap = content->AddComponent<UIWrapContent>();
    wrap->itemSize = 50;
    wrap->minIndex = -(entries - 1);  // downward: 0, -1, -2...
    wrap->maxIndex = 0;
    wrap->onInitializeItem = [this](GameObject* item, int, int realIndex) {
      shown[item] = -realIndex;
      ++updates;
    };
    engine.Step();  // Start lays the items out
  }

  // The entries the items show, in order from the top.
  std::vector<int> ShownInOrder() const {
    std::vector<std::pair<float, int>> byY;
    for (GameObject* item : wrap->children()) byY.push_back({-item->transform().localPosition.y, shown.at(item)});
    std::sort(byY.begin(), byY.end());
    std::vector<int> out;
    for (auto& [y, e] : byY) out.push_back(e);
    return out;
  }

  UIWrapContent* wrap = nullptr;
  std::map<GameObject*, int> shown;
  int updates = 0;
};

TEST_F(UiWrapContentTest, SixItemsShowAHundredEntriesInOrder) {
  List(100);
  EXPECT_EQ(ShownInOrder(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  view->dragEffect = UIScrollView::DragEffect::None;
  DragBy(-120);  // 2.4 rows up
  auto order = ShownInOrder();
  // The items still cover the clip and show consecutive entries.
  for (size_t i = 1; i < order.size(); ++i) EXPECT_EQ(order[i], order[i - 1] + 1);
  EXPECT_LE(order.front(), 2);
  EXPECT_GE(order.back(), 6);

  // Far down: the same six objects, entries around the clip.
  for (int i = 0; i < 40; ++i) DragBy(-50);
  order = ShownInOrder();
  for (size_t i = 1; i < order.size(); ++i) EXPECT_EQ(order[i], order[i - 1] + 1);
  const int firstVisible = static_cast<int>(std::floor(Scrolled() / 50));
  EXPECT_LE(order.front(), firstVisible);
  EXPECT_GE(order.back(), firstVisible + 3);
  EXPECT_EQ(wrap->children().size(), 6u);
}

TEST_F(UiWrapContentTest, TheEndsOfTheListHoldAndSpringBack) {
  List(10);  // 500 units: at most 300 scrolled
  for (int i = 0; i < 12; ++i) DragBy(-50);  // well past the end, with resistance
  engine.StepFrames(90);
  EXPECT_NEAR(Scrolled(), 300, 0.01) << "the last entry rests at the bottom of the clip";
  EXPECT_EQ(ShownInOrder().back(), 9) << "no item shows an entry past the end";
  EXPECT_EQ(ShownInOrder().front(), 4);
  // And back to the top.
  for (int i = 0; i < 12; ++i) DragBy(50);
  engine.StepFrames(90);
  EXPECT_NEAR(Scrolled(), 0, 0.01);
  EXPECT_EQ(ShownInOrder(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(UiWrapContentTest, AListWithoutEndsWrapsForEver) {
  List(1);
  wrap->minIndex = wrap->maxIndex = 0;
  for (int i = 0; i < 20; ++i) DragBy(50);  // upward past every start
  engine.StepFrames(60);
  EXPECT_LT(Scrolled(), -900) << "nothing pulls it back";
  EXPECT_FALSE(view->restrictWithinPanel);
  std::set<int> distinct;
  for (auto& [item, e] : shown) distinct.insert(e);
  EXPECT_EQ(distinct.size(), 6u);
}

// A recycled list scrolled into its middle, drawn: each row shows its entry,
// nothing shows outside the clip, and a spinner turned by its tween sits
// beside it. Written as a PNG (kept at $HYBRID_UI_LIST_SCREENSHOT when set).
TEST_F(UiWrapContentTest, ScrolledListScreenshot) {
  List(100);
  // Rows: a shade and a label with the entry.
  for (GameObject* item : wrap->children()) {
    auto* shade = item->GetComponent<UIColorQuad>();
    shade->color = {0.2f, 0.3f, 0.5f, 1};
    shade->height = 46;
    auto* label = Add<UILabel>(item, "label", 0, 0, 190, 46, {1, 1, 1, 1}, 1);
    label->fontSize = 24;
  }
  wrap->onInitializeItem = [this](GameObject* item, int, int realIndex) {
    shown[item] = -realIndex;
    if (GameObject* l = item->transform().Find("label"))
      l->GetComponent<UILabel>()->text = "Entry " + std::to_string(-realIndex) + " 条目";
  };
  wrap->SortBasedOnScrollMovement();
  view->dragEffect = UIScrollView::DragEffect::None;
  for (int i = 0; i < 25; ++i) DragBy(-50);  // entry 25 at the top of the clip
  auto spinner = GameObject::Create("spinner", rootObject.get());
  spinner->transform().localPosition = {150, 0, 0};
  Add<UIColorQuad>(spinner.get(), "blade", 0, 20, 8, 40, {1, 0.8f, 0.2f, 1});
  auto* turn = spinner->AddComponent<TweenRotation>();
  turn->to = {0, 0, -360};
  turn->duration = 1;
  turn->style = UITweener::Style::Loop;
  engine.StepFrames(4);  // a tenth of a turn (the first frame only starts it)

  UIRenderer renderer(400, 300);
  renderer.clearColor = {0.05f, 0.05f, 0.08f, 1};
  renderer.Render(*rootObject);
  const std::string file = (std::filesystem::temp_directory_path() / "hybrid_ui_list.png").string();
  ASSERT_TRUE(renderer.WritePNG(file));
  if (const char* keep = std::getenv("HYBRID_UI_LIST_SCREENSHOT"))
    std::filesystem::copy_file(file, keep, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(file);

  EXPECT_NEAR(Scrolled(), 1250, 0.01);
  const Image img = renderer.Capture();
  auto px = [&](int x, int y) { return std::array<uint8_t, 4>{img.rgba[(y * 400 + x) * 4], img.rgba[(y * 400 + x) * 4 + 1],
                                                              img.rgba[(y * 400 + x) * 4 + 2], 255}; };
  // Rows fill the clip (pixels 50..250 high) and nothing lies above or below.
  EXPECT_EQ(px(110, 52)[2], 128) << "a row at the clip's top";
  EXPECT_EQ(px(110, 245)[2], 128) << "and at its bottom";
  EXPECT_EQ(px(110, 45)[2], 20) << "nothing above the clip";
  EXPECT_EQ(px(110, 255)[2], 20) << "nor below";
  // The top row shows entry 25.
  std::map<int, GameObject*> byEntry;
  for (auto& [item, e] : shown) byEntry[e] = item;
  ASSERT_TRUE(byEntry.count(25));
  EXPECT_EQ(byEntry[25]->transform().Find("label")->GetComponent<UILabel>()->text, "Entry 25 条目");
}

}  // namespace ui_scroll_test
