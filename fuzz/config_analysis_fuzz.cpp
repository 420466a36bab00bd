// Fuzz target for the common configuration analysis: every input is a
// configuration file's bytes, decoded the way the loader decodes them (by
// byte-order mark, UTF-8 without one) and analysed as a stored file or as
// the packaged copy (the first byte's low bit). The analysis must never
// crash or let an error escape; and every stored server that the save would
// write must read back from its saved line unchanged.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/core/engine.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/time/clock.h"
#include "hybrid/channel/config/config_common_format.h"
#include "hybrid/channel/config/config_split.h"
#include "hybrid/foundation/text_encoding.h"

namespace {

void WriteUtf16(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  const hybrid::Bytes bytes = hybrid::EncodeText(text, hybrid::TextEncoding::Utf16LE, true);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A small deployment with the packaged configuration and the string tables,
// made once per process; the engine stays for the built-in resources.
void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/config_analysis_fuzz_XXXXXX";
  const char* root = ::mkdtemp(pattern);
  if (root == nullptr) std::abort();
  static const std::filesystem::path base(root);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  });
  const std::filesystem::path resources = base / "data/Resources/Static/Config";
  WriteUtf16(resources / "QZTHY/Config.txt", "[Server]\n100-Area-Name-host-7000-8-http://n\n[Agreement]\n0\n");
  WriteUtf16(resources / "MultilingualUpdateFile.txt",
             "LanguageType\tSystemLanguageList\tNoticePath\tUpdatePath\nSimplified\tChineseSimplified\tN\tU\n");
  WriteUtf16(resources / "StaticString.txt", "ID\tID_Transfer\tString_Simplified\n1\t0\ttext\n");

  host::AppSettings settings;
  settings.dataPath = (base / "data").string();
  settings.streamingAssetsPath = (base / "packaged").string();
  settings.persistentDataPath = (base / "persistent").string();
  settings.temporaryCachePath = (base / "cache").string();
  host::Application::Configure(settings);
  host::Debug::SetConsoleEnabled(false);
  static host::ManualClock clock;
  static auto* engine = new host::Engine(clock);  // lives for the process
  (void)engine;
}

bool SameFields(const hybrid::ConfigServerFields& a, const hybrid::ConfigServerFields& b) {
  return a.nServerID == b.nServerID && a.AreaName == b.AreaName && a.strServerName == b.strServerName &&
         a.ip == b.ip && a.port == b.port && a.nState == b.nState && a.NotifyUrl == b.NotifyUrl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  const bool bResource = size > 0 && (data[0] & 1) != 0;
  const std::string text = hybrid::DecodeTextWithByteOrderMark(hybrid::ByteView(data, size));

  hybrid::CConfigSplit::Destroy();
  hybrid::CConfigSplit* config = hybrid::CConfigSplit::Inst();
  config->Analyze_Common(text, bResource);

  for (const auto& [id, server] : config->EnumServerData()) {
    if (!server || server->nServerID != id) std::abort();
    hybrid::ConfigServerFields fields{id,          server->AreaName, server->strServerName.value_or("null"),
                                      server->ip,  server->port,     server->nState,
                                      server->NotifyUrl};
    if (!hybrid::IsStorableConfigServer(fields)) continue;
    hybrid::ConfigCommonContent content;
    content.servers.push_back(fields);
    const auto lines = hybrid::ReadConfigCommonLines(hybrid::BuildConfigCommonText(content));
    if (lines.size() < 2 || !lines[0].bSection || lines[1].bSection) std::abort();
    if (!SameFields(hybrid::ParseConfigServerLine(lines[1].text), fields)) std::abort();
  }
  return 0;
}
