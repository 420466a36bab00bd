// CUIMsgBox_Static: the start-up layer's modal message box.
//
// A component of the splash scene, found there by Inst() (it stores itself
// and hides its object when created). Show fills the title, the text and the
// button labels, stores the two callbacks (replacing earlier ones) and the
// form flags, and shows the box. Form shows the OK button exactly when its
// value has BtnOK and the cancel button exactly when it has BtnCancel, then
// lets the button grid lay out the buttons that remain (without a grid, the
// text label is centred on the box instead).
//
// A button hides the box and then runs its stored callback once: the
// callback is cleared before it runs, so a double tap runs it once and a
// callback may call Show for a follow-up box. Close is Cancel. The other
// button's callback stays stored until the next Show.
//
// Every box shown and every answer is raised on ScreenEvents; Answer presses
// a button of the box on screen, for programs that answer boxes themselves.
// Main thread only.
#pragma once

#include <string>

#include "host/core/component.h"
#include "host/ui/ui_button.h"
#include "host/ui/ui_grid.h"
#include "host/ui/ui_label.h"
#include "hybrid/foundation/singletons/inst_accessors.h"
#include "hybrid/screens/screen_events.h"

namespace hybrid {

class CUIMsgBox_Static : public host::Component, public FoundComponentInst<CUIMsgBox_Static> {
  HOST_COMPONENT(CUIMsgBox_Static, host::Component)

 public:
  // Button bits of Form. (NULL is a macro of the language: none is Null.)
  struct EM_FormFlag {
    static constexpr int Null = 0;
    static constexpr int BtnOK = 1;
    static constexpr int BtnCancel = 2;
    static constexpr int Combo_OKAndCancel = 3;
    static constexpr int Combo_OKOnly = 1;
  };
  // Static string ids of the default OK and the cancel label.
  static constexpr int kDefaultOKTextId = 10006;
  static constexpr int kCancelTextId = 10007;

  host::WeakRef<host::ui::UILabel> m_labTitle;
  host::WeakRef<host::ui::UILabel> m_labDesc;
  host::WeakRef<host::ui::UILabel> m_labBtnOK;
  host::WeakRef<host::ui::UILabel> m_labBtnCancel;
  host::WeakRef<host::ui::UIGrid> m_grid_Btn;
  host::WeakRef<host::ui::UIButton> m_btnOK;
  host::WeakRef<host::ui::UIButton> m_btnCancel;
  host::WeakRef<host::ui::UIButton> m_btnClose;
  int m_nForm = EM_FormFlag::Null;
  DGOnScreenButton m_dgOnBtnOK;
  DGOnScreenButton m_dgOnBtnCancel;

  // strBtnCancel is not used: the cancel label is always string 10007.
  void Show(const std::string& strTitle, const std::string& strDesc, const std::string& strBtnOK, int nForm,
            DGOnScreenButton dgOnBtnOK, DGOnScreenButton dgOnBtnCancel, const std::string& strBtnCancel = {});

  int Form() const { return m_nForm; }
  void Form(int value);
  bool Visible() const;
  void Visible(bool value);
  bool PostVisible() const { return m_bPostVisible; }
  void PostVisible(bool value) { m_bPostVisible = value; }
  bool IgnoreCaller() const { return m_bIgnoreCaller; }
  void IgnoreCaller(bool value) { m_bIgnoreCaller = value; }

  void OnClick_BtnOK(host::GameObject* go);
  void OnClick_BtnCancel(host::GameObject* go);
  void OnClick_BtnClose(host::GameObject* go);

  // Presses OK (true) or Cancel (false) on the box when it is shown; false
  // when there is no box on screen. The button need not be shown: a program
  // answering for the user may take the answer a NULL-form box cannot get.
  static bool Answer(bool bOK);

  void Awake() override;
  void OnDestroy() override;
  void Fields(host::FieldVisitor& f) override;

 private:
  void Close(const char* answer, DGOnScreenButton& callback);
  bool m_bPostVisible = false;
  bool m_bIgnoreCaller = false;
};

}  // namespace hybrid
