/*
 * Shows one document, either in a single scrolling label or as a recycled list of text blocks, and
 * opens the links inside it. Awake fills the list with copies of the template and sets its
 * callback; SetContent then stores the blocks and starts the list, which asks back for each block
 * through OnInitializeItem. A click goes the other way, from the pointer's pixel through a label's
 * local space to the link there. OK leads back to the consent screen.
 */
#include "hybrid/screens/agreement/ui_read_agreement_sub.h"

#include "host/core/engine.h"
#include "host/platform/application.h"
#include "host/scene/document.h"
#include "host/ui/ui_camera.h"
#include "host/ui/ui_root.h"
#include "hybrid/channel/sdk/common_sdk.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/screens/screen_bind.h"
#include "hybrid/screens/splash/ui_splash.h"

namespace hybrid {

namespace {

// The point of a screen pixel in a label's local space. Labels of these
// screens are neither turned nor mirrored, so their world rectangle maps
// onto their local one.
bool PixelToLabel(host::ui::UILabel& label, host::Vector2 pixel, host::Vector2& local) {
  host::Vector2 screen{static_cast<float>(host::Application::screenWidth()),
                       static_cast<float>(host::Application::screenHeight())};
  // The root's own screen size is preferred; the application's serves only for a label without a
  // root.
  if (auto* root = host::ui::UIRoot::Find(*label.gameObject())) screen = root->screenSize();
  if (screen.y <= 0) return false;
  const float half = screen.y / 2;
  // World space here has its origin at the screen's centre, y upwards and a half height of 1. On a
  // 1280 x 720 screen pixel (640, 360) becomes (0, 0) and pixel (640, 0) becomes (0, 1).
  const float wx = (pixel.x - screen.x / 2) / half, wy = (half - pixel.y) / half;
  const auto world = label.worldCorners();  // bottom-left, top-left, top-right, bottom-right
  const float ww = world[2].x - world[0].x, wh = world[2].y - world[0].y;
  // A label without width or height would cause a division by zero below.
  if (ww == 0 || wh == 0) return false;
  const host::ui::Rect rect = label.localRect();
  // The same fraction is taken across both rectangles: with world x from -0.5 to 0.5 and local x
  // from -100 to 100, wx = 0.25 lies at 0.75 and gives 50.
  local = {rect.xMin + (wx - world[0].x) / ww * (rect.xMax - rect.xMin),
           rect.yMin + (wy - world[0].y) / wh * (rect.yMax - rect.yMin)};
  return true;
}

std::string UrlAt(host::ui::UILabel* label, host::Vector2 pixel) {
  // Inactive labels give no link, so text that is not displayed cannot be clicked.
  if (label == nullptr || !label->gameObject()->activeInHierarchy()) return {};
  host::Vector2 local;
  if (!PixelToLabel(*label, pixel, local)) return {};
  return label->GetUrlAtPosition(local);
}

}  // namespace

void CUIReadAgreementSub::Fields(host::FieldVisitor& f) {
  f("m_labTitle", m_labTitle);
  f("m_labDesc", m_labDesc);
  f("m_plDesc", m_plDesc);
  f("m_btnOk", m_btnOk);
  f("m_boxHttp", m_boxHttp);
  f("m_boxHttpViewList", m_boxHttpViewList);
  f("m_goNormalLab", m_goNormalLab);
  f("m_goViewListLab", m_goViewListLab);
  f("m_wcCommon", m_wcCommon);
  f("m_labSubDesc", m_labSubDesc);
  f("m_cUIReadAgreement", m_cUIReadAgreement);
}

void CUIReadAgreementSub::Awake() {
  using screen_bind::ReplaceClick;
  ReplaceClick(m_btnOk.Get().get(), this, &CUIReadAgreementSub::OnClick_OK);
  ReplaceClick(m_boxHttp.Get().get(), this, &CUIReadAgreementSub::OnClick_Desc);
  // Both layouts share one handler, because LinkAt finds out which of them is showing.
  ReplaceClick(m_boxHttpViewList.Get().get(), this, &CUIReadAgreementSub::OnClick_Desc);
  InitWrap2();
}

void CUIReadAgreementSub::InitWrap2() {
  if (m_bInit) return;
  auto wrap = m_wcCommon.Get();
  auto templ = m_labSubDesc.Get();
  if (!wrap || !templ) {
    TCFC::TWARNING("CUIReadAgreementSub: the scene has no list (m_wcCommon) or item template (m_labSubDesc)");
    return;
  }
  // Set only once both references are found, so a failed attempt can be repeated, while a second
  // successful run would add the copies twice.
  m_bInit = true;
  host::GameObject* templObject = templ->gameObject();
  templObject->SetActive(true);
  templObject->transform().localPosition = {5555, 5555, 5555};
  for (int i = 0; i < m_nConstPreloadItemNum; ++i) {
    // The copies become children of the list because Init picks its items from the list's child
    // objects; they must exist before SetContent starts it.
    host::Component* copy = host::Instantiate(*templ, wrap->gameObject());
    host::GameObject* item = copy->gameObject();
    item->SetActive(true);
    item->transform().localPosition = {0, 0, 0};
    item->transform().localRotation = host::Quaternion{};
    item->transform().localScale = {1, 1, 1};
    auto* label = item->GetComponent<host::ui::UILabel>();
    TCK::CHECK(label != nullptr, "CUIReadAgreementSub: the item template carries no label");
    m_lstItem.emplace_back(std::static_pointer_cast<host::ui::UILabel>(label->shared_from_this()));
  }
  // The template is only a source for copies and is never filled with text itself.
  templObject->SetActive(false);
  // The list keeps this callback, so a strong reference in it would keep the screen alive. The
  // callback also asks IsAlive, because a successful lock alone does not show that the component
  // is still in use.
  std::weak_ptr<CUIReadAgreementSub> weak = std::static_pointer_cast<CUIReadAgreementSub>(shared_from_this());
  wrap->onInitializeItem = [weak](host::GameObject* go, int wrapIndex, int realIndex) {
    if (auto self = weak.lock(); self && host::Object::IsAlive(self.get()))
      self->OnInitializeItem(go, wrapIndex, realIndex);
  };
  // Turns paging on. SetContent starts at entry 0, for which Init takes the branch that puts the
  // view at its start, whatever the number of blocks.
  wrap->m_nOnePageCount = 3;
}

void CUIReadAgreementSub::SetContent(EM_UserAgreementType emType, const std::string& strTitle,
                                     const std::string& strDesc) {
  m_emType = emType;
  if (auto l = m_labTitle.Get()) l->text = strTitle;
  if (emType == EM_UserAgreementType::PrivacyPolicy) {
    if (auto g = m_goViewListLab.Get()) g->SetActive(true);
    if (auto g = m_goNormalLab.Get()) g->SetActive(false);
    // The blocks must be stored before the list starts, since Init calls OnInitializeItem at once
    // for the items it lays out. A text of 12 blocks gives entries 0 to 11.
    m_vSubStr = Split(strDesc, std::string_view(kBlockSeparator));
    FillDataToListMQ2(static_cast<int>(m_vSubStr.size()), 0);
  } else {
    if (auto g = m_goNormalLab.Get()) g->SetActive(true);
    if (auto g = m_goViewListLab.Get()) g->SetActive(false);
    if (auto l = m_labDesc.Get()) l->text = strDesc;
    if (auto view = m_plDesc.Get()) {
      view->InvalidateBounds();
      view->ResetPosition();
    }
  }
}

void CUIReadAgreementSub::FillDataToListMQ2(int nCount, int idx) {
  if (auto wrap = m_wcCommon.Get()) wrap->Init(nCount, idx);
}

void CUIReadAgreementSub::OnInitializeItem(host::GameObject* go, int, int realIndex) {
  auto* label = go != nullptr ? go->GetComponent<host::ui::UILabel>() : nullptr;
  TCK::CHECK(label != nullptr, "CUIReadAgreementSub: a list item carries no label");
  // realIndex picks the block directly, so the list's length and m_vSubStr must always change
  // together.
  TCK::CHECK(realIndex >= 0 && realIndex < static_cast<int>(m_vSubStr.size()),
             "CUIReadAgreementSub: a list item outside the text's blocks");
  label->text = m_vSubStr[static_cast<size_t>(realIndex)];
}

std::string CUIReadAgreementSub::LinkAt(host::Vector2 pixel) {
  if (auto g = m_goViewListLab.Get(); g && g->activeInHierarchy()) {
    for (auto& item : m_lstItem)
      if (std::string url = UrlAt(item.Get().get(), pixel); !url.empty()) return url;
    // While the list is showing, the single label is not asked, as it may still hold another
    // document's text.
    return {};
  }
  return UrlAt(m_labDesc.Get().get(), pixel);
}

void CUIReadAgreementSub::OnClick_Desc(host::GameObject*) {
  auto* camera = host::Engine::Current().FindObjectOfType<host::ui::UICamera>();
  if (camera == nullptr) return;
  // The click passes on only the object, so the place comes from the camera's last pointer
  // position.
  const std::string url = LinkAt(camera->lastPointerPosition());
  if (!url.empty()) CommonSDK::OpenWebUrl(url);
}

void CUIReadAgreementSub::OnClick_OK(host::GameObject*) {
  gameObject()->SetActive(false);
  auto consent = m_cUIReadAgreement.Get();
  // The screen's own reference comes first and the splash's is the fallback. Show is not called
  // again, so the consent screen returns with its earlier texts and callbacks.
  if (!consent)
    if (CUISplash* splash = CUISplash::Inst()) consent = splash->m_cUIReadAgreement.Get();
  if (consent) consent->gameObject()->SetActive(true);
}

}  // namespace hybrid
