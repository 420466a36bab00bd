// The screen adaptation widgets: the game's root scaling on landscape and
// portrait screens, offset corners, panel movers, the input relay, the
// tolerant scroll view, and the recycling list over a longer virtual list
// (paging, growing and shrinking, scrolling through the input camera).

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../host/ui_test_support.h"
#include "host/core/engine.h"
#include "host/ui/ui_camera.h"
#include "host/ui/ui_panel.h"
#include "host/ui/ui_scroll_view.h"
#include "hybrid/screens/adaptation/logic_ixx_ui_camera.h"
#include "hybrid/screens/adaptation/mn_ui_label_helper.h"
#include "hybrid/screens/adaptation/ui_move_panel.h"
#include "hybrid/screens/adaptation/ui_root_ex.h"
#include "hybrid/screens/adaptation/ui_scroll_view_ex.h"
#include "hybrid/screens/adaptation/ui_widget_ex.h"
#include "hybrid/screens/adaptation/ui_wrap_content_new.h"

namespace adaptation_widgets_test {

using namespace host;
using host::ui::UIPanel;
using hybrid::UIRootEx;

// Counts the "UpdateAnchors" messages its object receives.
class AdaptationAnchorCounter : public Component {
  HOST_COMPONENT(AdaptationAnchorCounter, Component)

