// The UI toolkit's widgets without pixels: root scaling, anchors, grids,
// buttons, progress bars, labels' layout, and widgets from documents.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/scene/document.h"
#include "host/ui/font.h"
#include "host/ui/ui_button.h"
#include "host/ui/ui_grid.h"
#include "host/ui/ui_label.h"
#include "host/ui/ui_progress_bar.h"
#include "host/ui/ui_sprite.h"
#include "ui_test_support.h"

namespace ui_widgets_test {

using namespace host;
using namespace host::ui;

// A root whose height is chosen by the derived class, as a game's root does.
class UiTestTallRoot : public UIRoot {
  HOST_COMPONENT(UiTestTallRoot, UIRoot)
 public:
  // Constant on whatever screen, so the root's scale must come out as 2 / 1000 = 0.002; the scale
  // test below looks for that number.
  int activeHeight() const override { return 1000; }
};

// Adds nothing to the fixture: the subclass gives these tests a suite name of their own while they
// share its engine, its helpers and the restoring of the screen size in TearDown.
class UiWidgetsTest : public host::ui_test_support::UiFixture {};

// ---- root scaling ----------------------------------------------------------

TEST_F(UiWidgetsTest, RootActiveHeightOnLandscapeAndPortraitScreens) {
  struct Case {
    const char* what;
    int w, h;
    UIRoot::Scaling style;
    bool fitWidth, fitHeight, shrinkPortrait;
    // The height of the screen in UI units, which equals its height in pixels only where the
    // scaling is pixel-perfect.
    int expected;
  };
  // Flexible keeps the pixel height within limits: 1920 is cut to 1536 and 200 raised to 320. The
  // constrained results fit a design of 1280 x 720: fixing the width on 1080 x 1920 gives 1280 *
  // 1920 / 1080 = 2275.6, rounded to 2276, and filling 2560 x 1080 gives 1280 * 1080 / 2560 = 540.
  const Case cases[] = {
      {"flexible landscape: pixel-perfect", 1280, 720, UIRoot::Scaling::Flexible, false, true, false, 720},
      {"flexible portrait", 1080, 1920, UIRoot::Scaling::Flexible, false, true, false, 1536},
      {"flexible portrait, below the maximum", 720, 1280, UIRoot::Scaling::Flexible, false, true, false, 1280},
      {"flexible portrait shrunk", 720, 1280, UIRoot::Scaling::Flexible, false, true, true, 2276},
      {"flexible below the minimum", 400, 200, UIRoot::Scaling::Flexible, false, true, false, 320},
      {"fixed height landscape", 1920, 1080, UIRoot::Scaling::Constrained, false, true, false, 720},
      {"fixed height portrait", 1080, 1920, UIRoot::Scaling::Constrained, false, true, false, 720},
      {"fixed width portrait", 1080, 1920, UIRoot::Scaling::Constrained, true, false, false, 2276},
      {"fit both, portrait: the width decides", 1080, 1920, UIRoot::Scaling::Constrained, true, true, false, 2276},
      {"fit both, wide: the height decides", 2560, 1080, UIRoot::Scaling::Constrained, true, true, false, 720},
      {"fill, wide: the width decides", 2560, 1080, UIRoot::Scaling::Constrained, false, false, false, 540},
      {"constrained on mobiles, on the desktop", 1920, 1080, UIRoot::Scaling::ConstrainedOnMobiles, false, true,
       false, 1080},
  };
  // One root serves all cases, so each case must set the screen and all four scaling fields; a
  // field left out would carry over from the case before.
  auto go = MakeRoot(1280, 720);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetScreen(c.w, c.h);
    root->scalingStyle = c.style;
    root->fitWidth = c.fitWidth;
    root->fitHeight = c.fitHeight;
    root->shrinkPortraitUI = c.shrinkPortrait;
    EXPECT_EQ(root->activeHeight(), c.expected);
    root->UpdateScale(false);
    // The active height always spans 2 world units. The tolerance is tight enough to catch an
    // error of one unit even at the largest height: 2 / 2275 and 2 / 2276 differ by about 3.9e-7.
    EXPECT_NEAR(go->transform().localScale.y, 2.0f / static_cast<float>(c.expected), 1e-7f);
    EXPECT_NEAR(go->transform().localScale.x, 2.0f / static_cast<float>(c.expected), 1e-7f);
  }
}

