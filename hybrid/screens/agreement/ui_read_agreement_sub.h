// CUIReadAgreementSub: the document screen of the user agreement: the terms
// of use as one scrolling text, or the privacy policy as a recycled list of
// text blocks, with tappable links.
//
// When created it binds its buttons and makes the list's items once
// (InitWrap2): four copies of the template label m_labSubDesc under the
// recycling list m_wcCommon (UIWrapContentNew, three items a page), the
// template hidden. SetContent shows the privacy policy (its text split at
// every "[Split]", empty blocks kept) in the list and anything else in the
// single text, scrolled to its start. OnClick_OK goes back to the consent
// screen.
//
// OnClick_Desc opens the link under the last touch: the first link found
// over the list's item labels in order, or over the single text. Links are
// label markup ("[url=...]...[/url]") read as data; the target is handed only
// to the channel's URL opener (CommonSDK::OpenWebUrl), which opens web
// addresses (http, https) and refuses anything else. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "host/core/component.h"
#include "host/core/game_object.h"
#include "host/ui/ui_button.h"
#include "host/ui/ui_label.h"
#include "host/ui/ui_scroll_view.h"
#include "hybrid/screens/adaptation/ui_wrap_content_new.h"
#include "hybrid/screens/agreement/ui_read_agreement.h"

namespace hybrid {

class CUIReadAgreementSub : public host::Component {
  HOST_COMPONENT(CUIReadAgreementSub, host::Component)

 public:
  static constexpr int m_nConstPreloadItemNum = 4;
  static constexpr const char* kBlockSeparator = "[Split]";

  host::WeakRef<host::ui::UILabel> m_labTitle;
  host::WeakRef<host::ui::UILabel> m_labDesc;
  host::WeakRef<host::ui::UIScrollView> m_plDesc;
  host::WeakRef<host::ui::UIButton> m_btnOk;
  host::WeakRef<host::ui::UIButton> m_boxHttp;
  host::WeakRef<host::ui::UIButton> m_boxHttpViewList;
  host::WeakRef<host::GameObject> m_goNormalLab;
  host::WeakRef<host::GameObject> m_goViewListLab;
  host::WeakRef<UIWrapContentNew> m_wcCommon;
  host::WeakRef<host::ui::UILabel> m_labSubDesc;
  // The consent screen OnClick_OK goes back to (the splash's when unset).
  host::WeakRef<CUIReadAgreement> m_cUIReadAgreement;
  std::vector<host::WeakRef<host::ui::UILabel>> m_lstItem;
  std::vector<std::string> m_vSubStr;
  bool m_bInit = false;
  EM_UserAgreementType m_emType = EM_UserAgreementType::Invalid;

  void SetContent(EM_UserAgreementType emType, const std::string& strTitle, const std::string& strDesc);
  void FillDataToListMQ2(int nCount, int idx);
  void InitWrap2();
  void OnClick_OK(host::GameObject* go);
  void OnClick_Desc(host::GameObject* go);
  void OnInitializeItem(host::GameObject* go, int wrapIndex, int realIndex);

  // The link target under a screen pixel (from the top-left), as OnClick_Desc
  // looks for it; empty for none.
  std::string LinkAt(host::Vector2 pixel);

  void Awake() override;
  void Fields(host::FieldVisitor& f) override;
};

}  // namespace hybrid