 public:
  int count = 0;
  void Awake() override {
    OnMessage("UpdateAnchors", [this](const std::string&) { ++count; });
  }
};

class AdaptationWidgetsTest : public host::ui_test_support::UiFixture {
 protected:
  UIRootEx* MakeRootEx(int w, int h) {
    SetScreen(w, h);
    rootObject = GameObject::Create("UI Root");
    auto* r = rootObject->AddComponent<UIRootEx>();
    counter = GameObject::Create("child", rootObject.get())->AddComponent<AdaptationAnchorCounter>();
    return r;
  }
  std::shared_ptr<GameObject> rootObject;
  AdaptationAnchorCounter* counter = nullptr;
};

TEST_F(AdaptationWidgetsTest, RootExDefaultsAreTheGamesOwn) {
  UIRootEx r;
  EXPECT_TRUE(r.m_bCareWidth);
  EXPECT_EQ(r.m_vInitialSize, (Vector2{1, 1}));
  EXPECT_FALSE(r.m_bUsingScale_ScreenPortrait);
  EXPECT_EQ(r.fixHeight, 720);
  EXPECT_TRUE(r.fitHeight);
  EXPECT_EQ(r.manualWidth, 1280);
  EXPECT_EQ(r.manualHeight, 720);
  EXPECT_EQ(r.minimumHeight, 320);
  EXPECT_EQ(r.maximumHeight, 1536);
  EXPECT_FLOAT_EQ(r.m_fScale, 1);
}

TEST_F(AdaptationWidgetsTest, ActiveHeightFollowsTheWidthOfLandscapeAndPortraitScreens) {
  const struct {
    int w, h;
    Vector2 initial;
    bool careWidth;
    host::ui::UIRoot::Scaling scaling;
    int expected;
  } cases[] = {
      // The default initial size (1, 1): h x height / width.
      {1280, 720, {1, 1}, true, host::ui::UIRoot::Scaling::Flexible, 405},
      // Designed for 1280 x 720: the same aspect keeps the height...
      {1280, 720, {1280, 720}, true, host::ui::UIRoot::Scaling::Flexible, 720},
      {1920, 1080, {1280, 720}, true, host::ui::UIRoot::Scaling::Flexible, 1080},
      // ...a wider screen shows fewer height units (truncated).
      {2340, 1080, {1280, 720}, true, host::ui::UIRoot::Scaling::Flexible, 886},
      // Portrait: far more, clamped to the maximum.
      {1080, 1920, {1280, 720}, true, host::ui::UIRoot::Scaling::Flexible, 1536},
      // Without caring for the width: the screen height, clamped.
      {1080, 1920, {1280, 720}, false, host::ui::UIRoot::Scaling::Flexible, 1536},
      {320, 200, {1, 1}, false, host::ui::UIRoot::Scaling::Flexible, 320},
      // Constrained: the manual height, then the width rule.
      {1920, 1080, {1280, 720}, false, host::ui::UIRoot::Scaling::Constrained, 720},
      {2340, 1080, {1280, 720}, true, host::ui::UIRoot::Scaling::Constrained, 590},
  };
  for (const auto& c : cases) {
    UIRootEx* r = MakeRootEx(c.w, c.h);
    r->m_vInitialSize = c.initial;
    r->m_bCareWidth = c.careWidth;
    r->scalingStyle = c.scaling;
    EXPECT_EQ(r->activeHeight(), c.expected) << c.w << "x" << c.h;
  }
}

TEST_F(AdaptationWidgetsTest, PortraitScalingMultipliesByTheScreensHeightOverWidth) {
  UIRootEx* r = MakeRootEx(1080, 1920);
  r->m_bCareWidth = false;
  r->m_bUsingScale_ScreenPortrait = true;
  r->m_fScale = 1;
  r->UpdateScale(true);
  const int h = r->activeHeight();
  ASSERT_EQ(h, 1536);
  const float p = 1920.0f / 1080.0f;
  EXPECT_NEAR(rootObject->transform().localScale.x, p * 2 / h, 1e-7);
  EXPECT_NEAR(rootObject->transform().localScale.y, p * 2 / h, 1e-7);
  EXPECT_NEAR(rootObject->transform().localScale.z, p * 2 / 720, 1e-7) << "z follows fixHeight";
  EXPECT_EQ(counter->count, 1);

  // Landscape: no portrait factor; m_fScale multiplies; fixHeight 0 uses h.
  SetScreen(1280, 720);
  r->m_vInitialSize = {1280, 720};
  r->m_bCareWidth = true;
  r->m_fScale = 0.5f;
  r->fixHeight = 0;
  r->UpdateScale(false);
  EXPECT_NEAR(rootObject->transform().localScale.x, 2.0f / 720 * 0.5f, 1e-7);
  EXPECT_NEAR(rootObject->transform().localScale.z, 2.0f / 720 * 0.5f, 1e-7);
  EXPECT_EQ(counter->count, 1) << "no anchors update was asked for";

  // Within 0.0001 of the target: left alone, nothing sent.
  rootObject->transform().localScale.x += 0.00005f;
  const Vector3 nearly = rootObject->transform().localScale;
  r->UpdateScale(true);
  EXPECT_EQ(rootObject->transform().localScale, nearly);
  EXPECT_EQ(counter->count, 1);

  // Without the portrait switch: the toolkit root's own scale.
  r->m_bUsingScale_ScreenPortrait = false;
  r->m_fScale = 1;
  r->UpdateScale(true);
  EXPECT_NEAR(rootObject->transform().localScale.x, 2.0f / r->activeHeight(), 1e-7);
  EXPECT_EQ(counter->count, 2);
}

TEST_F(AdaptationWidgetsTest, WidgetExCornersCarryTheOffset) {
  auto parent = GameObject::Create("parent");
  parent->transform().localPosition = {100, 50, 0};
  auto go = GameObject::Create("w", parent.get());
  go->transform().localPosition = {10, 20, 0};
  go->transform().localScale = {2, 2, 1};
  auto* w = go->AddComponent<hybrid::UIWidgetEx>();
  w->width = 40;
  w->height = 20;
  w->pivot = host::ui::Pivot::Center;
  w->m_nOffSetX = 5;
  w->m_nOffSetY = -3;
  const auto c = w->localCorners2();
  EXPECT_EQ(c[0], (Vector3{-15, -13, 0}));  // bottom-left
  EXPECT_EQ(c[1], (Vector3{-15, 7, 0}));    // top-left
  EXPECT_EQ(c[2], (Vector3{25, 7, 0}));     // top-right
  EXPECT_EQ(c[3], (Vector3{25, -13, 0}));   // bottom-right
  EXPECT_EQ(w->worldCorners2()[0], (Vector3{100 + 10 - 30, 50 + 20 - 26, 0}));
  const host::ui::Rect local = w->CalculateBounds();
  EXPECT_EQ(local, (host::ui::Rect{-15, -13, 25, 7}));
  const host::ui::Rect inParent = w->CalculateBounds(&parent->transform());
  EXPECT_EQ(inParent, (host::ui::Rect{10 - 30, 20 - 26, 10 + 50, 20 + 14}));
  EXPECT_EQ(w->localRect(), (host::ui::Rect{-20, -10, 20, 10})) << "the drawn rectangle has no offset";
}

TEST_F(AdaptationWidgetsTest, MovePanelRegistersFollowsAndLeaves) {
  auto rootGo = MakeRoot(400, 300);
  auto panelGo = GameObject::Create("panel", rootGo.get());
  panelGo->transform().localPosition = {30, 0, 0};
  auto* panel = panelGo->AddComponent<UIPanel>();
  auto moverGo = GameObject::Create("mover", panelGo.get());
  moverGo->transform().localPosition = {5, 7, 0};
  auto* label = Add<host::ui::UIColorQuad>(moverGo.get(), "item", 0, 0, 10, 10);
  auto inner = GameObject::Create("inner panel", moverGo.get());
  inner->AddComponent<UIPanel>();
  auto* other = Add<host::ui::UIColorQuad>(inner.get(), "other", 0, 0, 10, 10);
  auto* mover = moverGo->AddComponent<hybrid::UIMovePanel>();

  ASSERT_EQ(mover->panel.Get().get(), panel);
  EXPECT_EQ(panel->movers(), (std::vector<Component*>{mover}));
  EXPECT_EQ(mover->mMatrixFrame, -1);
  EXPECT_TRUE(mover->UpdateSelf()) << "the first look counts as a change";
  EXPECT_EQ(mover->OffSet(), (Vector3{5, 7, 0}));
  EXPECT_FALSE(mover->UpdateSelf());
  moverGo->transform().localPosition = {8, 7, 0};
  EXPECT_TRUE(mover->UpdateSelf());
  EXPECT_EQ(mover->OffSet(), (Vector3{8, 7, 0}));

  mover->FindAllChild();
  EXPECT_EQ(label->panelMove.Get().get(), mover);
  EXPECT_EQ(other->panelMove.Get().get(), nullptr) << "widgets of another panel are not its";

  mover->SetEnabled(false);
  EXPECT_TRUE(panel->movers().empty());
  EXPECT_EQ(mover->panel.Get().get(), nullptr);
  mover->SetEnabled(true);
  EXPECT_EQ(panel->movers().size(), 1u);

  // Without any panel above, one is made on the UI root.
  auto loose = GameObject::Create("loose", rootGo.get());
  auto* m2 = loose->AddComponent<hybrid::UIMovePanel>();
  ASSERT_NE(m2->panel.Get(), nullptr);
  EXPECT_EQ(m2->panel.Get()->gameObject(), rootGo.get());
}

TEST_F(AdaptationWidgetsTest, CameraRelayPassesNamedNotificationsWithTheirValue) {
  hybrid::CLogicIXXUICamera::Destroy();
  using EM = hybrid::CLogicIXXUICamera::EM_MessageName;
  struct Heard {
    GameObject* go;
    EM name;
    std::any obj;
  };
  std::vector<Heard> heard;
  auto* relay = hybrid::CLogicIXXUICamera::Inst();
  relay->m_dgOnNotify = [&](GameObject* go, EM name, const std::any& obj) { heard.push_back({go, name, obj}); };
  auto go = GameObject::Create("button");
  relay->ReceiveUICameraNotify(go.get(), "OnClick", {});
  relay->ReceiveUICameraNotify(go.get(), "OnWhatever", {});
  relay->ReceiveUICameraNotify(go.get(), "3", {});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(static_cast<int>(heard[0].name), 3);

  // The input camera's own notifications arrive through the toolkit hook.
  heard.clear();
  host::ui::UICamera::Notify(go.get(), "OnPress", "True");
  host::ui::UICamera::Notify(go.get(), "OnDrag", "3,-4");
  host::ui::UICamera::Notify(go.get(), "OnDragEnd");
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].name, EM::OnPress);
  EXPECT_TRUE(std::any_cast<bool>(heard[0].obj));
  EXPECT_EQ(std::any_cast<Vector2>(heard[1].obj), (Vector2{3, -4}));
  EXPECT_FALSE(heard[2].obj.has_value());
  EXPECT_EQ(heard[2].go, go.get());

  // Forgotten: nothing more is heard.
  hybrid::CLogicIXXUICamera::Destroy();
  host::ui::UICamera::Notify(go.get(), "OnClick");
  EXPECT_EQ(heard.size(), 3u);
}

