// Process-wide switches of the managed asset system.
#pragma once

namespace hybrid::ManagedAssets {

struct GlobalVariable {
  // The asset system always runs inside a playing game; there is no editor
  // mode that would look for instances placed in a scene.
  static constexpr bool isRuntimeMode = true;
};

}  // namespace hybrid::ManagedAssets
