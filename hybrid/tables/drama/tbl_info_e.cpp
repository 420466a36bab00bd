/*
 * Keeps servers in load order for access by index, and pay rates in a map from platform to payment
 * method. LoadServerInfo and AddServer append to the same server list, while AddQayRate fills the
 * rates that GetQayRate looks up and TransPTL turns points into amounts with. The lookups return
 * null when nothing matches, and the pointers they return lead into this object's own containers.
 */
#include "hybrid/tables/drama/tbl_info_e.h"

#include <cmath>
#include <limits>

#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "hybrid/update/paths/app_path.h"

namespace hybrid {

int ST_QayRate_Platform::TransPTL(int nPoint) const {
  // The rates are single-precision fields and the quotient is taken in
  // single precision too: 0.7f / 0.1f is 7 there, but 6.999... in double.
  const float quotient = std::trunc(fRate / fPointRate);
  // The bounds are compared in double because the largest int would round up to 2147483648 in
  // float and let that value through to the cast.
  if (!std::isfinite(quotient) || static_cast<double>(quotient) < std::numeric_limits<int>::min() ||
      static_cast<double>(quotient) > std::numeric_limits<int>::max()) {
    return 0;
  }
  return static_cast<int>(static_cast<std::int64_t>(nPoint) * static_cast<int>(quotient));
}

void CTBLInfoE::LoadServerInfo(std::string_view strPath) {
  // Tested and read in one folder: the configuration folder that
  // CTBLLoader::LoadFromFileCfg reads from.
  if (!XTFile::ExistFile(AppPath::ConfigPath() + std::string(strPath))) return;
  CTBLLoader load;
  load.LoadFromFileCfg(strPath);
  for (int i = 0; i < load.GetLineCount(); ++i) {
    load.GoToLineByIndex(i);
    CServerInfo server;
    load.GetIntByName("Id", server.id);
    load.GetStringByName("Ip", server.ip);
    load.GetIntByName("Port", server.port);
    load.GetStringByName("Des", server.strDesc);
    // Rows are appended, so loading the same table twice lists its servers twice.
    m_vServerInfo.push_back(std::move(server));
  }
}

void CTBLInfoE::AddServer(std::string_view ip, int nPort) {
  CServerInfo server;
  server.ip = std::string(ip);
  server.port = nPort;
  m_vServerInfo.push_back(std::move(server));
}

const CServerInfo* CTBLInfoE::GetServerInfo(int idx) const {
  if (idx < 0 || idx >= GetServerInfoCount()) return nullptr;
  // The pointer leads into the vector, so a later LoadServerInfo or AddServer may leave it
  // dangling.
  return &m_vServerInfo[static_cast<std::size_t>(idx)];
}

const ST_QayRate_Platform* CTBLInfoE::GetQayRate(int emPlatform, std::string_view szMethod) const {
  // Uses find rather than operator[], so asking for an unknown platform adds no empty list.
  auto list = m_qayratelist.find(emPlatform);
  if (list == m_qayratelist.end()) return nullptr;
  auto it = list->second.list.find(std::string(szMethod));
  return it == list->second.list.end() ? nullptr : &it->second;
}

void CTBLInfoE::AddQayRate(const ST_QayRate_Platform& rate) {
  ST_QayRateList& list = m_qayratelist[rate.emPlatform];
  list.emPlatform = rate.emPlatform;
  list.list[rate.szMethod] = rate;
}

}  // namespace hybrid