TEST_F(AdaptationWidgetsTest, LabelHelperAndClickDelayHoldTheirData) {
  EXPECT_EQ(hybrid::CMNUILabelHelper::m_strStringID_Start, "[FuckFuck");
  EXPECT_EQ(hybrid::CMNUILabelHelper::m_strStringID_End, "FuckFuck]");
  auto go = GameObject::Create("label");
  auto* helper = go->AddComponent<hybrid::CMNUILabelHelper>();
  EXPECT_TRUE(helper->m_lstStringID.empty());
  EXPECT_FLOAT_EQ(go->AddComponent<hybrid::CUIClickDelay>()->m_DelayTime, 2);
  ASSERT_NE(ComponentRegistry::Find("CMNUILabelHelper"), nullptr);
  ASSERT_NE(ComponentRegistry::Find("CUIClickDelay"), nullptr);
}

// ---- The tolerant scroll view and the recycling list -------------------------

// A vertical list view: clip 200 x 150 around the origin of a 400 x 300
// screen (three rows), a drag area over it, a list of four items 50 high
// (the rows in view and one to spare, as the agreement screen has).
class AdaptationListTest : public AdaptationWidgetsTest {
 protected:
  void SetUp() override {
    ui = MakeRoot(400, 300);
    root->minimumHeight = 2;
    root->UpdateScale(false);
    camera = ui->AddComponent<host::ui::UICamera>();
    viewGo = GameObject::Create("view", ui.get());
    panel = viewGo->AddComponent<UIPanel>();
    panel->clipping = UIPanel::Clipping::Clip;
    panel->baseClipRegion = {0, 0, 200, 150};
    view = viewGo->AddComponent<hybrid::UIScrollViewEx>();
    view->movement = host::ui::UIScrollView::Movement::Vertical;
    view->dragEffect = host::ui::UIScrollView::DragEffect::None;
    auto area = GameObject::Create("area", ui.get());
    auto* box = area->AddComponent<host::ui::UIBoxCollider>();
    box->autoFromWidget = false;
    box->size = {200, 200};
    area->AddComponent<host::ui::UIDragScrollView>()->scrollView.Set(
        std::static_pointer_cast<host::ui::UIScrollView>(view->shared_from_this()));
    auto list = GameObject::Create("list", viewGo.get());
    list->transform().localPosition = {0, 50, 0};
    for (int i = 0; i < 4; ++i) Add<host::ui::UIColorQuad>(list.get(), "item" + std::to_string(i), 0, 0, 200, 50);
    wrap = list->AddComponent<hybrid::UIWrapContentNew>();
    wrap->itemSize = 50;
    wrap->onInitializeItem = [this](GameObject* item, int, int real) { entry[item] = real; };
    engine.Step();
  }

