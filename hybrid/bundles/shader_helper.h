// ShaderHelper: the one place where every shader is found by name.
//
// In the managed-assets load mode shaders live in bundles like any other
// asset, out of reach of the host's built-in lookup. At start-up Init reads
// the shader list, the text asset "CollectShaderFind" (one "name|asset path"
// a line, LF or CR, empty lines ignored, anything after a second "|"
// ignored; a name listed twice keeps its first path with a warning). Find
// then loads a listed shader through the resource manager, caches it by
// name, and falls back to the host's lookup by name for anything else (and
// always outside play or outside the managed-assets mode). Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {
class Shader;
}

namespace hybrid {

class ShaderHelper {
 public:
  ShaderHelper() = delete;

  static constexpr const char* con_CollectShaderFind = "CollectShaderFind";

  // Loads the shader list once; `loaded` (when given) once the list has been
  // read, also when it could not be loaded. A second Init does nothing and
  // does not call back.
  static void Init(std::function<void()> loaded);
  static std::shared_ptr<host::Shader> Find(const std::string& strShader);
  static void UnLoad(const std::shared_ptr<host::Shader>& shader);
  static void UnLoad(const std::string& strShader);
  static void ClearAll();
  // The listed asset path, or "".
  static std::string TrasnShaderToPath(const std::string& strShader);

  // The lines of a shader list as (name, asset path) in list order, names
  // listed twice included (Init keeps the first). A line without "|" has an
  // empty path. Pure; any thread.
  static std::vector<std::pair<std::string, std::string>> ReadShaderList(std::string_view text);

  static bool bInit();
  static const std::map<std::string, std::string>& mShaderPath();
  static const std::map<std::string, std::shared_ptr<host::Shader>>& mShaderCache();
  // Forgets the list and the cache (tests, a new run of the asset system).
  static void ResetForTests();
};

}  // namespace hybrid