TEST_F(UiWidgetsTest, RootScaleChangeMovesAnchoredWidgetsAndOverridesAreUsed) {
  auto go = MakeRoot(1280, 720);
  // A full-screen widget, anchored to the root's screen on all sides.
  auto* bg = Add<UIColorQuad>(go.get(), "bg", 0, 0, 10, 10);
  // These two edges keep their default relative position while the right and top ones go to 1, the
  // far side, so the 10 x 10 widget is stretched over the whole screen.
  for (UIAnchor* a : {&bg->leftAnchor, &bg->bottomAnchor}) a->target.Set(go);
  for (UIAnchor* a : {&bg->rightAnchor, &bg->topAnchor}) {
    a->target.Set(go);
    a->relative = 1;
  }
  bg->updateAnchors = UIWidget::AnchorUpdate::OnStart;  // moved only by the root's message
  int messages = 0;
  // The handler has to re-anchor the widget itself. If it only counted, the widget would still
  // have its landscape size after the screen turns.
  bg->OnMessage("UpdateAnchors", [&](const std::string&) {
    ++messages;
    bg->UpdateAnchors();
  });
  // The first step runs Start, which is where an OnStart widget takes its anchored size.
  engine.Step();
  EXPECT_EQ(bg->width, 1280);
  EXPECT_EQ(bg->height, 720);
  EXPECT_EQ(messages, 0) << "the scale was set at Awake: no change since";

  // Nothing tells the root about the new size; it notices during its own update in the next step,
  // rescales and then sends the message.
  SetScreen(1080, 1920);  // portrait
  engine.Step();
  EXPECT_EQ(messages, 1);
  // The 1920 pixels are cut to the maximum height, so one UI unit is now 1.25 pixels and the width
  // follows as 1080 / 1.25 = 864.
  EXPECT_EQ(root->activeHeight(), 1536);
  EXPECT_EQ(bg->height, 1536);
  EXPECT_EQ(bg->width, 864);  // 1536 * 1080 / 1920
  engine.Step();
  EXPECT_EQ(messages, 1) << "an unchanged scale sends nothing";

  // A derived root's height hook decides the scale.
  auto tall = GameObject::Create("Tall Root");
  // Adding the component is enough to set the scale, with no engine step in between. The screen is
  // still 1080 x 1920 here, where a plain root would give 2 / 1536.
  tall->AddComponent<UiTestTallRoot>();
  EXPECT_NEAR(tall->transform().localScale.y, 0.002f, 1e-7f);
}

TEST_F(UiWidgetsTest, WidgetCornersFollowPivotAndTransform) {
  auto go = MakeRoot(640, 360);
  // The widget is added directly under the root, so its position (10, 20) and its size are both in
  // the root's UI units.
  auto* w = Add<UIWidget>(go.get(), "w", 10, 20, 100, 40);
  w->pivot = Pivot::BottomLeft;
  // Corner 0 is the bottom left, 1 the top left and 2 the top right, relative to the pivot. The
  // pivot sits at the local origin, so changing it moves the rectangle and leaves the transform
  // alone.
  auto c = w->localCorners();
  EXPECT_EQ(c[0], (Vector3{0, 0, 0}));
  EXPECT_EQ(c[2], (Vector3{100, 40, 0}));
  w->pivot = Pivot::TopRight;
  c = w->localCorners();
  EXPECT_EQ(c[0], (Vector3{-100, -40, 0}));
  EXPECT_EQ(c[1], (Vector3{-100, 0, 0}));
  w->pivot = Pivot::Center;
  const auto world = w->worldCorners();
  // On a 360 pixel high screen the flexible root keeps one unit per pixel, so its scale is 2 /
  // 360. The left edge is then at (10 - 50) * s, about -0.222, and the top at (20 + 20) * s, about
  // 0.222.
  const float s = 2.0f / 360;
  EXPECT_NEAR(world[0].x, (10 - 50) * s, 1e-6f);
  EXPECT_NEAR(world[2].y, (20 + 20) * s, 1e-6f);
}