  void Drag(float dy) {
    camera->PointerDown({200, 150});
    camera->PointerMove({200, 150 + dy});
    camera->PointerUp({200, 150 + dy});
  }

  // Entries of the items in use, top to bottom.
  std::vector<int> Shown() const {
    std::vector<std::pair<float, int>> byY;
    for (int i = 0; i < wrap->GetChildrenTransformCount(); ++i) {
      Transform* t = wrap->GetChildrenTransform(i);
      byY.push_back({-t->localPosition.y, entry.at(&t->gameObject())});
    }
    std::sort(byY.begin(), byY.end());
    std::vector<int> out;
    for (auto& [y, e] : byY) out.push_back(e);
    return out;
  }

  int Parked() const {
    int n = 0;
    for (GameObject* c : wrap->gameObject()->transform().children()) n += host::ui::IsParked(*c);
    return n;
  }

  std::shared_ptr<GameObject> ui, viewGo;
  host::ui::UICamera* camera = nullptr;
  UIPanel* panel = nullptr;
  hybrid::UIScrollViewEx* view = nullptr;
  hybrid::UIWrapContentNew* wrap = nullptr;
  std::map<GameObject*, int> entry;
};

TEST_F(AdaptationListTest, InitShowsTheFirstEntriesAndScrollingRecyclesTheItems) {
  int replaced = 0, moved = 0;
  wrap->m_dgOnReplace = [&] { ++replaced; };
  wrap->m_dgOnMove = [&] { ++moved; };
  wrap->Init(20, 0);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(wrap->minIndex, -19);
  EXPECT_EQ(wrap->maxIndex, 0);
  EXPECT_EQ(wrap->count(), 20);
  EXPECT_EQ(Shown(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(Parked(), 0);

  for (int i = 0; i < 10; ++i) Drag(-37);  // 370 units down the list
  EXPECT_GT(moved, 0);
  auto shown = Shown();
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], shown[i - 1] + 1) << "consecutive entries";
  const int top = static_cast<int>(viewGo->transform().localPosition.y / 50);  // first entry in the clip
  EXPECT_LE(shown.front(), top);
  EXPECT_GE(shown.back(), top + 3);
  EXPECT_EQ(wrap->GetChildrenTransformCount(), 4);

  // To the end and past it: the last entry stays at the bottom.
  for (int i = 0; i < 40; ++i) Drag(-50);
  EXPECT_NEAR(viewGo->transform().localPosition.y, 20 * 50 - 150, 0.01);
  EXPECT_EQ(Shown().back(), 19);
}

