// One line of a version's update list (UpdateUnit), one entry of a merged
// update plan (MergeUnit: the line plus the version whose copy is wanted),
// and the update modes.
//
// A path is relative to the local resource tree and to the version's folder
// on the server, with "/" separators. Lengths are bytes, held in 64 bits (the
// list's text form is a plain decimal number either way). The update list
// names modes by number; a number outside the named modes is kept as it is
// and treated like any mode that is not a deletion. Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace hybrid {

enum class EUpdateMode : std::int32_t {
  eMode_Addtion = 0,
  eMode_Modify = 1,
  eMode_Delete = 2,
  eMode_End = 3,
};

struct UpdateUnit {
  std::string m_szPath;
  std::int64_t m_iFileLength = 0;
  EUpdateMode m_eUpdateMode = EUpdateMode::eMode_Addtion;

  bool operator==(const UpdateUnit&) const = default;
};

struct MergeUnit : UpdateUnit {
  std::string m_szVersion;

  bool operator==(const MergeUnit&) const = default;
};

}  // namespace hybrid
