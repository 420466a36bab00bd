/*
 * Runs a single modal box whose state is the form flags and two stored callbacks. Show writes the
 * labels, stores the callbacks, lets Form choose the buttons, then makes the box visible and
 * reports it. The three click handlers meet in Close, which hides the box, reports the answer and
 * runs the matching callback. Answer enters by the same handlers, so an answer from a program
 * takes the same path as a tap.
 */
#include "hybrid/screens/msgbox/ui_msgbox_static.h"

#include <utility>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/screens/screen_bind.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"

namespace hybrid {

void CUIMsgBox_Static::Fields(host::FieldVisitor& f) {
  f("m_labTitle", m_labTitle);
  f("m_labDesc", m_labDesc);
  f("m_labBtnOK", m_labBtnOK);
  f("m_labBtnCancel", m_labBtnCancel);
  f("m_grid_Btn", m_grid_Btn);
  f("m_btnOK", m_btnOK);
  f("m_btnCancel", m_btnCancel);
  f("m_btnClose", m_btnClose);
}

void CUIMsgBox_Static::Awake() {
  // The cancel label, the grid and the close button are not checked here. The code below tests
  // each of them before use, so a scene may leave them out.
  TCK::CHECK(m_labTitle.IsAlive(), "CUIMsgBox_Static: m_labTitle is not set");
  TCK::CHECK(m_labDesc.IsAlive(), "CUIMsgBox_Static: m_labDesc is not set");
  TCK::CHECK(m_labBtnOK.IsAlive(), "CUIMsgBox_Static: m_labBtnOK is not set");
  TCK::CHECK(m_btnOK.IsAlive(), "CUIMsgBox_Static: m_btnOK is not set");
  TCK::CHECK(m_btnCancel.IsAlive(), "CUIMsgBox_Static: m_btnCancel is not set");
  screen_bind::BindClick(m_btnOK.Get().get(), this, &CUIMsgBox_Static::OnClick_BtnOK);
  screen_bind::BindClick(m_btnCancel.Get().get(), this, &CUIMsgBox_Static::OnClick_BtnCancel);
  screen_bind::BindClick(m_btnClose.Get().get(), this, &CUIMsgBox_Static::OnClick_BtnClose);
  StoreIfEmpty(this);
  gameObject()->SetActive(false);
}

void CUIMsgBox_Static::OnDestroy() { CheckedDestroy(this); }

void CUIMsgBox_Static::Show(const std::string& strTitle, const std::string& strDesc, const std::string& strBtnOK,
                            int nForm, DGOnScreenButton dgOnBtnOK, DGOnScreenButton dgOnBtnCancel,
                            const std::string&) {
  MessageBoxShown shown;
  shown.title = strTitle;
  shown.text = strDesc;
  // An empty strBtnOK takes string 10006. The texts are gathered in shown first, so labels and
  // observers get the same words, and observers get them even when a label is gone.
  shown.ok = strBtnOK.empty() ? CTBLInfo_BaseStatic::Inst()->GetString(kDefaultOKTextId) : strBtnOK;
  shown.cancel = CTBLInfo_BaseStatic::Inst()->GetString(kCancelTextId);
  shown.form = nForm;
  if (auto l = m_labTitle.Get()) l->text = shown.title;
  if (auto l = m_labDesc.Get()) l->text = shown.text;
  if (auto l = m_labBtnOK.Get()) l->text = shown.ok;
  if (auto l = m_labBtnCancel.Get()) l->text = shown.cancel;
  // The callbacks must be in place before the event below: a handler of it may call Answer, which
  // runs Close on them at once.
  m_dgOnBtnOK = std::move(dgOnBtnOK);
  m_dgOnBtnCancel = std::move(dgOnBtnCancel);
  Form(nForm);
  Visible(true);
  ScreenEvents::onMessageBox().Invoke(shown);
}

void CUIMsgBox_Static::Form(int value) {
  m_nForm = value;
  // For example, value 2 gives 2 & 1 = 0, which hides OK, and 2 & 2 = 2, which shows Cancel.
  if (auto b = m_btnOK.Get()) b->gameObject()->SetActive((value & EM_FormFlag::BtnOK) != 0);
  if (auto b = m_btnCancel.Get()) b->gameObject()->SetActive((value & EM_FormFlag::BtnCancel) != 0);
  if (auto grid = m_grid_Btn.Get()) {
    grid->Reposition();
  } else if (auto desc = m_labDesc.Get()) {
    desc->pivot = host::ui::Pivot::Center;
    desc->transform().localPosition = {0, 0, 0};
  }
}

bool CUIMsgBox_Static::Visible() const { return gameObject() != nullptr && gameObject()->activeInHierarchy(); }

void CUIMsgBox_Static::Visible(bool value) {
  if (gameObject() != nullptr) gameObject()->SetActive(value);
}

void CUIMsgBox_Static::Close(const char* answer, DGOnScreenButton& callback) {
  // Read before hiding, since Visible() answers false afterwards. A box that was not on screen
  // raises no answer, yet a stored callback still runs.
  const bool wasShown = Visible();
  Visible(false);
  if (wasShown) ScreenEvents::onMessageBoxAnswer().Invoke(answer);
  if (callback) {
    // A moved-from std::function has no specified content, hence the explicit null. Running the
    // local copy lets the callback call Show, which assigns the member, without replacing the
    // function being run.
    DGOnScreenButton run = std::move(callback);
    callback = nullptr;
    run(std::any());
  }
}

void CUIMsgBox_Static::OnClick_BtnOK(host::GameObject*) { Close("OK", m_dgOnBtnOK); }
void CUIMsgBox_Static::OnClick_BtnCancel(host::GameObject*) { Close("Cancel", m_dgOnBtnCancel); }
// Shares the cancel callback but reports its own name, so observers can tell the two apart.
void CUIMsgBox_Static::OnClick_BtnClose(host::GameObject*) { Close("Close", m_dgOnBtnCancel); }

bool CUIMsgBox_Static::Answer(bool bOK) {
  CUIMsgBox_Static* box = Inst();
  if (box == nullptr || !box->Visible()) return false;
  if (bOK)
    box->OnClick_BtnOK(nullptr);
  else
    box->OnClick_BtnCancel(nullptr);
  // By now the callback has already run, and it may have shown a follow-up box.
  return true;
}

}  // namespace hybrid