TEST_F(AdaptationListTest, ShorterListsParkTheSpareItemsAndAnEmptyListShowsNothing) {
  wrap->Init(2, 0);
  EXPECT_EQ(wrap->GetChildrenTransformCount(), 2);
  EXPECT_EQ(Parked(), 2);
  EXPECT_EQ(Shown(), (std::vector<int>{0, 1}));
  EXPECT_EQ(wrap->GetChildrenTransform(-1), nullptr);
  EXPECT_EQ(wrap->GetChildrenTransform(2), nullptr);
  Drag(-60);
  EXPECT_NEAR(viewGo->transform().localPosition.y, 0, 0.01) << "two entries fit: the list stays at its top";

  wrap->Init(0, 0);
  EXPECT_EQ(wrap->GetChildrenTransformCount(), 0);
  EXPECT_EQ(Parked(), 4);
  EXPECT_EQ(wrap->count(), 0);
  EXPECT_EQ(wrap->GetChildrenTransform(0), nullptr);

  // Deactivating instead of parking.
  wrap->m_bHideByPos = false;
  wrap->Init(3, 0);
  int inactive = 0;
  for (GameObject* c : wrap->gameObject()->transform().children()) inactive += !c->activeSelf();
  EXPECT_EQ(inactive, 1);
  EXPECT_EQ(Shown(), (std::vector<int>{0, 1, 2}));
}

