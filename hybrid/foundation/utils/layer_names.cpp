/*
 * Keeps one process-wide table of layer names, built on first use with the built-in names. Each
 * lookup or change holds the table's mutex, and names are returned as copies made under it.
 */
#include "hybrid/foundation/utils/layer_names.h"

#include <array>
#include <mutex>

namespace hybrid {

namespace {

struct Table {
  std::mutex mutex;
  std::array<std::string, LayerNames::kLayerCount> names;
  Table() { FillBuiltIn(); }
  void FillBuiltIn() {
    // Clearing every slot first lets a reset also drop names added later.
    names.fill({});
    names[0] = "Default";
    names[1] = "TransparentFX";
    names[2] = "Ignore Raycast";
    names[4] = "Water";
    names[5] = "UI";
  }
};

Table& table() {
  static Table* t = new Table();  // left in place at exit
  return *t;
}

}  // namespace

int LayerNames::NameToLayer(std::string_view name) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  // Unnamed slots hold empty strings, so an empty name would otherwise match the first of them,
  // slot 3 in the built-in table.
  if (name.empty()) return -1;
  for (int i = 0; i < kLayerCount; ++i)
    if (t.names[i] == name) return i;
  return -1;
}

std::string LayerNames::LayerToName(int layer) {
  if (layer < 0 || layer >= kLayerCount) return {};
  auto& t = table();
  std::lock_guard lock(t.mutex);
  return t.names[layer];
}

void LayerNames::SetLayerName(int layer, std::string name) {
  if (layer < 0 || layer >= kLayerCount) return;
  auto& t = table();
  std::lock_guard lock(t.mutex);
  t.names[layer] = std::move(name);
}

void LayerNames::ResetToBuiltIn() {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  t.FillBuiltIn();
}

}  // namespace hybrid
