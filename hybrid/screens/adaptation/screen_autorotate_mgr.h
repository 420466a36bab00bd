// CScreenAutorotateMgr: the screen-orientation record of the start-up
// screens.
//
// A plain lazy singleton (Inst(), made on first use with the orientation
// Invalid). The shipped build runs in landscape only: InitializeOrientation
// stores Landscape whatever it is given, and GetOrientation answers Landscape.
// The common configuration resets any stored value other than Landscape or
// Portrait to Landscape when it is read. Main thread only.
#pragma once

#include "hybrid/foundation/singletons/inst_accessors.h"
#include "hybrid/foundation/text_enum.h"

namespace hybrid {

class CScreenAutorotateMgr : public LazyInst<CScreenAutorotateMgr> {
 public:
  enum class EM_ScreenOrientation : int {
    Invalid = -1,
    Landscape = 0,
    Portrait = 1,
    Max = 2,
  };

  CScreenAutorotateMgr() = default;
  CScreenAutorotateMgr(const CScreenAutorotateMgr&) = delete;
  CScreenAutorotateMgr& operator=(const CScreenAutorotateMgr&) = delete;

  // True when the stored orientation is Landscape or Portrait.
  bool IsInitializeOrientation() const;
  // Stores Landscape, whatever emOrientation is.
  void InitializeOrientation(EM_ScreenOrientation emOrientation);
  // Always Landscape.
  EM_ScreenOrientation GetOrientation() const;

  // Forgets the instance; the next Inst() starts again from Invalid.
  static void Destroy() { ResetInst(); }

  EM_ScreenOrientation m_emOrientation = EM_ScreenOrientation::Invalid;
};

template <>
struct EnumNames<CScreenAutorotateMgr::EM_ScreenOrientation> {
  using E = CScreenAutorotateMgr::EM_ScreenOrientation;
  static constexpr EnumEntry<E> entries[] = {
      {E::Invalid, "Invalid"},
      {E::Landscape, "Landscape"},
      {E::Portrait, "Portrait"},
      {E::Max, "Max"},
  };
};

}  // namespace hybrid
