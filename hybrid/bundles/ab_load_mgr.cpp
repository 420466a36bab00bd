/*
 * Keeps the tables of template tasks and scene loads, and turns events on them into reference
 * changes on the tasks. ABCreateObject drives the template side: a copy may add dependency
 * references, and its removal gives them back. When a template is finished with, its task leaves
 * m_dicObjCache and is released. Update separately reports the progress of the scene named by
 * m_szCurLoadScene.
 */
#include "hybrid/bundles/ab_load_mgr.h"

#include <exception>

#include "host/routine/async_operation.h"
#include "hybrid/bundles/ab_create_object.h"
#include "hybrid/foundation/log/tcfc.h"

namespace hybrid {

void ABLoadMgr::Update() {
  if (m_szCurLoadScene.empty()) return;
  try {
    auto it = m_dicSceneLoad.find(m_szCurLoadScene);
    if (it == m_dicSceneLoad.end() || it->second == nullptr) {
      // Clearing the name means a missing record is logged once, not on each frame.
      m_szCurLoadScene.clear();
      TCFC::TERRO("UpdateAssetbundleScene Error m_szCurLoadScene = ");
      return;
    }
    const auto& data = *it->second;
    // Reporting stops once the load is done, so a callback cannot count on seeing the final
    // progress value.
    if (data.m_Async != nullptr && !data.m_Async->isDone() && data.m_fnProgress)
      data.m_fnProgress(data.m_Async->progress());
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
  }
}

void ABLoadMgr::ReleaseAllScene() {
  try {
    for (auto& [path, data] : m_dicSceneLoad) {
      if (data == nullptr) continue;
      // Callback and operation are dropped first, so a record still held elsewhere no longer
      // reports or refers to the load.
      data->m_fnProgress = nullptr;
      data->m_Async = nullptr;
      if (data->m_SceneTask != nullptr) data->m_SceneTask->ReleaseCacha(true);
    }
    m_dicSceneLoad.clear();
    m_szCurLoadScene.clear();
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
  }
}

void ABLoadMgr::AddDependCachaRef(const std::string& szAssetPath) {
  try {
    auto it = m_dicObjCache.find(szAssetPath);
    if (it == m_dicObjCache.end() || it->second == nullptr) {
      TCFC::TERRO("RemoveOrgCache Error szAssetPath = " + szAssetPath);
      return;
    }
    it->second->AddDependCacha();
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
  }
}

void ABLoadMgr::RemoveOrgCache(const std::string& szAssetPath, const ABObjectDef& def) {
  try {
    // Copies without dependency references have nothing to give back one by one, so the task is
    // released outright.
    if (!def.m_bDependCachaRef) {
      OnClearOrgCache(szAssetPath);
      return;
    }
    auto it = m_dicObjCache.find(szAssetPath);
    if (it == m_dicObjCache.end() || it->second == nullptr) {
      TCFC::TERRO("RemoveOrgCache Error szAssetPath = " + szAssetPath);
      return;
    }
    // This shared pointer keeps the task alive after its table entry is erased.
    auto task = it->second;
    task->ReleaseDependCacha();
    if (def.m_iRef <= 0) {
      // The last copy is gone: the task's own references go with it, or
      // its bundles would stay in use with nobody left to release them.
      m_dicObjCache.erase(it);
      task->ReleaseCacha(false);
    }
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
  }
}

void ABLoadMgr::OnClearOrgCache(const std::string& szAssetPath) {
  try {
    auto it = m_dicObjCache.find(szAssetPath);
    if (it == m_dicObjCache.end() || it->second == nullptr) {
      TCFC::TERRO("RemoveOrgCache Error szAssetPath = " + szAssetPath);
      return;
    }
    auto task = it->second;
    // Erasing before the release means a repeated call for the path finds nothing and cannot
    // release the task twice.
    m_dicObjCache.erase(it);
    task->ReleaseCacha(false);
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
  }
}

}  // namespace hybrid
