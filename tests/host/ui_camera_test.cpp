// The input camera: pointer events become hover, press, click and drag
// notifications on the top object under the pointer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ui/ui_button.h"
#include "host/ui/ui_camera.h"
#include "ui_test_support.h"

namespace ui_camera_test {

using namespace host;
using namespace host::ui;

// Records the notifications its object gets.
class UiCameraProbe : public Component {
  HOST_COMPONENT(UiCameraProbe, Component)
 public:
  std::vector<std::string> seen;
  void Awake() override {
    // The handlers capture the pointer n, not a copy of the text. That is sound because it points
    // to a string literal, which lives as long as the program. An argument is appended after a
    // space, as in "OnHover True"; without one the bare name is stored.
    for (const char* n : {"OnHover", "OnPress", "OnClick", "OnDoubleClick", "OnDragStart", "OnDrag", "OnDragOver",
                          "OnDragOut", "OnDragEnd"})
      OnMessage(n, [this, n](const std::string& arg) { seen.push_back(arg.empty() ? n : std::string(n) + " " + arg); });
  }
};

class UiCameraTest : public host::ui_test_support::UiFixture {
 protected:
  void SetUp() override {
    rootObject = MakeRoot(640, 360);  // one unit per pixel; (0, 0) at pixel (320, 180)
    camera = rootObject->AddComponent<UICamera>();
  }
  // A widget with a collider and a probe.
  UiCameraProbe* Target(GameObject* parent, const std::string& name, float x, float y, int size, int depth = 0) {
    // The one size serves as width and height, and the position is the centre: x = 20 with size
    // 100 spans -30 to 70, which is pixels 290 to 390. The collider and the probe sit on the same
    // object, so a hit on the one reaches the other.
    auto* w = Add<UIWidget>(parent, name, x, y, size, size, {1, 1, 1, 1}, depth);
    w->gameObject()->AddComponent<UIBoxCollider>();
    return w->gameObject()->AddComponent<UiCameraProbe>();
  }
  std::shared_ptr<GameObject> rootObject;
  UICamera* camera = nullptr;
};

TEST_F(UiCameraTest, PressAndReleaseOnAButtonClicksItOnce) {
  auto* face = Add<UIColorQuad>(rootObject.get(), "ok", 0, 0, 100, 40);
  face->gameObject()->AddComponent<UIBoxCollider>();
  auto* button = face->gameObject()->AddComponent<UIButton>();
  int clicks = 0;
  button->onClick.Add([&] { ++clicks; });
  std::vector<std::string> relayed;
  // The listener captures locals by reference, so its token is kept and removed at the end of the
  // test.
  const int token = UICamera::onNotify().Add(
      [&](GameObject* go, const std::string& name, const std::string& arg) { relayed.push_back(go->Name() + ":" + name + arg); });

  camera->PointerMove({320, 180});
  EXPECT_EQ(button->state(), UIButton::State::Hover);
  camera->PointerDown({320, 180});
  EXPECT_EQ(button->state(), UIButton::State::Pressed);
  // Released one pixel away from the press, which is too little to count as a drag, so it is still
  // a click.
  camera->PointerUp({321, 181});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->state(), UIButton::State::Hover);
  // This listener joins name and argument without a space, unlike the probe, hence "OnHoverTrue".
  EXPECT_EQ(relayed, (std::vector<std::string>{"ok:OnHoverTrue", "ok:OnPressTrue", "ok:OnPressFalse", "ok:OnClick"}));

  // Released elsewhere, or after a drag: no click.
  camera->PointerDown({320, 180});
  camera->PointerUp({100, 20});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->state(), UIButton::State::Normal);
  // The pointer moves 40 pixels but stays on the button, which spans pixels 270 to 370, and is
  // released on it. The drag alone is what rules out the click.
  camera->PointerDown({300, 180});
  camera->PointerMove({340, 180});
  camera->PointerUp({320, 180});
  EXPECT_EQ(clicks, 1);
  // A click next to it reaches nothing.
  camera->PointerDown({380, 180});
  camera->PointerUp({380, 180});
  EXPECT_EQ(clicks, 1);
  UICamera::onNotify().Remove(token);
}

