// TCFC's table-path transforms: before a table is read its path may be
// redirected by publishing area, by audit mode and by application package,
// each inserting one folder level in front of the file name:
//
//   "config/tbl/Item.txt"  ->  "config/tbl/<folder>/Item.txt"
//
// Each transform works on table paths only (CFileMiddle::IsTBL); any other
// path, or a transform that does not apply, is returned unchanged. A
// transformed path has every "\" turned into "/" and is D + "/" + folder +
// "/F" for the path's directory D and file name F (a path without "/" gets
// no folder). The audit-mode and package transforms keep the transformed
// path only when that file exists (CFileMiddle::IsFileExit, with isSeriz:
// when its brief exists); the area transform does not test. Loaders apply
// them in the order area, audit mode, package.
//
// The area and the audit mode are set once during start-up, before the
// first table is read; the transforms read them at call time. Any thread.
// (TCFC is a namespace: the log functions live in foundation/log/tcfc.h.)
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hybrid/foundation/text_enum.h"

namespace hybrid {

namespace TCFC {

// The publishing area.
enum class EMIssuArea { Null = 0, dw = 1, mosk = 2 };
// The audit mode; Custom and Max mean no audit redirection.
enum class EM_AuditMode { Custom = 0, Andaroid = 1, IOS = 2, Max = 3 };

}  // namespace TCFC

template <>
struct EnumNames<TCFC::EMIssuArea> {
  static constexpr EnumEntry<TCFC::EMIssuArea> entries[] = {
      {TCFC::EMIssuArea::Null, "Null"},
      {TCFC::EMIssuArea::dw, "dw"},
      {TCFC::EMIssuArea::mosk, "mosk"},
  };
};

template <>
struct EnumNames<TCFC::EM_AuditMode> {
  static constexpr EnumEntry<TCFC::EM_AuditMode> entries[] = {
      {TCFC::EM_AuditMode::Custom, "Custom"},
      {TCFC::EM_AuditMode::Andaroid, "Andaroid"},
      {TCFC::EM_AuditMode::IOS, "IOS"},
      {TCFC::EM_AuditMode::Max, "Max"},
  };
};

namespace TCFC {

// Set from the application core's area setting when the core is created.
inline std::atomic<EMIssuArea> _EmIssuArea{EMIssuArea::Null};
// Set from the audit-mode file fetched at start-up; read through AtuditMode.
inline std::atomic<EM_AuditMode> m_eAtuditMode{EM_AuditMode::Custom};

EM_AuditMode AtuditMode();
void SetAtuditMode(EM_AuditMode mode);

// What the package transform asks of the platform channel: nullopt while no
// channel object exists, else the channel's current platform number. The
// channel sets it when its component is created and clears it when the
// component goes; empty means no channel object.
using DGChannelPlatform = std::function<std::optional<int>()>;
void SetChannelPlatformQuery(DGChannelPlatform query);
// The channel object's platform, or nullopt when there is none.
std::optional<int> ChannelPlatform();

// Area folder ("dw" or "mosk") when the area is not Null; no existence test.
std::string TransFilePathByArea(std::string_view strPath, EMIssuArea area);
std::string TransFilePathByArea(std::string_view strPath);  // with _EmIssuArea

// Audit folder ("Andaroid" or "IOS") when the audit mode is one of them and
// the transformed file exists.
std::string TransFilePathByAuditMode(std::string_view strPath, bool isSeriz);

// The folder the package-name table gives the current package for the key
// "/F", when a channel object exists, the table has the package, the folder
// is not empty and the transformed file exists.
std::string TransFilePathByAPackageName(std::string_view strPath, bool isSeriz);

// For building briefs per audit mode: Custom and Max leave the path as it is;
// any other mode inserts its name (no table test, no existence test).
std::string TransFilePathBuildBrief(std::string_view strPath, EM_AuditMode eMode);
// Custom and Max: the SLG rewrite (unless the path begins with
// "config/tbl/SLG/", every "config/tbl/" becomes "config/tbl/SLG/");
// otherwise D + "/" + mode + "/SLG" + "/F".
std::string TransFilePathBuildBrief_Virtual(std::string_view strPath, EM_AuditMode eMode);

// Inserts `folder` in front of the file name: D + "/" + folder + "/F" after
// turning "\" into "/"; a path without "/" only gets the slash conversion.
std::string InsertFolderBeforeFileName(std::string_view strPath, std::string_view folder);

}  // namespace TCFC
}  // namespace hybrid
