// TDLinker: the analytics event linker the game code reports to (events by
// id or name, shop and payment events, log-in, register, role creation).
// This build sends no analytics: every event call accepts its arguments and
// records nothing, LoadFromTBL loads nothing, GetCurrencyByPlatform answers
// "".
//
// The event information list (m_vEventInfo) is indexed by event id; index 0
// is never a valid entry (IsValidIdx: 0 < idx < size), and asking for an
// event without a valid entry (Item, operator[]) is a check failure with the
// text " emParam:" followed by the event's name.
//
// A lazily made singleton (Inst()); Destroy() drops it and the next Inst()
// makes a fresh one. The analytics application key, strAppid(), is the
// deployment setting "tdAppId" when given, otherwise the shipped key.
// Main thread.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hybrid/foundation/singletons/inst_accessors.h"
#include "hybrid/foundation/text_enum.h"

namespace hybrid {

// One analytics event: its id, name and parameter names.
class CTDEventInfo {
 public:
  std::int32_t id = 0;
  std::string m_strEventName;
  std::vector<std::string> m_vParams;

  // Parameter idx; std::out_of_range outside the list.
  const std::string& GetParam(int idx) const { return m_vParams.at(static_cast<std::size_t>(idx)); }
};

class TDLinker : public LazyInst<TDLinker> {
 public:
  enum class EM_TDEvent : std::int32_t {
    EM_TDEvent_PreLogin = 1,
    EM_TDEvent_LoginSuc,
    EM_TDEvent_ShipLuckyDraw,
    EM_TDEvent_CaptainLuckyDraw,
    EM_TDEvent_PunionScience,
    EM_TDEvent_ShipLevUp,
    EM_TDEvent_ShipRemould,
    EM_TDEvent_SynChar,
    EM_TDEvent_PUnionCreate,
    EM_TDEvent_CreateChar,
    EM_TDEvent_PTEquipRemould,
    EM_TDEvent_Disconnexion,
    EM_TDEvent_Logout,
    EM_TDEvent_Connect,
    EM_TDEvent_PVEDungeonQuick,
    EM_TDEvent_UseItem,
    EM_TDEvent_OneKeyMail,
    EM_TDEvent_Mail,
    EM_TDEvent_ClickUIStoreMulti,
    EM_TDEvent_FirstOpenUIServerList,
    EM_TDEvent_ShipOilFieldMax,
    EM_TDEvent_PTEquipLevUp,
    EM_TDEvent_ClickUIRecharge,
    EM_TDEvent_TreasureIsland,
    EM_TDEvent_PunionDice,
    EM_TDEvent_PVPWorship,
    EM_TDEvent_PVP,
    EM_TDEvent_PunionCommand,
    EM_TDEvent_ClickUIRankList,
    EM_TDEvent_PVERaidersLostArkOne,
    EM_TDEvent_PunionFeast,
    EM_TDEvent_PunionBossOpen,
    EM_TDEvent_PVPBuyItem,
    EM_TDEvent_PVPUseItem,
    EM_TDEvent_DailySignIn,
    EM_TDEvent_LimitLuckyDraw,
    EM_TDEvent_BuyCargo,
    EM_TDEvent_PunionDonate_Card,
    EM_TDEvent_PunionDonate_SLG,
  };
  enum class EM_TDParamType : std::int32_t { Null = -1, Param1 = 0, Param2 = 1, Param3 = 2, Param4 = 3, All = 4 };

  // The shipped analytics application key (32 upper-case hex digits).
  static constexpr std::string_view kDefaultAppid = "7B1E94C2A05D4F38B6E1C7290D3FA5E6";
  static std::string strAppid();

  static inline bool m_bTDInit = false;
  static inline std::map<std::string, std::any> m_mParams;
  static inline std::string m_strCurUserName;
  static inline std::map<std::string, std::any> m_mDicUserProf;

  std::vector<CTDEventInfo> m_vEventInfo;

  // Drops the instance.
  static void Destroy() { ResetInst(); }

  void Init(const std::string& /*channelName*/) {}
  // Empties the parameter map of the event being built.
  void CheckAndClearParamDic() { m_mParams.clear(); }
  void OnEvent(EM_TDEvent /*emEvent*/, EM_TDParamType /*emParamType*/, const std::vector<std::string>& /*params*/) {}
  void OnEvent(const std::string& /*eventName*/, int /*step*/) {}
  void OnShopEvent(const std::string& /*shop*/, const std::string& /*cargoId*/, int /*amount*/) {}
  void OnLogIn(const std::string& /*userName*/) {}
  void OnRegister(const std::string& /*userName*/) {}
  void OnCreateRole(const std::string& /*roleName*/) {}
  void OnFuQian(const std::string& /*orderId*/, const std::string& /*goodsId*/, double /*payAmount*/,
                const std::string& /*platform*/, int /*goodsCount*/) {}
  std::string GetCurrencyByPlatform(int /*platform*/) { return {}; }
  // Nothing is loaded in this build.
  bool LoadFromTBL(const std::string& /*path*/) { return true; }