TEST_F(AdaptationListTest, AOneEntryListStaysOneEntry) {
  // minIndex == maxIndex means "no ends" to the toolkit's wrap content; a
  // list of one entry must not wrap its item round for ever.
  wrap->Init(1, 0);
  ASSERT_EQ(wrap->minIndex, wrap->maxIndex);
  for (int i = 0; i < 6; ++i) Drag(-50);
  EXPECT_NEAR(viewGo->transform().localPosition.y, 0, 0.01) << "one entry fits: nothing to scroll";
  EXPECT_NEAR(wrap->GetChildrenTransform(0)->localPosition.y, 0, 0.01) << "the item did not jump";
  EXPECT_EQ(Shown(), (std::vector<int>{0}));
}

TEST_F(AdaptationListTest, PagingNearTheEndShowsTheLastEntriesAtTheBottom) {
  wrap->m_nOnePageCount = 3;
  wrap->Init(10, 8);
  // first = 10 - 3 = 7, offset -1: entries 6..9 with the view at its end.
  EXPECT_EQ(wrap->maxIndex, 7);
  EXPECT_EQ(wrap->minIndex, -2);
  EXPECT_EQ(Shown(), (std::vector<int>{6, 7, 8, 9}));
  const float end = viewGo->transform().localPosition.y;
  Drag(-50);
  EXPECT_NEAR(viewGo->transform().localPosition.y, end, 0.01) << "already at the end";
  Drag(100);
  // The clip now starts at entry 5: entries 5 to 7 are in view.
  EXPECT_LE(Shown().front(), 5) << "scrolling back shows earlier entries";
  EXPECT_GE(Shown().back(), 7);

  // A first entry with a full page after it: laid out from the start.
  wrap->Init(10, 2);
  EXPECT_EQ(Shown(), (std::vector<int>{2, 3, 4, 5}));
}

TEST_F(AdaptationListTest, AddDecAndAddTailChangeTheLength) {
  wrap->Init(10, 0);
  wrap->Add(5);
  EXPECT_EQ(wrap->count(), 15);
  wrap->Dec(20);
  EXPECT_EQ(wrap->count(), 0);
  EXPECT_EQ(Parked(), 4);

  wrap->Init(4, 0);
  entry.clear();
  wrap->AddTail(0);
  EXPECT_EQ(Shown(), (std::vector<int>{0, 1, 2, 3})) << "AddTail(0) updates the items";
  wrap->AddTail(2);  // every item in use: the range grows at the tail
  EXPECT_EQ(wrap->count(), 6);
  EXPECT_EQ(wrap->minIndex, -5);
  for (int i = 0; i < 4; ++i) Drag(-50);
  EXPECT_EQ(Shown().back(), 5);
  wrap->AddTail(3);  // more entries than items: a fresh layout
  EXPECT_EQ(wrap->count(), 9);
  EXPECT_EQ(Shown(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(AdaptationListTest, ScrollViewExToleratesOverhangsWithinItsError) {
  view->disableDragIfFits = true;
  wrap->Init(3, 0);  // 150 units in a 150 clip: fits exactly
  EXPECT_FALSE(view->shouldMove());
  // One item a little taller: 3 units over the edge.
  auto* tall = wrap->GetChildrenTransform(2)->gameObject().GetComponent<host::ui::UIColorQuad>();
  tall->height = 56;
  view->InvalidateBounds();
  EXPECT_TRUE(view->shouldMove());
  view->m_fMoveErro = 5;
  view->InvalidateBounds();
  EXPECT_FALSE(view->shouldMove()) << "an overhang within the tolerance does not count";
  // The answer is kept until invalidated or closed.
  tall->height = 80;
  EXPECT_FALSE(view->shouldMove());
  view->CloseShouldMove();
  view->InvalidateBounds();
  EXPECT_TRUE(view->shouldMove());
  EXPECT_TRUE(view->IsSame(1.0f, 1.5f));
  view->m_fMoveErro = 0;
  EXPECT_FALSE(view->IsSame(1.0f, 1.0f)) << "a tolerance of 0 turns it off";
  // An external answer wins.
  view->onShouldMove = [] { return false; };
  EXPECT_FALSE(view->shouldMove());
}

}  // namespace adaptation_widgets_test
