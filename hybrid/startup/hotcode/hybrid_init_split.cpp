/*
 * Brings metadata images and hot-code modules into the code runtime in four passes, chained by
 * completions. Load sets the trust and fills the lists, StateChange starts a pass over one list,
 * and LoadBytesASync delivers each file to OnMetadataLoaded or OnHotDllLoaded. These count it
 * through LoadOver_Add; once the count equals the list's size, StateCheck moves the state on and
 * StateChange runs again. The first two passes read shifted files under hashed names, and the last
 * two retry the refused entries as plain files. The callbacks hold the bare this pointer, so the
 * object must outlive the sequence.
 */
#include "hybrid/startup/hotcode/hybrid_init_split.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/foundation/text_composite_format.h"
#include "hybrid/foundation/text_enum.h"
#include "hybrid/startup/hotcode/hybrid_init_split_aot.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/update/manager/ab_update_manager.h"
#include "hybrid/update/paths/cres_path.h"

namespace hybrid {

namespace {

constexpr std::string_view kSuffix = ".dll.bytes";

const char* StateName(HybridInitSplit::EMLoadState state) {
  switch (state) {
    case HybridInitSplit::EMLoadState::MetadataS: return "MetadataS";
    case HybridInitSplit::EMLoadState::HotDllS: return "HotDllS";
    case HybridInitSplit::EMLoadState::MetadataNS: return "MetadataNS";
    case HybridInitSplit::EMLoadState::HotDllNS: return "HotDllNS";
    case HybridInitSplit::EMLoadState::Suc: return "Suc";
  }
  return nullptr;
}

std::string StateText(HybridInitSplit::EMLoadState state) {
  const char* name = StateName(state);
  return name ? name : std::to_string(static_cast<int>(state));
}

// The fallback serves only when the section is no object or the key is absent. A key that is
// present but no array gives an empty list, and items that are not strings are skipped: ["A", 5,
// "B"] gives A and B.
std::vector<std::string> NamesOf(const nlohmann::json& section, const char* key,
                                 const std::vector<std::string>& fallback) {
  if (!section.is_object() || !section.contains(key)) return fallback;
  const nlohmann::json& list = section[key];
  std::vector<std::string> names;
  if (list.is_array())
    for (const auto& item : list)
      if (item.is_string()) names.push_back(item.get<std::string>());
  return names;
}

std::optional<host::CodeBytes> ReadLocal(const std::string& path) {
  if (!XTFile::ExistFile(path)) return std::nullopt;
  return XTFile::ReadFileBin(path);
}

std::optional<host::CodeBytes> Copy(const DownloadBytes* bytes) {
  if (bytes == nullptr) return std::nullopt;
  return host::CodeBytes(bytes->begin(), bytes->end());
}

// Undoes Code_ShiftByte in place over the whole buffer. The runtime gets this function as a
// decoder, together with the still shifted bytes and their signature.
void Unscramble(host::CodeBytes& bytes) { CFileMiddle::Decode_ShiftByte(bytes, 0, static_cast<int>(bytes.size())); }

}  // namespace

const std::vector<std::string>& HybridInitSplit::kDefaultMetadata() {
  static const std::vector<std::string> names = {
      "HybridPre.dll.bytes",  "HybridConsole.dll.bytes", "HostStdExt.dll.bytes",   "HostStd.dll.bytes",
      "HostTimeline.dll.bytes", "HostJava.dll.bytes",    "HostAnimation.dll.bytes", "HostCore.dll.bytes",
      "HostJson.dll.bytes",   "HostRuntime.dll.bytes",
  };
  return names;
}

const std::vector<std::string>& HybridInitSplit::kDefaultModules() {
  static const std::vector<std::string> names = {"GamePre.dll.bytes", "Game.dll.bytes"};
  return names;
}

// Cuts the 10-character suffix: "Game.dll.bytes" becomes "Game". The entry must be longer than the
// suffix, so ".dll.bytes" alone comes back unchanged rather than as an empty name.
std::string HybridInitSplit::ModuleNameOf(std::string_view entry) {
  if (entry.size() > kSuffix.size() && entry.substr(entry.size() - kSuffix.size()) == kSuffix)
    entry.remove_suffix(kSuffix.size());
  return std::string(entry);
}

HybridInitSplit::HotCodeSettings HybridInitSplit::ReadHotCodeSettings(const nlohmann::json& section) {
  HotCodeSettings settings;
  settings.metadata = NamesOf(section, "metadata", kDefaultMetadata());
  settings.modules = NamesOf(section, "modules", kDefaultModules());
  if (section.is_object()) {
    if (auto key = section.find("publicKey"); key != section.end() && key->is_string()) {
      settings.trust.publicKey = host::CodeRuntime::ParsePublicKey(key->get_ref<const std::string&>());
      // Set only when a key string was given and did not parse; an absent key is not reported.
      settings.keyRefused = !settings.trust.publicKey;
    }
    if (auto allow = section.find("allowUnsigned"); allow != section.end() && allow->is_boolean())
      settings.trust.allowUnsigned = allow->get<bool>();
  }
  return settings;
}

void HybridInitSplit::ApplyTrust() {
  HotCodeSettings settings = ReadHotCodeSettings(DeploymentSettings::Section("hotCode"));
  if (settings.keyRefused) TCFC::TERRO("hotCode.publicKey of the settings is not 64 hexadecimal digits");
  if (settings.trust.allowUnsigned)
    TCFC::TWARNING("UNSIGNED HOT-UPDATE CODE IS ALLOWED (hotCode.allowUnsigned): development use only");
  host::CodeRuntime::SetTrust(std::move(settings.trust));
}

// Writes one image for each default metadata entry, not for the list in the settings, and returns
// the paths. The file names follow the same rule as in LoadBytesASync; the two must change
// together, or the images are not found.
std::vector<std::string> HybridInitSplit::StageMetadataImages(const std::string& folder, bool shifted) {
  std::vector<std::string> written;
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  XTFile::CreateDirectory(base);
  for (const std::string& entry : kDefaultMetadata()) {
    host::CodeBytes image = host::CodeRuntime::MakeMetadataImage(ModuleNameOf(entry));
    if (shifted) CFileMiddle::Code_ShiftByte(image, static_cast<int>(image.size()));
    const std::string path = base + (shifted ? CFileMiddle::getMD5Str(entry) + ".proto" : entry);
    XTFile::WriteFileBin(path, image);
    written.push_back(path);
  }
  return written;
}

bool HybridInitSplit::InitAOTRef() { return HybridInitSplit_AOT::XmlSerializerExists(); }

// Files found locally complete inside the call, so with all of them local the whole sequence,
// dgLoadSuc included, runs before Load returns. Trust and AOT modules come before StateChange
// because it may load the first image at once.
void HybridInitSplit::Load(std::function<void()> dgLoadSuc) {
  if (!dgLoadSuc) throw std::invalid_argument("dgLoadSuc is null");
  m_dgDownLoadSuc = std::move(dgLoadSuc);
  ApplyTrust();
  HybridInitSplit_AOT::RegisterAotModules();
  InitDllInfo();
  StateChange();
}

// Clears the retry lists as well, since a second Load would otherwise try old failures again.
void HybridInitSplit::InitDllInfo() {
  InitAOTRef();
  m_vdownLoadDlls_AOT.clear();
  m_vdownLoadDlls_HOT.clear();
  m_vReLoadDlls_AOT.clear();
  m_vReLoadDlls_HOT.clear();
  HotCodeSettings settings = ReadHotCodeSettings(DeploymentSettings::Section("hotCode"));
  m_vdownLoadDlls_AOT = std::move(settings.metadata);
  m_vdownLoadDlls_HOT = std::move(settings.modules);
  m_emLoadState = EMLoadState::MetadataS;
}

void HybridInitSplit::StateChange() {
  TCK::TINFO(StringFormat("StateChange = {0}", StateText(m_emLoadState)));
  // Reset before LoadList, whose completions may already count files before it returns.
  m_nDownLoadCount = 0;
  switch (m_emLoadState) {
    case EMLoadState::MetadataS: LoadList(m_vdownLoadDlls_AOT, EMDllInit::Metadata, true); break;
    case EMLoadState::HotDllS: LoadList(m_vdownLoadDlls_HOT, EMDllInit::HotDll, true); break;
    case EMLoadState::MetadataNS: LoadList(m_vReLoadDlls_AOT, EMDllInit::Metadata, false); break;
    case EMLoadState::HotDllNS: LoadList(m_vReLoadDlls_HOT, EMDllInit::HotDll, false); break;
    // Reached when the passes have ended, even if some files were missing or refused; those show
    // only in the log and through s_dgOnLoad.
    case EMLoadState::Suc: m_dgDownLoadSuc(); break;
    default:
      throw std::invalid_argument(StringFormat("m_emLoadState = {0}", StateText(m_emLoadState)));
  }
}

bool HybridInitSplit::StateCheck() {
  std::size_t size = 0;
  switch (m_emLoadState) {
    case EMLoadState::MetadataS: size = m_vdownLoadDlls_AOT.size(); break;
    case EMLoadState::HotDllS: size = m_vdownLoadDlls_HOT.size(); break;
    case EMLoadState::MetadataNS: size = m_vReLoadDlls_AOT.size(); break;
    case EMLoadState::HotDllNS: size = m_vReLoadDlls_HOT.size(); break;
    default:
      throw std::invalid_argument(StringFormat("m_emLoadState = {0}", StateText(m_emLoadState)));
  }
  if (static_cast<std::size_t>(m_nDownLoadCount) != size) return false;
  // Relies on the enum values following the order of the passes. With the default lists, the 10th
  // metadata completion moves MetadataS to HotDllS; if one of the two modules is then refused, an
  // empty MetadataNS is passed through and HotDllNS runs with one entry.
  m_emLoadState = static_cast<EMLoadState>(static_cast<int>(m_emLoadState) + 1);
  return true;
}

void HybridInitSplit::LoadOver() {
  if (StateCheck()) StateChange();
}

// Counts failures too, and must run exactly once for each entry: one call short and the pass never
// ends. It comes last in a handler, after the retry list is filled, since it may start the next
// pass.
void HybridInitSplit::LoadOver_Add() {
  ++m_nDownLoadCount;
  LoadOver();
}

void HybridInitSplit::LoadList(const std::vector<std::string>& list, EMDllInit kind, bool shifted) {
  // An empty list has no completion to wait for; count 0 equals size 0, so the next pass starts at
  // once.
  if (list.empty()) {
    LoadOver();
    return;
  }
  // A copy: the last completion of this stage starts the next one from
  // inside this loop, and that one appends to the retry lists.
  const std::vector<std::string> entries = list;
  for (const std::string& entry : entries) {
    LoadBytesASync(
        entry,
        [this, entry, kind, shifted](const std::string& identifier, const std::optional<host::CodeBytes>& bytes,
                                     const std::optional<host::CodeBytes>& signature) {
          if (kind == EMDllInit::Metadata) OnMetadataLoaded(entry, identifier, bytes, signature, shifted);
          else OnHotDllLoaded(entry, identifier, bytes, signature, shifted);
        },
        kind, shifted);
  }
}

void HybridInitSplit::LoadBytesASync(const std::string& entry, Completion completion, EMDllInit kind, bool shifted) {
  const std::string name = shifted ? CFileMiddle::getMD5Str(entry) + ".proto" : entry;
  const std::string path = CResPath::GetLocal_ABHybrid() + name;
  TCK::TINFO("LoadBytesASync " + path);
  // A file in the local folder wins over the one in the package.
  if (XTFile::ExistFile(path)) {
    const std::optional<host::CodeBytes> bytes = ReadLocal(path);
    completion(path, bytes, ReadLocal(path + ".sig"));
    return;
  }
  TCK::CHECK(kind == EMDllInit::Metadata || kind == EMDllInit::HotDll, "an unknown kind of code file");
  ABUpdateManager* manager = ABUpdateManager::Inst();
  const std::string address = CResPath::GetStream_ABHybrid() + name;
  // Completes without bytes, so the entry is still counted and the pass can end.
  if (manager == nullptr) {
    TCFC::TERRO("LoadBytesASync " + address + ": no update manager reads the package");
    completion(address, std::nullopt, std::nullopt);
    return;
  }
  // The callbacks below keep copies of this lambda, because the reads may end after this function
  // has returned.
  auto read = [manager, kind](const std::string& at, OnLoadHybridBytes done) {
    if (kind == EMDllInit::HotDll) manager->LoadHybridForStreamHOT(at, std::move(done));
    else manager->LoadHybridForStreamAOT(at, std::move(done));
  };
  // The file, then its signature beside it; the completion runs once both
  // reads have ended.
  read(address, [read, address, completion = std::move(completion)](const std::string& url,
                                                                     const DownloadBytes* bytes) {
    if (bytes == nullptr) {
      completion(url, std::nullopt, std::nullopt);
      return;
    }
    // The callback gets only a pointer to the bytes, so a shared copy keeps them until the
    // signature read ends. A missing signature still completes, as no value.
    auto kept = std::make_shared<host::CodeBytes>(bytes->begin(), bytes->end());
    read(address + ".sig", [url, kept, completion](const std::string&, const DownloadBytes* signature) {
      completion(url, *kept, Copy(signature));
    });
  });
}

void HybridInitSplit::OnMetadataLoaded(const std::string& entry, const std::string& identifier,
                                       const std::optional<host::CodeBytes>& bytes,
                                       const std::optional<host::CodeBytes>& signature, bool shifted) {
  // A missing file is counted but not put on the retry list: the plain name is tried only for
  // files that were found and refused.
  if (!bytes) {
    if (s_dgOnLoad) s_dgOnLoad(entry, StateText(m_emLoadState), false, "not found");
    LoadOver_Add();
    return;
  }
  TCK::TINFO("LoadByteSuc Aot " + identifier);
  const host::LoadImageErrorCode code = host::CodeRuntime::LoadMetadataForAOTAssembly(
      identifier, *bytes, signature, host::HomologousImageMode::CONSISTENT,
      shifted ? host::CodeDecode(Unscramble) : host::CodeDecode());
  if (code != host::LoadImageErrorCode::OK) {
    // Only the shifted pass adds to this list, so it does not grow while MetadataNS counts against
    // its size, and a second refusal is final.
    if (shifted) m_vReLoadDlls_AOT.push_back(entry);
    TCFC::LOG(StringFormat("LoadAOTError {0} {1} {2} ", shifted ? "True" : "False", static_cast<int>(code),
                           identifier));
  }
  if (s_dgOnLoad)
    s_dgOnLoad(entry, StateText(m_emLoadState), code == host::LoadImageErrorCode::OK,
               code == host::LoadImageErrorCode::OK ? std::string() : "error code " + std::to_string(static_cast<int>(code)));
  LoadOver_Add();
}

void HybridInitSplit::OnHotDllLoaded(const std::string& entry, const std::string& identifier,
                                     const std::optional<host::CodeBytes>& bytes,
                                     const std::optional<host::CodeBytes>& signature, bool shifted) {
  if (!bytes) {
    if (s_dgOnLoad) s_dgOnLoad(entry, StateText(m_emLoadState), false, "not found");
    LoadOver_Add();
    return;
  }
  TCK::TINFO("LoadByteSuc Hot " + identifier);
  std::string error;
  // LoadModule reports failure by throwing. Catching it here lets the count below go on, and a
  // refused shifted module is queued for the plain pass.
  try {
    host::CodeRuntime::LoadModule(ModuleNameOf(entry), *bytes, signature,
                                  shifted ? host::CodeDecode(Unscramble) : host::CodeDecode());
  } catch (const std::exception& e) {
    if (shifted) m_vReLoadDlls_HOT.push_back(entry);
    TCFC::LOG(StringFormat("LoadHotError {0} {1} {2}", shifted ? "True" : "False", e.what(), identifier));
    error = e.what();
  }
  if (s_dgOnLoad) s_dgOnLoad(entry, StateText(m_emLoadState), error.empty(), error);
  LoadOver_Add();
}

}  // namespace hybrid
