/*
 * Keeps a Java class proxy and the tools object it hands out in one process-wide slot, shared by
 * all functions here. GetJO and Install both go through LookUp, which logs, makes the class proxy
 * if there is none, and fetches and checks the object.
 */
#include "hybrid/channel/sdk/native_tools_split.h"

#include <memory>

#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/singletons/process_slot.h"

namespace hybrid {

namespace {

// The proxies live in never-destroyed slots: a Java reference must not be
// released during static destruction, after the Java side is gone.
struct Proxies {
  std::unique_ptr<host::AndroidJavaClass> jc;
  host::AndroidJavaObject jo;
};

Proxies& proxies() { return detail::ProcessSlot<Proxies, NativeToolsSplit>(); }

}  // namespace

std::string NativeToolsSplit::g_PackageName = NativeToolsSplit::kDefaultPackageName;

host::AndroidJavaObject& NativeToolsSplit::LookUp(const std::string& logLine) {
  XTFile::Log(logLine);
  auto& p = proxies();
  // A proxy that is null is replaced, using the current g_PackageName; a valid one is kept, so a
  // later change of the name does not affect it.
  if (!p.jc || p.jc->IsNull()) p.jc = std::make_unique<host::AndroidJavaClass>(g_PackageName);
  p.jo = p.jc->CallStatic<host::AndroidJavaObject>("GetIns");
  TCK::CHECK(!p.jo.IsNull(), "NativeToolsSplit: the tools object of " + g_PackageName + " is missing");
  return p.jo;
}

host::AndroidJavaObject& NativeToolsSplit::GetJO() { return LookUp("NativeToolsSplit.GetJO g_PackageName = " + g_PackageName); }

void NativeToolsSplit::Install(const std::string& path) {
  // Called for its effects: it leaves a class proxy for the next line and stops the install when
  // the tools object is missing.
  LookUp("NativeToolsSplit.Install g_PackageName = " + g_PackageName);
  proxies().jc->CallStatic("Install", path, kPackageArchiveType);
}

host::AndroidJavaClass* NativeToolsSplit::jc() { return proxies().jc.get(); }

host::AndroidJavaObject& NativeToolsSplit::jo() { return proxies().jo; }

void NativeToolsSplit::ResetForTests() {
  auto& p = proxies();
  p.jo.Dispose();
  p.jc.reset();
  g_PackageName = kDefaultPackageName;
}

}  // namespace hybrid
