// HybridInitSplit: loads the supplementary metadata images and the
// hot-update code modules, stage by stage, into the host's code runtime.
//
// Stages (EMLoadState), each starting when every entry of the previous one
// has ended, with or without success:
//   MetadataS   the metadata list, shifted: stored as getMD5Str(name) +
//               ".proto", unscrambled (Decode_ShiftByte) after the check
//   HotDllS     the module list, shifted
//   MetadataNS  the metadata entries that were found but failed to load in
//               MetadataS, again under their plain names, as stored
//   HotDllNS    the same for the modules
//   Suc         m_dgDownLoadSuc is called
// Failures never stop the sequence. Each file is read from the local
// hot-code folder (CResPath::GetLocal_ABHybrid(), synchronously) or, when
// not there, from the package (ABUpdateManager::LoadHybridForStreamAOT /
// HOT, later), together with its detached signature "<stored name>.sig"
// from the same place; the code runtime checks the signature of the stored
// bytes before anything of them runs (host/platform/code_runtime.h).
//
// A retry stage reads the entry's plain name (the list's name, not the
// address of the shifted attempt, which would name no file there).
//
// The lists and the trust come from the "hotCode" object of the deployment
// settings:
//   {"hotCode": {"metadata": [...10 names...], "modules": [...2 names...],
//                "publicKey": "<64 hex digits>", "allowUnsigned": false}}
// The defaults name this project's own modules in the roles of the shipped
// table (kDefaultMetadata, kDefaultModules). A module's registry name is its
// file name without ".dll.bytes". Load() logs a warning at every start while
// unsigned code is allowed. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "host/platform/code_runtime.h"

namespace hybrid {

class HybridInitSplit {
 public:
  enum class EMLoadState { MetadataS = 0, HotDllS = 1, MetadataNS = 2, HotDllNS = 3, Suc = 4 };
  enum class EMDllInit { Metadata = 0, HotDll = 1 };

  // The shipped roles, in order: the layer's own module, the debugging
  // console's support module, the language runtime's core extensions and
  // system library, the engine's timeline, Android bridge, animation, core
  // and JSON modules, the language runtime's core library.
  static const std::vector<std::string>& kDefaultMetadata();
  // The first-pass game module, then the main game module.
  static const std::vector<std::string>& kDefaultModules();

  // Build constants, read by nobody in the layer.
  static constexpr bool IsHotUpdate() { return true; }
  static constexpr bool IsEditor() { return false; }
  static constexpr bool IsAndroid() { return true; }
  static constexpr bool MiniGame_DrawInvasion() { return false; }

  HybridInitSplit() = default;
  HybridInitSplit(const HybridInitSplit&) = delete;
  HybridInitSplit& operator=(const HybridInitSplit&) = delete;

  // Throws std::invalid_argument("dgLoadSuc is null") without a callback.
  void Load(std::function<void()> dgLoadSuc);

  void InitDllInfo();
  // Keeps the XML object serialiser referenced; true when it exists.
  static bool InitAOTRef();

  int m_nDownLoadDllCount_AOT() const { return static_cast<int>(m_vdownLoadDlls_AOT.size()); }
  int m_nDownLoadDllCount_HOT() const { return static_cast<int>(m_vdownLoadDlls_HOT.size()); }
  int m_nDownLoadDllCount_ALL() const { return m_nDownLoadDllCount_AOT() + m_nDownLoadDllCount_HOT(); }
  int m_nReLoadDllCount_AOT() const { return static_cast<int>(m_vReLoadDlls_AOT.size()); }
  int m_nReLoadDllCount_HOT() const { return static_cast<int>(m_vReLoadDlls_HOT.size()); }

  std::vector<std::string> m_vdownLoadDlls_AOT;
  std::vector<std::string> m_vdownLoadDlls_HOT;
  std::vector<std::string> m_vReLoadDlls_AOT;
  std::vector<std::string> m_vReLoadDlls_HOT;
  EMLoadState m_emLoadState = EMLoadState::MetadataS;
  int m_nDownLoadCount = 0;
  std::function<void()> m_dgDownLoadSuc;

  // Observers of the loads (the player's events): each entry's end with its
  // list name, the stage's name, whether it loaded and why not.
  static inline std::function<void(const std::string& file, const std::string& stage, bool ok,
                                   const std::string& error)>
      s_dgOnLoad;

  // The module's registry name of a list entry: "Game.dll.bytes" -> "Game".
  static std::string ModuleNameOf(std::string_view entry);
  // What a "hotCode" object of the settings says: the lists (the default
  // for a list it does not name; the texts of a list, in order, for one it
  // does) and the trust. `keyRefused` is set when it gives a public key that
  // is not 64 hexadecimal digits (no key then). Pure; any thread.
  struct HotCodeSettings {
    std::vector<std::string> metadata;
    std::vector<std::string> modules;
    host::CodeTrust trust;
    bool keyRefused = false;
  };
  static HotCodeSettings ReadHotCodeSettings(const nlohmann::json& section);
  // Reads the trust of the deployment settings into the code runtime; logs
  // the warning when unsigned code is allowed.
  static void ApplyTrust();
  // Writes the metadata image of every entry of the default metadata list
  // into a hot-code folder, as a package or an update carries it: under the
  // scrambled name, scrambled (shifted) or under the plain name. Returns the
  // files written (tools that make deployments; they sign them afterwards).
  static std::vector<std::string> StageMetadataImages(const std::string& folder, bool shifted = true);

 private:
  // What one entry's completion needs: the list entry and the stage's flags.
  using Completion = std::function<void(const std::string& identifier, const std::optional<host::CodeBytes>& bytes,
                                        const std::optional<host::CodeBytes>& signature)>;
  void StateChange();
  bool StateCheck();
  void LoadOver();
  void LoadOver_Add();
  void LoadList(const std::vector<std::string>& list, EMDllInit kind, bool shifted);
  void LoadBytesASync(const std::string& entry, Completion completion, EMDllInit kind, bool shifted);
  void OnMetadataLoaded(const std::string& entry, const std::string& identifier,
                        const std::optional<host::CodeBytes>& bytes, const std::optional<host::CodeBytes>& signature,
                        bool shifted);
  void OnHotDllLoaded(const std::string& entry, const std::string& identifier,
                      const std::optional<host::CodeBytes>& bytes, const std::optional<host::CodeBytes>& signature,
                      bool shifted);
};

}  // namespace hybrid
