// ALUpdateBatchZip: a resource update that downloads one version's archive
// instead of its files. The update manager gives it exactly one version
// (AddUpdateVersion with the archive size from the version list) and
// unpacks the archive afterwards.
//
//   remote   CResPath::GetResources_RemoteUrl(version) + ".zip"
//   local    CResPath::GetLocalRoot(version) + ".zip" (deleted first)
//
// One work item; progress is the archive download's progress and the bytes
// received are progress x the announced size. No history, no plan; the total
// size it reports is 0. The archive is checked against the version's
// digest list like the files of a file-by-file batch (ALUpdateBatch:
// "Integrity"), its own line being "<v>.zip". A version text that would put the archive outside
// the persistent data folder is refused with a warning and an error. Main
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hybrid/update/batch/al_update_batch.h"

namespace hybrid {

class ALUpdateBatchZip final : public ALUpdateBatch {
 public:
  ALUpdateBatchZip() = default;

  // Starts the archive of the first version. Without a version: a check
  // failure (CheckError).
  void Start() override;
  float GetProgress() override { return m_fPrecent; }
  std::int64_t GetTotalSize() override { return 0; }
  // The first version + ".zip"; nullopt without a version.
  std::optional<std::string> GetLastDownLoadFile() override;
  std::int64_t GetDownLoadLength() override { return m_iDownLoadTotal; }

  // Where the archive of the first version goes.
  std::string GetLocalZipPath() const;
  // The archive size the version list gives (none when it gives 0 or none).
  std::optional<std::int64_t> ExpectedArchiveLength() const;

 private:
  void Fetch();

  float m_fPrecent = 0.0f;
  std::int32_t m_nCurUpdateIdx = 0;
  std::vector<std::string> m_lstUrl;
};

}  // namespace hybrid
