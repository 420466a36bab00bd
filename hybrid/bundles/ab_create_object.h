// ABCreateObject: copies of object templates taken from the game code's own
// bundles, counted per template so that the template's task (and with it
// its bundles) stays loaded while any copy lives.
//
// InitObjectDef registers a template under its asset path (the game code
// has put the path's ABLoadTask into ABLoadMgr's object cache). Copies made
// with InstanceObject are counted; DestroyInistance counts down and, when
// the last copy goes, has ABLoadMgr release the task. Once a second,
// starting one second after the component's first frame, templates without
// copies are released (OnCleanObjectDef). A template is a prefab asset or a
// live scene object; copies are scene objects. Errors are logged, never
// raised. Added by ABLoadResource to its object. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/core/component.h"
#include "host/core/game_object.h"
#include "hybrid/bundles/ab_records.h"
#include "hybrid/foundation/singletons/inst_accessors.h"

namespace hybrid {

class ABObjectDef : public ABRef {
 public:
  std::shared_ptr<host::Object> m_orgCache;  // the template
  bool m_bDependCachaRef = false;            // copies hold dependency references
};

class ABCreateObject : public host::Component, public FoundComponentInst<ABCreateObject> {
  HOST_COMPONENT(ABCreateObject, host::Component)

 public:
  // Instance id of a template or copy -> asset path.
  std::map<int, std::string> m_dicInsObject;
  std::map<std::string, std::shared_ptr<ABObjectDef>> m_dicObjectDef;
  std::vector<std::string> m_lstRemoveObject;

  static ABCreateObject* Inst() { return FoundComponentInst<ABCreateObject>::Inst(); }

  void Awake() override { StoreIfEmpty(this); }
  void Start() override;
  void OnDestroy() override { CheckedDestroy(this); }

  void InitObjectDef(const std::string& _szAssetPath, const std::shared_ptr<host::Object>& _OrgObject);
  // A copy of the template (counted when registered); null on error.
  std::shared_ptr<host::GameObject> InstanceObject(const std::shared_ptr<host::Object>& _object, bool bDependCachaRef);
  void DestroyInistance(const std::shared_ptr<host::Object>& _object);
  // A copy of _Child (counted when bBundle); _Parent is only tested for
  // existence.
  std::shared_ptr<host::GameObject> AddObjectChild(const std::shared_ptr<host::Object>& _Parent,
                                                   const std::shared_ptr<host::Object>& _Child, bool bBundle);
  void OnCleanObjectDef();

 private:
  static std::shared_ptr<host::GameObject> Copy(const std::shared_ptr<host::Object>& original);
};

}  // namespace hybrid
