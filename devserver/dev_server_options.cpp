#include "devserver/dev_server_options.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace devserver {
namespace {

[[noreturn]] void Bad(const std::filesystem::path& file, const std::string& what) {
  throw std::runtime_error("settings " + file.string() + ": " + what);
}

}  // namespace

DevServerOptions LoadDevServerSettings(const std::filesystem::path& file, DevServerOptions options) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Bad(file, "cannot be read");
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    Bad(file, std::string("not JSON: ") + e.what());
  }
  if (!j.is_object()) Bad(file, "not a JSON object");
  const std::filesystem::path base = std::filesystem::absolute(file).parent_path();
  try {
    if (j.contains("root")) options.root = base / j.at("root").get<std::string>();
    if (j.contains("port")) {
      options.port = j.at("port").get<int>();
      if (options.port < 0 || options.port > 65535) Bad(file, "\"port\" must be 0 to 65535");
    }
    if (j.contains("requestLog")) options.requestLogFile = base / j.at("requestLog").get<std::string>();
    if (j.contains("keepAliveSeconds")) options.keepAliveSeconds = j.at("keepAliveSeconds").get<int>();
    if (j.contains("threads")) {
      options.threads = j.at("threads").get<int>();
      if (options.threads < 1) Bad(file, "\"threads\" must be at least 1");
    }
    if (j.contains("addressService")) {
      const auto& a = j.at("addressService");
      if (a.contains("sharedConstant")) options.addressService.sharedConstant = a.at("sharedConstant").get<std::string>();
      if (a.contains("updateBase")) options.addressService.updateBase = a.at("updateBase").get<std::string>();
      if (a.contains("noticeBase")) options.addressService.noticeBase = a.at("noticeBase").get<std::string>();
      if (a.contains("packages")) options.addressService.packages = a.at("packages").get<std::vector<std::string>>();
    }
    if (j.contains("faults")) {
      for (const auto& f : j.at("faults")) options.faults.push_back(FaultRule::Parse(f.get<std::string>()));
    }
  } catch (const nlohmann::json::exception& e) {
    Bad(file, std::string("wrong value: ") + e.what());
  } catch (const std::invalid_argument& e) {
    Bad(file, e.what());
  }
  return options;
}

}  // namespace devserver
