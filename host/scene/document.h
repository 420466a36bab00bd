// Scene and prefab documents: JSON descriptions of object hierarchies.
//
//   {"objects": [
//     {"id": 1, "name": "Root", "active": true, "layer": 0, "tag": "Untagged",
//      "position": [0,0,0], "rotation": [0,0,0,1], "scale": [1,1,1],
//      "components": [{"id": 2, "type": "CAppCore", "enabled": true,
//                      "fields": {"m_target": {"ref": 3}, "m_tex": {"asset": "GameTexture/logo"}}}]},
//     {"id": 3, "name": "Child", "parent": 1, "components": []}
//   ]}
//
// Ids are local to the document; a parent comes before its children. Fields
// refer to objects and components of the same document with {"ref": id}, to
// built-in resources with {"asset": path} and to nothing with null. Building
// runs in three passes (objects and components, fields, then the lifecycle)
// so references resolve whatever the order of the objects.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/game_object.h"

namespace host {

// Thrown for a document that cannot be built (unknown component type,
// dangling parent).
class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Resolves {"asset": path} references; null when none is installed.
using AssetResolver = std::function<std::shared_ptr<Object>(const std::string& path)>;
void SetDocumentAssetResolver(AssetResolver resolver);

// Builds the document's objects in the active scene (or under `parent`) and
// returns the roots in document order. Awake/OnEnable run after all fields
// are set, for objects active in the hierarchy.
std::vector<std::shared_ptr<GameObject>> BuildDocument(const nlohmann::json& doc, GameObject* parent = nullptr);

// Writes `root` and its descendants as a document. References to objects
// outside the hierarchy are kept as {"instance": n} entries of `external`.
nlohmann::json WriteDocument(GameObject& root, std::vector<std::shared_ptr<Object>>* external = nullptr);

// Deep copy of a live hierarchy: components and fields copied, references
// inside the hierarchy pointing into the copy, references outside it kept,
// names kept exactly. The copy is a root (or a child of `parent`).
std::shared_ptr<GameObject> Instantiate(GameObject& original, GameObject* parent = nullptr);
// Copies the component's whole object and answers the copy's component.
Component* Instantiate(Component& original, GameObject* parent = nullptr);

}  // namespace host