TEST_F(UiWidgetsTest, PanelsAreFoundOrMadeAndListTheirMovers) {
  auto go = MakeRoot(640, 360);
  auto* w = Add<UIWidget>(go.get(), "w", 0, 0, 10, 10);
  auto deep = GameObject::Create("deep", w->gameObject());
  // Without the second argument the search only looks and leaves the hierarchy as it was.
  EXPECT_EQ(UIPanel::Find(*deep), nullptr);
  // With true a missing panel is created, and on the topmost object rather than on the one asked
  // about, so that all widgets below the root share it.
  UIPanel* made = UIPanel::Find(*deep, true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->gameObject(), go.get()) << "made on the root";
  EXPECT_EQ(UIPanel::Find(*deep, true), made);

  auto moverObject = GameObject::Create("mover", go.get());
  auto* mover = moverObject->AddComponent<UIWidget>();
  made->AddMover(mover);
  // Adding the same mover again has no effect; a second entry would also survive the single
  // RemoveMover below.
  made->AddMover(mover);
  EXPECT_EQ(made->movers(), (std::vector<Component*>{mover}));
  made->RemoveMover(mover);
  EXPECT_TRUE(made->movers().empty());
  made->AddMover(mover);
  // From here on the mover pointer dangles. Only the panel's list may be looked at, and it drops
  // the entry during the next step without a call to RemoveMover.
  engine.DestroyImmediate(moverObject.get());
  moverObject.reset();
  engine.Step();
  EXPECT_TRUE(made->movers().empty()) << "destroyed movers drop out";
}

// ---- grid ----------------------------------------------------------------

TEST_F(UiWidgetsTest, GridLaysOutOnlyActiveChildren) {
  auto go = MakeRoot(640, 360);
  auto gridObject = GameObject::Create("grid", go.get());
  auto* grid = gridObject->AddComponent<UIGrid>();
  grid->cellWidth = 100;
  grid->cellHeight = 50;
  grid->maxPerLine = 2;
  std::vector<std::shared_ptr<GameObject>> items;
  // The names are out of order on purpose, so that layout by creation and layout by name give
  // different results. The indices stand for d = 0, a = 1, c = 2 and b = 3.
  for (const char* n : {"d", "a", "c", "b"}) items.push_back(GameObject::Create(n, gridObject.get()));
  items[1]->SetActive(false);
  // An unusual position, including a z of its own, shows whether the layout touches the hidden
  // child at all.
  items[1]->transform().localPosition = {7, 7, 3};
  // With a hidden, the visible d, c and b close up: two cells in the first row at x 0 and 100,
  // then b in the next row at y -50, since y points up.
  grid->Reposition();
  auto at = [](const std::shared_ptr<GameObject>& o) {
    return Vector2{o->transform().localPosition.x, o->transform().localPosition.y};
  };
  EXPECT_EQ(at(items[0]), (Vector2{0, 0}));
  EXPECT_EQ(at(items[2]), (Vector2{100, 0}));
  EXPECT_EQ(at(items[3]), (Vector2{0, -50}));
  EXPECT_EQ(items[1]->transform().localPosition, (Vector3{7, 7, 3})) << "inactive children are not moved";
  EXPECT_EQ(grid->GetChildList().size(), 3u);

  // Shown again: it takes its cell at the next layout, asked for by flag.
  engine.Step();  // Start lays out once
  int layouts = 0;
  // Added after the step in which Start lays out, so that first layout is not counted.
  grid->onReposition.Add([&] { ++layouts; });
  items[1]->SetActive(true);
  // The flag is a request for one layout in the next update, which clears it again; the step after
  // that therefore lays out nothing.
  grid->repositionNow = true;
  engine.Step();
  EXPECT_EQ(layouts, 1);
  // The child returns to its place by creation order, second after d, and pushes c into the next
  // row.
  EXPECT_EQ(at(items[1]), (Vector2{100, 0}));
  EXPECT_EQ(at(items[2]), (Vector2{0, -50}));
  engine.Step();
  EXPECT_EQ(layouts, 1) << "no layout without a request";

  // Sorted by name, centred on the grid, in columns.
  grid->sorting = UIGrid::Sorting::Alphabetic;
  // Centring moves every cell by half the distance between the first and last ones, 100 / 2 to the
  // left and 50 / 2 up: d goes from (100, -50) to (50, -25).
  grid->pivot = Pivot::Center;
  // In this arrangement maxPerLine limits the rows of a column instead of the columns of a row.
  grid->arrangement = UIGrid::Arrangement::Vertical;
  grid->Reposition();
  // a b | c d in columns of two: a (0,0) b (0,-50) c (100,0) d (100,-50), centred.
  EXPECT_EQ(at(items[1]), (Vector2{-50, 25}));
  EXPECT_EQ(at(items[3]), (Vector2{-50, -25}));
  EXPECT_EQ(at(items[2]), (Vector2{50, 25}));
  EXPECT_EQ(at(items[0]), (Vector2{50, -25}));
}

// ---- button --------------------------------------------------------------