TEST_F(UiCameraTest, TheTopObjectTakesTheHitAndMasksBlockWhatIsUnder) {
  auto* low = Target(rootObject.get(), "low", 0, 0, 100, 1);
  auto* high = Target(rootObject.get(), "high", 20, 0, 100, 5);
  // Pixel 330 is x = 10, inside both widgets: low spans -50 to 50 and high -30 to 70. Depth 5
  // beats depth 1.
  camera->PointerDown({330, 180});
  camera->PointerUp({330, 180});
  EXPECT_TRUE(low->seen.empty());
  EXPECT_EQ(high->seen, (std::vector<std::string>{"OnHover True", "OnPress True", "OnPress False", "OnClick"}));
  // Where only the low one is.
  EXPECT_EQ(camera->Raycast({275, 180}), low->gameObject());

  // A panel of higher depth wins over widget depths of another panel.
  auto panelObject = GameObject::Create("dialog", rootObject.get());
  // Panel depth is compared before widget depth, so things in this dialog win over "high" although
  // its own depth is 5.
  panelObject->AddComponent<UIPanel>()->depth = 2;
  // A full-screen mask: a collider with a box of its own and no handler.
  auto mask = GameObject::Create("mask", panelObject.get());
  auto* box = mask->AddComponent<UIBoxCollider>();
  // The mask has no widget to take a size from, so the size set on the next line has to stand.
  box->autoFromWidget = false;
  box->size = {640, 360};
  auto* inDialog = Target(panelObject.get(), "in dialog", 200, 0, 50);
  EXPECT_EQ(camera->Raycast({330, 180}), mask.get());
  EXPECT_EQ(camera->Raycast({520, 180}), inDialog->gameObject()) << "made after the mask";
  high->seen.clear();
  camera->PointerDown({330, 180});
  camera->PointerUp({330, 180});
  // The pointer was still over "high" from the earlier click. The mask now takes the hit, so
  // "high" learns that the hover ended and gets no press.
  EXPECT_EQ(high->seen, (std::vector<std::string>{"OnHover False"}));
  mask->SetActive(false);
  EXPECT_EQ(camera->Raycast({330, 180}), high->gameObject());
}

TEST_F(UiCameraTest, ClippingPanelsMaskTheirCollidersOutsideTheRegion) {
  auto panelObject = GameObject::Create("list", rootObject.get());
  auto* panel = panelObject->AddComponent<UIPanel>();
  panel->clipping = UIPanel::Clipping::Clip;
  panel->baseClipRegion = {0, 0, 100, 100};
  auto* item = Target(panelObject.get(), "item", 0, 0, 300);
  EXPECT_EQ(camera->Raycast({320, 180}), item->gameObject());
  // Pixel 450 is x = 130: inside the item, which reaches 150, but beyond the clip region, which
  // ends at 50.
  EXPECT_EQ(camera->Raycast({450, 180}), nullptr) << "outside the region the item cannot be hit";
  item->gameObject()->GetComponent<UIBoxCollider>()->SetEnabled(false);
  EXPECT_EQ(camera->Raycast({320, 180}), nullptr);
}

TEST_F(UiCameraTest, DragsAndDoubleClicks) {
  auto* a = Target(rootObject.get(), "a", -100, 0, 100);
  auto* b = Target(rootObject.get(), "b", 100, 0, 100);
  camera->PointerDown({220, 180});
  camera->PointerMove({230, 180});
  camera->PointerMove({420, 180});
  camera->PointerUp({420, 180});
  // The first move of 10 pixels starts the drag and the second adds 190. The pressed object keeps
  // receiving the drag after the pointer leaves it, and its hover ends only at the release; b sees
  // OnDragOver during the drag and its hover afterwards. No click follows.
  EXPECT_EQ(a->seen, (std::vector<std::string>{"OnHover True", "OnPress True", "OnDragStart", "OnDrag 10,0",
                                                "OnDrag 190,0", "OnDragOut", "OnPress False", "OnDragEnd",
                                                "OnHover False"}));
  EXPECT_EQ(b->seen, (std::vector<std::string>{"OnDragOver", "OnHover True"}));

  // Two clicks within 0.25 s are a double click; the third starts over.
  a->seen.clear();
  // The presses come at 0, 1/30 and 2/30 s, so even the first and third lie within 0.25 s. A count
  // of one double click shows that the second click uses up the pair.
  for (int i = 0; i < 3; ++i) {
    camera->PointerDown({220, 180});
    camera->PointerUp({220, 180});
    engine.Step();  // 1/30 s
  }
  EXPECT_EQ(std::count(a->seen.begin(), a->seen.end(), "OnClick"), 3);
  EXPECT_EQ(std::count(a->seen.begin(), a->seen.end(), "OnDoubleClick"), 1);
}

}  // namespace ui_camera_test
