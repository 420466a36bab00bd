// ALUpdateTask: the batches of one resource update as the update manager
// sees them. The manager starts it, calls Update() and CallProgress() every
// frame, and once IsCompleted() calls CallCompleted() and Cleanup().
//
// Progress: the mean of the batches' progress; total size: the sum of their
// totals; speed text: GetSpeedText(sum of their speeds / 5) + "|" + the
// last finished file of the last batch. Completion passes the error of the
// first batch that has one, or "" (success), and the task's param.
// Main thread.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hybrid/update/batch/al_update_batch.h"

namespace hybrid {

// Progress 0..1, total bytes, "speed|last file".
using OnUpdateTask_Progress = std::function<void(float progress, std::int64_t totalSize, const std::string& speed)>;
// The first error, or "" on success; the task's param.
using OnUpdateTask_Completed = std::function<void(const std::string& error, const std::any& param)>;

class ALUpdateTask {
 public:
  ALUpdateTask(OnUpdateTask_Progress fnProgress, OnUpdateTask_Completed fnCompleted, std::any param);
  ALUpdateTask(const ALUpdateTask&) = delete;
  ALUpdateTask& operator=(const ALUpdateTask&) = delete;

  void AddUpdateBatch(std::unique_ptr<ALUpdateBatch> batch);
  // Starts every batch.
  void Start();
  // Drives every batch's scheduler.
  void Update();
  // Every batch finished (done or failed).
  bool IsCompleted() const;
  // Some batch failed.
  bool HasError() const;
  // The first batch error, or nullopt.
  std::optional<std::string> GetError() const;
  void CallProgress();
  void CallCompleted();
  // Cleans every batch (see ALUpdateBatch::Cleanup).
  void Cleanup();

  const std::vector<std::unique_ptr<ALUpdateBatch>>& Batches() const { return m_lstUpdateBatch; }

  std::vector<std::unique_ptr<ALUpdateBatch>> m_lstUpdateBatch;
  OnUpdateTask_Progress m_fnProgress;
  OnUpdateTask_Completed m_fnCompleted;
  std::any m_ParamObj;
  // Recorded as the local version by the update manager when the task ends
  // without error; nullopt: the caller records it itself.
  std::optional<std::string> m_ResVer;
};

}  // namespace hybrid