TEST_F(UiWidgetsTest, ButtonClickRunsEachCallbackOncePerClick) {
  auto go = MakeRoot(640, 360);
  auto* face = Add<UIColorQuad>(go.get(), "ok", 0, 0, 100, 40, {0.2f, 0.4f, 0.6f, 0.8f});
  auto* button = face->gameObject()->AddComponent<UIButton>();
  std::vector<std::string> calls;
  UIButton* seen = nullptr;
  button->onClick.Add([&] {
    calls.push_back("first");
    // The current button is set only while its callbacks run, so it has to be noted from inside
    // one; after the click it is null again.
    seen = UIButton::current();
  });
  // Stays 0 until the second callback has added the late one. The check on it keeps the next click
  // from adding another copy.
  int lateToken = 0;
  button->onClick.Add([&] {
    calls.push_back("second");
    // Added during a click: runs from the next click on.
    if (!lateToken) lateToken = button->onClick.Add([&] { calls.push_back("late"); });
  });

  // Pressing and releasing change the look only. The callbacks run from OnClick, so each name is
  // expected once, not twice.
  button->OnPress(true);
  button->OnPress(false);
  button->OnClick();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(seen, button);
  EXPECT_EQ(UIButton::current(), nullptr);

  calls.clear();
  button->OnClick();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "late"}));

  // Disabled (by flag, or the component, or the object): clicks run nothing.
  calls.clear();
  // Each way of disabling is undone before the next is tried, so every click is blocked by one
  // cause alone. The list is checked once at the end, where a single callback from the three
  // clicks would show.
  button->SetIsEnabled(false);
  button->OnClick();
  button->SetIsEnabled(true);
  button->SetEnabled(false);
  button->OnClick();
  button->SetEnabled(true);
  face->gameObject()->SetActive(false);
  button->OnClick();
  face->gameObject()->SetActive(true);
  EXPECT_TRUE(calls.empty());

  // SetOnClick replaces the list; a handler may destroy the button.
  int replaced = 0;
  // The callback destroys the button whose list is being run, so the click must not touch the
  // button's members once the callback returns. Afterwards the face and button pointers are dead
  // and only local variables are checked.
  button->SetOnClick([&] {
    ++replaced;
    engine.DestroyImmediate(face->gameObject());
  });
  button->OnClick();
  EXPECT_EQ(replaced, 1);
  // Still empty, so the three earlier callbacks were dropped and not just joined by the new one.
  EXPECT_TRUE(calls.empty());
}

TEST_F(UiWidgetsTest, ButtonStatesChangeTheTargetsLook) {
  auto go = MakeRoot(640, 360);
  auto atlasTexture = std::make_shared<Texture2D>(4, 4);
  auto atlas = UIAtlas::FromJson("atlas", atlasTexture,
                                 nlohmann::json::parse(R"({"sprites": [{"name": "up", "width": 2, "height": 2},
                                                                        {"name": "down", "x": 2, "width": 2, "height": 2}]})"));
  auto* sprite = Add<UISprite>(go.get(), "btn", 0, 0, 100, 40, {1, 1, 1, 0.5f});
  sprite->atlas = atlas;
  // The name must be set before the button is added, because the button takes its normal sprite
  // from the target at that moment.
  sprite->spriteName = "up";
  auto* button = sprite->gameObject()->AddComponent<UIButton>();
  button->pressedSprite = "down";
  EXPECT_EQ(button->normalSprite, "up");

  button->OnHover(true);
  EXPECT_EQ(button->state(), UIButton::State::Hover);
  EXPECT_EQ(sprite->color.r, button->hover.r);
  // The state's tint leaves the target's own transparency in place, so a half-transparent button
  // stays so while hovered.
  EXPECT_FLOAT_EQ(sprite->color.a, 0.5f);
  button->OnPress(true);
  EXPECT_EQ(button->state(), UIButton::State::Pressed);
  EXPECT_EQ(sprite->spriteName, "down");
  EXPECT_EQ(sprite->color.g, button->pressed.g);
  // The pointer has not left the button, so releasing leads back to Hover and not to Normal.
  button->OnPress(false);
  EXPECT_EQ(button->state(), UIButton::State::Hover);
  EXPECT_EQ(sprite->spriteName, "up") << "no hover sprite: the normal one";
  button->OnHover(false);
  // The whole original colour is restored, which requires the button to remember it from before
  // the first tint.
  EXPECT_EQ(sprite->color, (Color{1, 1, 1, 0.5f}));
  button->SetIsEnabled(false);
  EXPECT_EQ(button->state(), UIButton::State::Disabled);
  EXPECT_EQ(sprite->color.r, button->disabledColor.r);
  // Pointer events do not bring a disabled button out of its state; only enabling it does.
  button->OnHover(true);
  EXPECT_EQ(button->state(), UIButton::State::Disabled);
}

