// Names of the 32 scene-object layers (a GameObject's `layer` is an index).
//
// The built-in names are those the engine gives every project: 0 "Default",
// 1 "TransparentFX", 2 "Ignore Raycast", 4 "Water", 5 "UI"; the deployment
// names further layers with SetLayerName. (The host runtime keeps only the
// index; this table gives the layer-name lookups of the layer a home until
// the host offers its own.) Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace hybrid {

class LayerNames {
 public:
  LayerNames() = delete;

  static constexpr int kLayerCount = 32;

  // The index of the layer named `name` (exact, case-sensitive); -1 when no
  // layer has that name.
  static int NameToLayer(std::string_view name);
  // The name of layer `layer`; empty for an unnamed or out-of-range layer.
  static std::string LayerToName(int layer);
  // Names (or, with an empty name, un-names) a layer; out-of-range indexes
  // are ignored.
  static void SetLayerName(int layer, std::string name);
  // Back to the built-in names only (tests).
  static void ResetToBuiltIn();
};

}  // namespace hybrid