  bool IsValidIdx(int idx) const { return idx > 0 && idx < static_cast<int>(m_vEventInfo.size()); }
  // The event information of emEvent; a CheckError when it has none.
  CTDEventInfo& Item(EM_TDEvent emEvent);
  CTDEventInfo& operator[](EM_TDEvent emEvent) { return Item(emEvent); }

 private:
  friend class LazyInst<TDLinker>;
  TDLinker() = default;
};

template <>
struct EnumNames<TDLinker::EM_TDEvent> {
  using E = TDLinker::EM_TDEvent;
  static constexpr EnumEntry<E> entries[] = {
      {E::EM_TDEvent_PreLogin, "EM_TDEvent_PreLogin"},
      {E::EM_TDEvent_LoginSuc, "EM_TDEvent_LoginSuc"},
      {E::EM_TDEvent_ShipLuckyDraw, "EM_TDEvent_ShipLuckyDraw"},
      {E::EM_TDEvent_CaptainLuckyDraw, "EM_TDEvent_CaptainLuckyDraw"},
      {E::EM_TDEvent_PunionScience, "EM_TDEvent_PunionScience"},
      {E::EM_TDEvent_ShipLevUp, "EM_TDEvent_ShipLevUp"},
      {E::EM_TDEvent_ShipRemould, "EM_TDEvent_ShipRemould"},
      {E::EM_TDEvent_SynChar, "EM_TDEvent_SynChar"},
      {E::EM_TDEvent_PUnionCreate, "EM_TDEvent_PUnionCreate"},
      {E::EM_TDEvent_CreateChar, "EM_TDEvent_CreateChar"},
      {E::EM_TDEvent_PTEquipRemould, "EM_TDEvent_PTEquipRemould"},
      {E::EM_TDEvent_Disconnexion, "EM_TDEvent_Disconnexion"},
      {E::EM_TDEvent_Logout, "EM_TDEvent_Logout"},
      {E::EM_TDEvent_Connect, "EM_TDEvent_Connect"},
      {E::EM_TDEvent_PVEDungeonQuick, "EM_TDEvent_PVEDungeonQuick"},
      {E::EM_TDEvent_UseItem, "EM_TDEvent_UseItem"},
      {E::EM_TDEvent_OneKeyMail, "EM_TDEvent_OneKeyMail"},
      {E::EM_TDEvent_Mail, "EM_TDEvent_Mail"},
      {E::EM_TDEvent_ClickUIStoreMulti, "EM_TDEvent_ClickUIStoreMulti"},
      {E::EM_TDEvent_FirstOpenUIServerList, "EM_TDEvent_FirstOpenUIServerList"},
      {E::EM_TDEvent_ShipOilFieldMax, "EM_TDEvent_ShipOilFieldMax"},
      {E::EM_TDEvent_PTEquipLevUp, "EM_TDEvent_PTEquipLevUp"},
      {E::EM_TDEvent_ClickUIRecharge, "EM_TDEvent_ClickUIRecharge"},
      {E::EM_TDEvent_TreasureIsland, "EM_TDEvent_TreasureIsland"},
      {E::EM_TDEvent_PunionDice, "EM_TDEvent_PunionDice"},
      {E::EM_TDEvent_PVPWorship, "EM_TDEvent_PVPWorship"},
      {E::EM_TDEvent_PVP, "EM_TDEvent_PVP"},
      {E::EM_TDEvent_PunionCommand, "EM_TDEvent_PunionCommand"},
      {E::EM_TDEvent_ClickUIRankList, "EM_TDEvent_ClickUIRankList"},
      {E::EM_TDEvent_PVERaidersLostArkOne, "EM_TDEvent_PVERaidersLostArkOne"},
      {E::EM_TDEvent_PunionFeast, "EM_TDEvent_PunionFeast"},
      {E::EM_TDEvent_PunionBossOpen, "EM_TDEvent_PunionBossOpen"},
      {E::EM_TDEvent_PVPBuyItem, "EM_TDEvent_PVPBuyItem"},
      {E::EM_TDEvent_PVPUseItem, "EM_TDEvent_PVPUseItem"},
      {E::EM_TDEvent_DailySignIn, "EM_TDEvent_DailySignIn"},
      {E::EM_TDEvent_LimitLuckyDraw, "EM_TDEvent_LimitLuckyDraw"},
      {E::EM_TDEvent_BuyCargo, "EM_TDEvent_BuyCargo"},
      {E::EM_TDEvent_PunionDonate_Card, "EM_TDEvent_PunionDonate_Card"},
      {E::EM_TDEvent_PunionDonate_SLG, "EM_TDEvent_PunionDonate_SLG"},
  };
};

template <>
struct EnumNames<TDLinker::EM_TDParamType> {
  using E = TDLinker::EM_TDParamType;
  static constexpr EnumEntry<E> entries[] = {
      {E::Null, "Null"},     {E::Param1, "Param1"}, {E::Param2, "Param2"},
      {E::Param3, "Param3"}, {E::Param4, "Param4"}, {E::All, "All"},
  };
};

}  // namespace hybrid
