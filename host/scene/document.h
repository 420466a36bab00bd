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
// Ids are local to the document; a parent comes before its children, and
// objects nest at most kMaxDocumentDepth levels (a root is level 1). Fields
// refer to objects and components of the same document with {"ref": id}, to
// assets with {"asset": path} and to nothing with null. Building runs in
// three passes (objects and components, fields, then the lifecycle) so
// references resolve whatever the order of the objects, and takes time in
// proportion to the document's size whatever its depth.
//
// {"asset": path} is resolved by a chain: the resolver given to
// BuildDocument (a scene or prefab from a bundle resolves against its own
// bundle), then the installed resolvers from the newest to the oldest (the
// built-in resources install theirs first); the first answer that is not
// null counts.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets/asset.h"
#include "host/core/game_object.h"

namespace host {

// Thrown for a document that cannot be built (unknown component type,
// dangling parent, objects nested too deep).
class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kMaxDocumentDepth = 1000;

// Adds a resolver to the chain (asked before the ones added earlier);
// returns a token for RemoveDocumentAssetResolver. Any thread.
int AddDocumentAssetResolver(AssetResolver resolver);
void RemoveDocumentAssetResolver(int token);

// Builds the document's objects in the active scene (or under `parent`) and
// returns the roots in document order. Awake/OnEnable run after all fields
// are set, for objects active in the hierarchy. `resolver` is asked first
// for {"asset": path} references.
std::vector<std::shared_ptr<GameObject>> BuildDocument(const nlohmann::json& doc, GameObject* parent = nullptr,
                                                       const AssetResolver& resolver = {});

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