// ---- progress bar ----------------------------------------------------------

TEST_F(UiWidgetsTest, ProgressBarClampsSnapsAndNotifies) {
  auto go = MakeRoot(640, 360);
  auto* fg = Add<UIColorQuad>(go.get(), "fg", 0, 0, 200, 20);
  auto* bar = go->AddComponent<UIProgressBar>();
  // The reference is made from the widget's existing owner. A new shared_ptr built from the raw
  // pointer would be a second owner and destroy the widget twice.
  bar->foregroundWidget.Set(std::static_pointer_cast<UIWidget>(fg->shared_from_this()));
  int changes = 0;
  bar->onChange.Add([&] { ++changes; });
  struct Case {
    float in, value;
    bool shown;
  };
  // Values are clamped to 0..1 and NaN counts as 0. The last case keeps its value but hides the
  // foreground: 0.0005 of 200 units is a strip only 0.1 wide.
  const Case cases[] = {{0.25f, 0.25f, true}, {-3, 0, false}, {2, 1, true},
                        {std::numeric_limits<float>::quiet_NaN(), 0, false}, {0.0005f, 0.0005f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    bar->SetValue(c.in);
    EXPECT_FLOAT_EQ(bar->value(), c.value);
    EXPECT_FLOAT_EQ(fg->drawRegion.z, c.value);
    EXPECT_EQ(fg->enabled(), c.shown);
  }
  // Every case differs from the value before it (0.25, 0, 1, 0, 0.0005), so each one notifies
  // once.
  EXPECT_EQ(changes, 5);
  bar->SetValue(0.0005f);
  EXPECT_EQ(changes, 5) << "the same value is no change";

  // Five steps are four intervals of 0.25. 0.6 / 0.25 = 2.4 rounds to step 2, which is 0.5; 0.55 /
  // 0.25 = 2.2 gives the same step, so the comparison for a change must follow the snapping.
  bar->numberOfSteps = 5;  // 0, .25, .5, .75, 1
  bar->SetValue(0.6f);
  EXPECT_FLOAT_EQ(bar->value(), 0.5f);
  bar->SetValue(0.55f);
  EXPECT_EQ(changes, 6) << "a move within the same step is no change";

  // Zero steps makes the bar continuous again; with five steps 0.3 would have snapped to 0.25.
  bar->numberOfSteps = 0;
  bar->fillDirection = UIProgressBar::FillDirection::BottomToTop;
  bar->SetValue(0.3f);
  // Filling upwards moves the region's top edge, the fourth number, and puts the right edge back
  // to 1.
  EXPECT_EQ(fg->drawRegion, (Vector4{0, 0, 1, 0.3f}));
}

// ---- label layout ----------------------------------------------------------

TEST_F(UiWidgetsTest, LabelOverflowRules) {
  auto go = MakeRoot(640, 360);
  // The rest depends on real font metrics, so the test stops here when the fonts are missing.
  ASSERT_GE(FontLibrary::Shared().faceCount(), 2) << "DejaVu Sans and WenQuanYi Micro Hei are installed";
  auto* label = Add<UILabel>(go.get(), "label", 0, 0, 120, 30);
  label->text = "Checking for updates, please wait";
  label->fontSize = 20;

  label->overflow = UILabel::Overflow::ResizeFreely;
  // Asking for the printed size runs the layout, and in this mode the layout writes the label's
  // width as well.
  const Vector2 freeSize = label->printedSize();
  EXPECT_EQ(label->width, static_cast<int>(std::ceil(freeSize.x)));
  EXPECT_GT(label->width, 200);
  EXPECT_EQ(label->ProcessText().lineCount, 1);

  // ResizeFreely has overwritten the width, so it is set back before wrapping is tried.
  label->width = 120;
  label->overflow = UILabel::Overflow::ResizeHeight;
  const TextLayout& wrapped = label->ProcessText();
  EXPECT_GE(wrapped.lineCount, 3);
  EXPECT_LE(wrapped.width, 120.0f);
  EXPECT_EQ(label->height, static_cast<int>(std::ceil(wrapped.height)));

  // ResizeHeight has grown the height in the same way. Back at 30 there is room for one line of
  // size 20 but not for a second, so the clamped text is incomplete.
  label->height = 30;
  label->overflow = UILabel::Overflow::ClampContent;
  EXPECT_EQ(label->ProcessText().lineCount, 1);
  EXPECT_FALSE(label->ProcessText().complete);

  label->overflow = UILabel::Overflow::ShrinkContent;
  // Shrinking lowers the size used for drawing until all the text fits the 120 x 30 box; the
  // fontSize field keeps its 20.
  EXPECT_LT(label->printedFontSize(), 20);
  EXPECT_TRUE(label->ProcessText().complete);
  EXPECT_LE(label->printedSize().y, 30.0f);

  // The language offset changes the size used.
  label->text = "OK";
  label->overflow = UILabel::Overflow::ResizeFreely;
  const float before = label->printedSize().x;
  UILabel::SetFontSizeOffset(10);
  EXPECT_EQ(label->effectiveFontSize(), 30);
  EXPECT_GT(label->printedSize().x, before);
  // The offset is static and shared by all labels, so it must go back to 0 or it would change the
  // sizes in later tests.
  UILabel::SetFontSizeOffset(0);
}

TEST_F(UiWidgetsTest, LabelSizesFromDocumentsStayBounded) {
  auto go = MakeRoot(640, 360);
  auto* label = Add<UILabel>(go.get(), "label", 0, 0, 200, 40);
  label->fontSize = std::numeric_limits<int>::max();
  // Together with the largest int this offset would overflow a plain int addition, so the sum has
  // to be bounded without one. At the other end the result stops at 1.
  UILabel::SetFontSizeOffset(10);
  EXPECT_EQ(label->effectiveFontSize(), UILabel::kMaxFontSize);
  label->fontSize = std::numeric_limits<int>::min();
  EXPECT_EQ(label->effectiveFontSize(), 1);
  UILabel::SetFontSizeOffset(0);
  // Shrinking from the largest size finds the largest that fits.
  label->fontSize = UILabel::kMaxFontSize;
  label->text = "Downloading the latest resources";
  // No overflow mode is chosen here: the test relies on shrinking being the label's default.
  const int size = label->printedFontSize();
  EXPECT_LE(label->printedSize().y, 40.0f);
  // Starting one size higher must come back to the same size. This shows that the search did not
  // stop at a smaller one that merely fits.
  label->fontSize = size + 1;
  EXPECT_EQ(label->printedFontSize(), size) << "one size larger does not fit";
}

TEST_F(UiWidgetsTest, AtlasDescriptionsAreChecked) {
  auto tex = std::make_shared<Texture2D>(16, 16);
  auto atlas = UIAtlas::FromJson("a", tex, nlohmann::json::parse(
      R"({"sprites": [{"name": "big", "x": 8, "y": -4, "width": 100, "height": 100, "border": [20, 2, 20, 2]}]})"));
  const UISpriteData* d = atlas->GetSprite("big");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->x, 8);
  EXPECT_EQ(d->y, 0);
  EXPECT_EQ(d->width, 8) << "cut to the texture";
  EXPECT_EQ(d->height, 16);
  // Borders are cut to the sprite's final width from the left: 20 becomes 8, which leaves 8 - 8 =
  // 0 for the right one.
  EXPECT_EQ(d->borderLeft, 8);
  EXPECT_EQ(d->borderRight, 0);
  // Numbers outside the texture are cut, but these entries are refused: 1e300 and 4294967296 (2 to
  // the 32nd) fit no 32-bit int, and the latter would wrap to 0. The others have a string for a
  // number, two borders instead of four, no name, or no sprites list.
  for (const char* bad : {R"({"sprites": [{"name": "s", "border": [1e300, 0, 0, 0]}]})",
                          R"({"sprites": [{"name": "s", "x": 4294967296}]})", R"({"sprites": [{"name": "s", "x": "1"}]})",
                          R"({"sprites": [{"name": "s", "border": [1, 2]}]})", R"({"sprites": [{"x": 1}]})",
                          R"({"sprite": []})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(UIAtlas::FromJson("a", tex, nlohmann::json::parse(bad)), std::invalid_argument);
  }
}

TEST_F(UiWidgetsTest, TextWrapsBetweenCjkCharactersAndAtSpaces) {
  FontLibrary& fonts = FontLibrary::Shared();
  TextSettings s;
  s.fontSize = 20;
  s.maxWidth = 70;  // about three CJK characters of 20 pixels
  // Nine characters at three to a line make three lines, although there is no space to break at.
  const TextLayout cjk = LayoutText(fonts, DecodeUtf8("正在检查更新请稍候"), s);
  EXPECT_EQ(cjk.lineCount, 3);
  EXPECT_EQ(cjk.glyphs.size(), 9u);
  EXPECT_EQ(fonts.Find(U'检').face, 1) << "CJK comes from the fallback font";
  EXPECT_EQ(fonts.Find(U'A').face, 0);

  // A maximum width of 0 means no wrapping, so only the newline in the text starts a line.
  s.maxWidth = 0;
  const TextLayout lines = LayoutText(fonts, DecodeUtf8("one\ntwo three"), s);
  EXPECT_EQ(lines.lineCount, 2);
  s.maxWidth = 60;
  const TextLayout words = LayoutText(fonts, DecodeUtf8("one two three"), s);
  EXPECT_EQ(words.lineCount, 3);
  // 3 + 3 + 5 letters; the two spaces only give places to break.
  EXPECT_EQ(words.glyphs.size(), 11u) << "spaces draw nothing";
  // A word longer than the line breaks inside.
  s.maxWidth = 30;
  EXPECT_GE(LayoutText(fonts, DecodeUtf8("abcdefghij"), s).lineCount, 3);
  // Invalid UTF-8 becomes replacement characters, not a failure.
  EXPECT_EQ(DecodeUtf8("a\xff\xc3"), (std::u32string{U'a', 0xFFFD, 0xFFFD}));
  // A complete three-byte sequence gives one character. Above, 0xff can start no sequence and 0xc3
  // lacks its second byte, so each gives one replacement.
  EXPECT_EQ(DecodeUtf8("\xe4\xb8\xad"), std::u32string{U'中'});
}

TEST_F(UiWidgetsTest, LabelMarkupIsDataColoursAndLinks) {
  const TextMarkup m = ParseMarkup(DecodeUtf8("a[ff0000]b[00ff0080]c[-]d[-]e[url=https://x.test/?q=[1]]f[/url][b]g[/b][zz]"));
  // The first "]" ends a tag: the rest of a bracketed target is text.
  EXPECT_EQ(m.text, U"abcde]fg[zz]");
  // Zero stands for no colour from the markup. Set colours are packed as red, green, blue, alpha,
  // and six digits get the alpha ff.
  EXPECT_EQ(m.colors[0], 0u);
  EXPECT_EQ(m.colors[1], 0xff0000ffu);
  EXPECT_EQ(m.colors[2], 0x00ff0080u);
  EXPECT_EQ(m.colors[3], 0xff0000ffu) << "[-] goes back one colour";
  // The second [-] removes the last colour, so the text is back to having none.
  EXPECT_EQ(m.colors[4], 0u);
  ASSERT_EQ(m.urls.size(), 1u);
  EXPECT_EQ(m.urls[0], "https://x.test/?q=[1");
  // Links hold an index into urls for each character, or -1 outside a link. Index 5 is the stray
  // bracket, 6 the f and 7 the g after the closing tag.
  EXPECT_EQ(m.links[5], 0);
  EXPECT_EQ(m.links[6], 0);
  EXPECT_EQ(m.links[7], -1);
  // Unclosed and stray brackets are text.
  EXPECT_EQ(ParseMarkup(DecodeUtf8("[-][x")).text, U"[x");

  auto go = MakeRoot(640, 360);
  auto* label = Add<UILabel>(go.get(), "agreement", 0, 0, 400, 40);
  label->pivot = Pivot::Left;
  label->fontSize = 20;
  label->text = "Read the [url=https://example.test/terms]terms[/url] first";
  const TextLayout& l = label->ProcessText();
  const Vector2 tl = label->BlockTopLeft();
  std::optional<LaidGlyph> t;  // a copy: the layout is made again below
  for (const auto& g : l.glyphs)
    if (g.link == 0 && !t) t = g;
  ASSERT_TRUE(t);
  // Layout y grows downwards and widget y upwards, hence the minus. The small offsets move the
  // point from the glyph's origin to inside the linked word.
  EXPECT_EQ(label->GetUrlAtPosition({tl.x + t->x + 1, tl.y - t->y + 5}), "https://example.test/terms");
  EXPECT_EQ(label->GetUrlAtPosition({tl.x + 1, tl.y - t->y + 5}), "") << "over \"Read\"";
  label->supportEncoding = false;
  // Without the two spaces before the link and the one after it, 7 letters, 32 for the opening
  // tag, 5, 6 for the closing tag and 5 make 55.
  EXPECT_EQ(label->ProcessText().glyphs.size(), 55u) << "the tags are text";
  EXPECT_EQ(label->GetUrlAtPosition({tl.x + t->x + 1, tl.y - t->y + 5}), "");
}

TEST_F(UiWidgetsTest, MissingFontFilesAreSkippedWithAWarning) {
  // The warning is expected, so it is kept off the console and collected by the handler instead.
  host::Debug::SetConsoleEnabled(false);
  std::vector<std::string> warnings;
  const int token = host::Debug::AddHandler([&](const std::string& m, const std::string&, LogType t) {
    if (t == LogType::Warning) warnings.push_back(m);
  });
  FontLibrary::SetFontFiles({"/nonexistent/font.ttf", FontLibrary::DefaultFontFiles()[0]});
  EXPECT_EQ(FontLibrary::Shared().faceCount(), 1);
  EXPECT_EQ(FontLibrary::Shared().Find(U'中').face, 0) << "no CJK font: the missing-glyph box";
  // An empty list brings the default fonts back, which later tests need because the library is
  // shared.
  FontLibrary::SetFontFiles({});
  EXPECT_EQ(FontLibrary::Shared().faceCount(), 2);
  // The handler refers to the local list of warnings and must be removed before the test returns.
  host::Debug::RemoveHandler(token);
  host::Debug::SetConsoleEnabled(true);
  // An exact comparison: the missing file is reported once, and loading the defaults again adds
  // nothing.
  EXPECT_EQ(warnings, (std::vector<std::string>{"UI fonts: cannot read font file /nonexistent/font.ttf"}));
}

// ---- documents ---------------------------------------------------------------

TEST_F(UiWidgetsTest, WidgetsAreDescribedByDocuments) {
  // Only the screen is set, since the document brings its own root; the fixture's root pointer
  // stays null.
  SetScreen(640, 360);
  // The bar refers to component 5, which belongs to an object listed after it, so references can
  // be resolved only once all objects have been made.
  const auto doc = nlohmann::json::parse(R"({"objects": [
    {"id": 1, "name": "UI Root", "components": [{"type": "UIRoot", "fields": {"scalingStyle": "Constrained",
                                                  "manualHeight": 720}}]},
    {"id": 2, "name": "Panel", "parent": 1, "components": [{"type": "UIPanel", "fields": {"depth": 3,
                                                  "clipping": "Clip", "baseClipRegion": [0, 0, 200, 100]}}]},
    {"id": 3, "name": "Bar", "parent": 2, "components": [
       {"type": "UIProgressBar", "fields": {"foregroundWidget": {"ref": 5}, "value": 0.5}}]},
    {"id": 4, "name": "Fg", "parent": 3, "components": [
       {"id": 5, "type": "UIColorQuad", "fields": {"width": 200, "height": 20, "pivot": "Left",
                                                    "color": [0, 1, 0], "depth": 2}}]},
    {"id": 6, "name": "Title", "parent": 2, "components": [
       {"type": "UILabel", "fields": {"text": "标题", "fontSize": 24, "alignment": "Center",
                                       "overflow": "ClampContent"}}]}
  ]})");
  // Keeps the built objects alive to the end of the test, since everything below uses raw pointers
  // into them.
  std::vector<std::shared_ptr<GameObject>> objects;
  try {
    objects = BuildDocument(doc);
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  ASSERT_FALSE(objects.empty());
  GameObject* rootObject = objects[0].get();
  ASSERT_NE(rootObject->GetComponent<UIRoot>(), nullptr);
  // The document's manual height counts, not the screen's 360 pixels, which shows that the scaling
  // style was read from its name.
  EXPECT_EQ(rootObject->GetComponent<UIRoot>()->activeHeight(), 720);
  auto* panel = rootObject->transform().Find("Panel")->GetComponent<UIPanel>();
  EXPECT_EQ(panel->depth, 3);
  // The region is given as centre and size: 200 x 100 around (0, 0) reaches from -100 to 100 and
  // from -50 to 50.
  EXPECT_EQ(panel->localClipRect(), (Rect{-100, -50, 100, 50}));
  auto* fg = rootObject->transform().Find("Panel/Bar/Fg")->GetComponent<UIColorQuad>();
  EXPECT_EQ(fg->pivot, Pivot::Left);
  // The document gives three numbers; the missing alpha becomes 1.
  EXPECT_EQ(fg->color, (Color{0, 1, 0, 1}));
  engine.Step();  // Start puts the value on the foreground
  EXPECT_FLOAT_EQ(fg->drawRegion.z, 0.5f);
  auto* title = rootObject->transform().Find("Panel/Title")->GetComponent<UILabel>();
  EXPECT_EQ(title->text, "标题");
  EXPECT_EQ(title->alignment, TextAlignment::Center);
}

}  // namespace ui_widgets_test
