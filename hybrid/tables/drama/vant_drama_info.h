// The records of the scenario ("drama") table: one ST_VANTDramaInfo per
// scenario id with its folder, its rewards and feature settings and the
// table files the scenario replaces by its own versions. Plain records;
// not thread-safe.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hybrid/foundation/text_enum.h"

namespace hybrid {

enum class EM_VANTDramaNewFun : int { Null = 0, SoldierBook = 1 };
template <>
struct EnumNames<EM_VANTDramaNewFun> {
  static constexpr EnumEntry<EM_VANTDramaNewFun> entries[] = {
      {EM_VANTDramaNewFun::Null, "Null"},
      {EM_VANTDramaNewFun::SoldierBook, "SoldierBook"},
  };
};

enum class EM_VANTSeasonRawardType : int { Normal = 0, High = 1, Highest = 2, Max = 3 };
template <>
struct EnumNames<EM_VANTSeasonRawardType> {
  static constexpr EnumEntry<EM_VANTSeasonRawardType> entries[] = {
      {EM_VANTSeasonRawardType::Normal, "Normal"},
      {EM_VANTSeasonRawardType::High, "High"},
      {EM_VANTSeasonRawardType::Highest, "Highest"},
      {EM_VANTSeasonRawardType::Max, "Max"},
  };
};

// The scenario's table file replacements: table file name to the scenario's
// own file name.
struct ST_VANTDramaChgTxt {
  std::unordered_map<std::string, std::string> m_mDicChgTxt;
  // The replacement, or "".
  std::string GetChgTxt(std::string_view name) const {
    auto it = m_mDicChgTxt.find(std::string(name));
    return it == m_mDicChgTxt.end() ? std::string() : it->second;
  }
};

struct ST_vANTDramaNewHero {
  int idStringDesc = 0;
  std::string strTextureBG;
  int idCorp = 0;
  int nPTTBL = 0;
  std::vector<int> lstTeam;
};

struct ST_vANTDramaNewFun {
  int nIdxShow = 0;
  int idStringDesc = 0;
  std::string strTextureBG;
  EM_VANTDramaNewFun emNewFun = EM_VANTDramaNewFun::Null;
};

// Cargo ids per preview index (0 to 2).
struct ST_CargoPreview {
  static constexpr int kCount = 3;
  void AddCargoPreview(int idx, int idCargo);
  // The list of the index, or null when it has none.
  const std::vector<int>* GetCargoPreview(int idx) const;
  bool IsHave(int idx) const { return GetCargoPreview(idx) != nullptr; }

 private:
  std::unordered_map<int, std::vector<int>> m_mPreview;
};

struct ST_VANTDramaInfo {
  ST_VANTDramaChgTxt pChgTxt;
  std::string strDramaFolder;
  std::string strDramaStreamCollection;
  int nFigthLev = 150;
  int nBigMapID = 0;
  int m_nLoginBehavior = 0;
  int m_nDramaBehavior = 0;
  int nNewSeasonShowDay = 0;
  std::vector<ST_vANTDramaNewHero> m_lstNewHero;
  std::vector<ST_vANTDramaNewFun> m_lstNewFun;
  int idNewPlayerLuckyDraw = 0;
  int idNewSeasonLuckyDraw = 0;
  int idAchievementLuckyDraw = 0;
  int idNormalLuckyDraw = 0;
  int idHighLuckyDraw = 0;
  int idHegemonyLuckyDraw = 0;
  int m_idStrReward = 0;
  int idCommonHighLuckyDraw = 0;
  int idCommonLowLuckyDraw = 0;
  int idLookForLuckyDraw = 0;
  int nSeasonMaxPage = 0;
  bool bBigAreaCampOpen = false;
  bool bSLGBalanceOpen = false;
  std::vector<int> lstForgLuckyDraw;
  std::vector<int> lstTameHorseLuckyDraw;
  ST_CargoPreview pCargoPreviewInfo;
  std::string m_strName;

  // Null when idx is out of range.
  const ST_vANTDramaNewHero* GetVANTDramaNewHero(int idx) const;
  int GetNewHeroCount() const { return static_cast<int>(m_lstNewHero.size()); }
  bool HaveNewHero() const { return !m_lstNewHero.empty(); }
  const ST_vANTDramaNewFun* GetVANTDramaNewFun(int idx) const;
  int GetNewFunCount() const { return static_cast<int>(m_lstNewFun.size()); }
  bool HaveNewFun() const { return !m_lstNewFun.empty(); }
};

}  // namespace hybrid
