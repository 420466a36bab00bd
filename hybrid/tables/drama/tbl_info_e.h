// CTBLInfoE: the server list read from a configuration table, and the
// pay-rate records per platform that the platform text substitution reads
// (the game code fills them).
//
// One instance (Inst, made on first use; Destroy drops it). Main thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hybrid/foundation/singletons/inst_accessors.h"
#include "hybrid/foundation/text_enum.h"

namespace hybrid {

enum class EM_CurrencyType : int { Invalid = 0, CNY = 1, USD = 2, JPY = 3, KRW = 4 };
template <>
struct EnumNames<EM_CurrencyType> {
  static constexpr EnumEntry<EM_CurrencyType> entries[] = {
      {EM_CurrencyType::Invalid, "Invalid"}, {EM_CurrencyType::CNY, "CNY"}, {EM_CurrencyType::USD, "USD"},
      {EM_CurrencyType::JPY, "JPY"},         {EM_CurrencyType::KRW, "KRW"},
  };
};

struct CServerInfo {
  int id = 0;
  std::string ip;
  int port = 0;
  std::string strDesc;
};

struct ST_QayRate_Platform {
  int emPlatform = 0;
  std::string szMethod;
  float fRate = 0;
  float fPointRate = 0;
  std::string szCurrencyType;
  int idCurrencyName = 0;
  EM_CurrencyType eCurrencyType = EM_CurrencyType::Invalid;
  bool bIsSpecialHandling = false;
  float fSpecialHandlingValue = 0;

  // nPoint x the integer part of fRate / fPointRate (0 when that quotient is
  // not a finite 32-bit number, e.g. a zero point rate).
  int TransPTL(int nPoint) const;
};

struct ST_QayRateList {
  int emPlatform = 0;
  // Payment method name to its record.
  std::map<std::string, ST_QayRate_Platform> list;
};

class CTBLInfoE : public LazyInst<CTBLInfoE> {
 public:
  CTBLInfoE() = default;
  CTBLInfoE(const CTBLInfoE&) = delete;
  CTBLInfoE& operator=(const CTBLInfoE&) = delete;

  static void Destroy() { ResetInst(); }

  // Appends the servers of AppPath::ConfigPath() + strPath (columns "Id",
  // "Ip", "Port", "Des"); nothing when that file does not exist.
  void LoadServerInfo(std::string_view strPath);
  void AddServer(std::string_view ip, int nPort);
  const CServerInfo* GetServerInfo(int idx) const;
  int GetServerInfoCount() const { return static_cast<int>(m_vServerInfo.size()); }
  const std::vector<CServerInfo>& EnumServerInfo() const { return m_vServerInfo; }

  // The record of the platform for the method "Default" / the given method.
  const ST_QayRate_Platform* GetQayRate(int emPlatform) const { return GetQayRate(emPlatform, "Default"); }
  const ST_QayRate_Platform* GetQayRate(int emPlatform, std::string_view szMethod) const;
  // Adds or replaces the record of (rate.emPlatform, rate.szMethod).
  void AddQayRate(const ST_QayRate_Platform& rate);
  // Platform type to its pay-rate list (filled by the game code).
  std::map<int, ST_QayRateList>& QayRateList() { return m_qayratelist; }

 private:
  std::vector<CServerInfo> m_vServerInfo;
  std::map<int, ST_QayRateList> m_qayratelist;
};

}  // namespace hybrid
