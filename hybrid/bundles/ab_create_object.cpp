/*
 * Hands out copies of registered templates and counts them per asset path. m_dicInsObject leads
 * from an instance id, of template or copy, to a path, and m_dicObjectDef from that path to the
 * template and its count; the two must change together. InstanceObject raises the count and
 * DestroyInistance lowers it, passing releases on to ABLoadMgr. A sweep started in Start removes
 * templates whose count is zero.
 */
#include "hybrid/bundles/ab_create_object.h"

#include <exception>

#include "host/assets/asset.h"
#include "host/core/engine.h"
#include "host/routine/routine.h"
#include "host/scene/document.h"
#include "hybrid/bundles/ab_load_mgr.h"
#include "hybrid/foundation/log/tcfc.h"

namespace hybrid {

namespace {

// The loop has no exit and holds a plain pointer, so the component must outlive the routine.
// Waiting before the call gives a newly registered template some time to get its first copy.
host::Routine CleanObjectDefEverySecond(ABCreateObject* self) {
  while (true) {
    co_yield host::WaitForSeconds(1);
    self->OnCleanObjectDef();
  }
}

}  // namespace

void ABCreateObject::Start() { StartCoroutine(CleanObjectDefEverySecond(this)); }

std::shared_ptr<host::GameObject> ABCreateObject::Copy(const std::shared_ptr<host::Object>& original) {
  if (auto prefab = host::Cast<host::Prefab>(original)) return prefab->Instantiate();
  if (auto go = host::Cast<host::GameObject>(original)) return host::Instantiate(*go);
  return nullptr;
}

// Registration adds no reference, so a template still without copies at the next sweep is
// released. A second registration of the same path is logged and the first one stays.
void ABCreateObject::InitObjectDef(const std::string& _szAssetPath, const std::shared_ptr<host::Object>& _OrgObject) {
  try {
    if (!host::Object::IsAlive(_OrgObject)) {
      TCFC::TERRO("###### InitObjectDef _OrgObject == null _szAssetPath = " + _szAssetPath);
      return;
    }
    if (m_dicObjectDef.contains(_szAssetPath)) {
      TCFC::TERRO("InitObjectDef Error _szAssetPath = " + _szAssetPath);
      return;
    }
    auto def = std::make_shared<ABObjectDef>();
    def->m_orgCache = _OrgObject;
    m_dicObjectDef[_szAssetPath] = def;
    // The template's own id is mapped too; this is how InstanceObject recognises it as registered.
    m_dicInsObject[_OrgObject->GetInstanceID()] = _szAssetPath;
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
  }
}

std::shared_ptr<host::GameObject> ABCreateObject::InstanceObject(const std::shared_ptr<host::Object>& _object,
                                                                 bool bDependCachaRef) {
  try {
    if (!host::Object::IsAlive(_object)) return nullptr;
    auto mapped = m_dicInsObject.find(_object->GetInstanceID());
    // An object that was never registered still gets a copy, but an uncounted one.
    if (mapped == m_dicInsObject.end()) return Copy(_object);
    const std::string path = mapped->second;
    auto def = m_dicObjectDef.find(path);
    if (def == m_dicObjectDef.end()) {
      TCFC::TERRO("InstanceObject Error !!!");
      return nullptr;
    }
    // Copying comes before counting, so a failed copy leaves the count and the id table unchanged.
    auto copy = Copy(_object);
    if (copy == nullptr) return nullptr;
    def->second->AddRef(1);
    // The copy maps to the same path, so copying a copy also counts towards the original template.
    m_dicInsObject[copy->GetInstanceID()] = path;
    def->second->m_bDependCachaRef = bDependCachaRef;
    if (bDependCachaRef) {
      if (ABLoadMgr* mgr = ABLoadMgr::Inst()) mgr->AddDependCachaRef(path);
    }
    return copy;
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
    return nullptr;
  }
}

// Lowers the count for a mapped object, then destroys it; an unmapped object is simply destroyed.
// A copy destroyed by other means keeps its count here, and its template stays registered.
void ABCreateObject::DestroyInistance(const std::shared_ptr<host::Object>& _object) {
  try {
    if (!host::Object::IsAlive(_object)) {
      TCFC::TERRO("DestroyInistance Destroy Object is null !!");
      return;
    }
    const int id = _object->GetInstanceID();
    if (auto mapped = m_dicInsObject.find(id); mapped != m_dicInsObject.end()) {
      const std::string path = mapped->second;
      auto found = m_dicObjectDef.find(path);
      if (found == m_dicObjectDef.end()) {
        TCFC::TERRO("DestroyInistance Error !!");
        return;
      }
      // Holding the record by shared pointer keeps it valid after its table entry is erased below.
      auto def = found->second;
      // Must precede RemoveOrgCache, which reads the lowered count to tell whether the last copy
      // has gone. With three copies that hold dependency references, the first two calls give back
      // one set each, and the third also releases the task. Without such references, ABLoadMgr is
      // not called until the count reaches zero.
      def->DelRef(1);
      ABLoadMgr* mgr = ABLoadMgr::Inst();
      if (def->IsZero()) {
        if (mgr != nullptr) mgr->RemoveOrgCache(path, *def);
        if (def->m_orgCache != nullptr) m_dicInsObject.erase(def->m_orgCache->GetInstanceID());
        m_dicObjectDef.erase(path);
      } else if (def->m_bDependCachaRef) {
        if (mgr != nullptr) mgr->RemoveOrgCache(path, *def);
      }
      m_dicInsObject.erase(id);
    }
    host::Destroy(_object.get());
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
  }
}

std::shared_ptr<host::GameObject> ABCreateObject::AddObjectChild(const std::shared_ptr<host::Object>& _Parent,
                                                                 const std::shared_ptr<host::Object>& _Child,
                                                                 bool bBundle) {
  try {
    if (host::Object::IsAlive(_Parent) && host::Object::IsAlive(_Child)) {
      // Copies made here are counted when bBundle is set, but take no dependency references.
      auto copy = bBundle ? InstanceObject(_Child, false) : Copy(_Child);
      if (host::Object::IsAlive(copy)) return copy;
    }
    TCFC::TERRO("AddObjectChild Error !!");
    return nullptr;
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
    return nullptr;
  }
}

void ABCreateObject::OnCleanObjectDef() {
  try {
    // Paths are collected first because erasing from m_dicObjectDef while looping over it would
    // invalidate the loop's iterator. DestroyInistance drops a template with its last copy, so
    // this mainly finds templates that were never copied.
    m_lstRemoveObject.clear();
    for (const auto& [path, def] : m_dicObjectDef)
      if (def == nullptr || def->IsZero()) m_lstRemoveObject.push_back(path);
    ABLoadMgr* mgr = ABLoadMgr::Inst();
    for (const auto& path : m_lstRemoveObject) {
      auto def = m_dicObjectDef[path];
      if (mgr != nullptr) mgr->OnClearOrgCache(path);
      if (def != nullptr && def->m_orgCache != nullptr) m_dicInsObject.erase(def->m_orgCache->GetInstanceID());
      m_dicObjectDef.erase(path);
    }
    m_lstRemoveObject.clear();
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
  }
}

}  // namespace hybrid
