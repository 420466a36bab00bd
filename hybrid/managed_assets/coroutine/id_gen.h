// IDGen: increasing integer ids, per instance (getNewID) or process-wide
// (GetNewID). Each answers its counter and then adds one, so the first id is
// 0 and no id repeats within a run. Main thread only.
#pragma once

#include <cstdint>

namespace hybrid::ManagedAssets {

class IDGen {
 public:
  int32_t getNewID() { return _id++; }
  static int32_t GetNewID() { return _ID++; }

 private:
  int32_t _id = 0;
  static inline int32_t _ID = 0;
};

}  // namespace hybrid::ManagedAssets
