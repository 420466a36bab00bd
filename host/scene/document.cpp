/*
 * Turns game object hierarchies into JSON and back. Build first creates the objects and components
 * of the "objects" list, gathering their ids, then fills the component fields through a codec that
 * resolves references by id, asset path or table index. WriteDocument numbers the whole hierarchy
 * before it writes a field. Instantiate joins the two: the table of outside objects filled while
 * writing is the one the copy is built against. The installed asset resolvers are shared state
 * behind a mutex.
 */
#include "host/scene/document.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <mutex>

#include "host/core/engine.h"

namespace host {

namespace {

std::mutex g_resolverMutex;
std::vector<std::pair<int, AssetResolver>> g_resolvers;  // oldest first
// Starts at 1 because AddDocumentAssetResolver answers 0 for an empty resolver.
int g_nextResolver = 1;

// The chain a build asks: its own resolver, then the installed ones, newest
// first. Copied once per build.
std::vector<AssetResolver> ResolverChain(const AssetResolver& first) {
  std::vector<AssetResolver> chain;
  if (first) chain.push_back(first);
  // Held only for the copy: resolvers run later without the lock, so one may add or remove
  // resolvers without deadlock. One removed after this point is still asked by the running build.
  std::lock_guard lock(g_resolverMutex);
  for (auto it = g_resolvers.rbegin(); it != g_resolvers.rend(); ++it) chain.push_back(it->second);
  return chain;
}

// A document's id (of an object, a component, a parent or a reference):
// an integer. A number that is not one (1.5, 1e300) would not convert
// safely, so it refuses the document.
int64_t IdOf(const nlohmann::json& j) {
  // An unsigned value above INT64_MAX has no int64_t equivalent; it fails this test and, not being
  // a float, reaches the throw.
  if (j.is_number_integer() && !(j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(INT64_MAX)))
    return j.get<int64_t>();
  if (j.is_number_float()) {
    const double d = j.get<double>();
    // Whole floats pass, so 3.0 is the id 3 while 1.5 is refused. Below 9.0e15 a double holds
    // integers exactly, so the cast loses nothing.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return static_cast<int64_t>(d);
  }
  throw DocumentError("the id " + j.dump() + " is not an integer");
}

// Decodes references while building: local ids, assets and (for copies of
// live hierarchies) entries of the external table.
class BuildCodec final : public RefCodec {
 public:
  // Holds `local` and `external` by address, so both must outlive the codec.
  BuildCodec(const std::map<int64_t, std::shared_ptr<Object>>& local, const std::vector<std::shared_ptr<Object>>* external,
             const AssetResolver& resolver)
      : local_(local), external_(external), chain_(ResolverChain(resolver)) {}
  nlohmann::json Encode(const std::shared_ptr<Object>&) override { return nullptr; }
  std::shared_ptr<Object> Decode(const nlohmann::json& ref) override {
    if (!ref.is_object()) return nullptr;
    if (auto it = ref.find("ref"); it != ref.end()) {
      // An id the document lacks gives a null reference; only an id that is not an integer fails
      // the build.
      auto found = local_.find(IdOf(*it));
      return found == local_.end() ? nullptr : found->second;
    }
    if (auto it = ref.find("asset"); it != ref.end()) {
      const std::string path = it->get<std::string>();
      for (const auto& resolve : chain_)
        if (auto found = resolve(path)) return found;
      return nullptr;
    }
    if (auto it = ref.find("instance"); it != ref.end() && external_) {
      const int64_t n = IdOf(*it);
      // With two table entries, 0 and 1 resolve, while -1 and 2 give null.
      return n >= 0 && static_cast<uint64_t>(n) < external_->size() ? (*external_)[static_cast<size_t>(n)] : nullptr;
    }
    return nullptr;
  }

 private:
  const std::map<int64_t, std::shared_ptr<Object>>& local_;
  const std::vector<std::shared_ptr<Object>>* external_;
  std::vector<AssetResolver> chain_;
};

// Encodes references while writing: members of the hierarchy by document id, anything else by its
// index in the external table, or as null without a table.
class WriteCodec final : public RefCodec {
 public:
  WriteCodec(const std::map<const Object*, int64_t>& local, std::vector<std::shared_ptr<Object>>* external)
      : local_(local), external_(external) {}
  nlohmann::json Encode(const std::shared_ptr<Object>& target) override {
    if (auto it = local_.find(target.get()); it != local_.end()) return {{"ref", it->second}};
    if (!external_) return nullptr;
    // Reuses the entry of a target met before, so fields sharing one outside object write the same
    // index. The search is linear in the table's size.
    for (size_t i = 0; i < external_->size(); ++i)
      if ((*external_)[i] == target) return {{"instance", i}};
    external_->push_back(target);
    return {{"instance", external_->size() - 1}};
  }
  std::shared_ptr<Object> Decode(const nlohmann::json&) override { return nullptr; }

 private:
  const std::map<const Object*, int64_t>& local_;
  std::vector<std::shared_ptr<Object>>* external_;
};

std::vector<std::shared_ptr<GameObject>> Build(const nlohmann::json& doc, GameObject* parent,
                                               const std::vector<std::shared_ptr<Object>>* external,
                                               const AssetResolver& resolver) {
  auto& engine = Engine::Current();
  const nlohmann::json* found = doc.is_object() ? &doc : nullptr;
  if (found) {
    auto it = doc.find("objects");
    found = it == doc.end() || !it->is_array() ? nullptr : &*it;
  }
  if (!found) throw DocumentError("the document holds no \"objects\" list");
  const auto& objects = *found;
  std::map<int64_t, std::shared_ptr<Object>> local;
  std::unordered_map<const GameObject*, int> depth;  // levels below the document's roots
  std::vector<std::shared_ptr<GameObject>> roots;
  struct Pending {
    Component* component;
    const nlohmann::json* fields;
  };
  // Fields are read only after all objects and components exist, so a field can refer to something
  // later in the list. The entries point into `doc`, which must outlive them.
  std::vector<Pending> pending;
  std::vector<std::shared_ptr<GameObject>> built;

  engine.SuspendLifecycle();
  try {
    for (const auto& o : objects) {
      auto go = GameObject::Create(o.value("name", std::string("GameObject")));
      // Recorded before the steps below can throw, so the catch block can destroy a half-built
      // object.
      built.push_back(go);
      if (o.contains("id")) local[IdOf(o.at("id"))] = go;
      go->SetActive(o.value("active", true));
      go->layer = o.value("layer", 0);
      go->tag = o.value("tag", std::string("Untagged"));
      if (o.contains("position")) go->transform().localPosition = o.at("position").get<Vector3>();
      if (o.contains("rotation")) go->transform().localRotation = o.at("rotation").get<Quaternion>();
      if (o.contains("scale")) go->transform().localScale = o.at("scale").get<Vector3>();
      auto p = o.find("parent");
      if (p != o.end() && !p->is_null()) {
        // Looks only among the ids read so far, so a parent has to be listed before its children.
        auto it = local.find(IdOf(*p));
        auto* parentGo = it == local.end() ? nullptr : Cast<GameObject>(it->second.get());
        if (!parentGo) throw DocumentError("object '" + go->Name() + "' names a parent that comes later or is missing");
        const int level = depth[parentGo] + 1;
        // Roots are level 0, so a limit of 3 would admit levels 0, 1 and 2. Levels above `parent`
        // are not counted.
        if (level >= kMaxDocumentDepth)
          throw DocumentError("object '" + go->Name() + "' nests deeper than " + std::to_string(kMaxDocumentDepth) +
                              " levels");
        depth[go.get()] = level;
        go->transform().SetParent(parentGo);
      } else {
        depth[go.get()] = 0;
        if (parent) go->transform().SetParent(parent);
        roots.push_back(go);
      }
      auto comps = o.find("components");
      if (comps == o.end()) continue;
      for (const auto& c : *comps) {
        auto type = c.at("type").get<std::string>();
        auto comp = ComponentRegistry::Create(type);
        if (!comp) throw DocumentError("unknown component type '" + type + "'");
        Component* raw = go->AddComponent(comp);
        raw->SetEnabled(c.value("enabled", true));
        if (c.contains("id")) local[IdOf(c.at("id"))] = comp;
        if (auto f = c.find("fields"); f != c.end()) pending.push_back({raw, &*f});
      }
    }
    BuildCodec codec(local, external, resolver);
    for (auto& p : pending) {
      // A copy, so the visitor works on its own JSON and the caller's document stays as it is.
      nlohmann::json fields = *p.fields;
      FieldVisitor visitor(FieldVisitor::Mode::Read, fields, codec);
      p.component->Fields(visitor);
    }
  } catch (...) {
    engine.ResumeLifecycle();
    // Destroys the tops of what was built: objects with no parent yet and those directly under
    // `parent`. The others hang below one of these.
    for (auto& go : built)
      if (go->transform().parent() == nullptr || go->transform().parent() == parent) engine.DestroyImmediate(go.get());
    // A value of the wrong kind (a name that is no text, a component without
    // a type, a field value its field cannot hold) is a document that cannot
    // be built like any other.
    try {
      // Rethrows the current exception to sort it by type; kinds not caught below leave unchanged.
      throw;
    } catch (const nlohmann::json::exception& e) {
      throw DocumentError(std::string("the document has a value of the wrong form: ") + e.what());
    } catch (const std::invalid_argument& e) {
      throw DocumentError(std::string("the document has a value of the wrong form: ") + e.what());
    }
  }
  engine.ResumeLifecycle();
  // If lifecycle work is still suspended after the resume above, the roots are returned without a
  // refresh.
  if (!engine.LifecycleSuspended())
    for (auto& r : roots) r->RefreshHierarchy();
  return roots;
}

// Parents before children, children in order, without recursion.
void Collect(GameObject& root, std::vector<GameObject*>& out) {
  std::vector<GameObject*> stack{&root};
  while (!stack.empty()) {
    GameObject* go = stack.back();
    stack.pop_back();
    out.push_back(go);
    const auto& children = go->transform().children();
    // Pushed in reverse so the first child is popped first: for children A and B, A's whole
    // subtree comes out before B. Build needs this parent-first order.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

}  // namespace

int AddDocumentAssetResolver(AssetResolver resolver) {
  if (!resolver) return 0;
  std::lock_guard lock(g_resolverMutex);
  int token = g_nextResolver++;
  g_resolvers.emplace_back(token, std::move(resolver));
  return token;
}

void RemoveDocumentAssetResolver(int token) {
  std::lock_guard lock(g_resolverMutex);
  std::erase_if(g_resolvers, [token](const auto& r) { return r.first == token; });
}

std::vector<std::shared_ptr<GameObject>> BuildDocument(const nlohmann::json& doc, GameObject* parent,
                                                       const AssetResolver& resolver) {
  return Build(doc, parent, nullptr, resolver);
}

nlohmann::json WriteDocument(GameObject& root, std::vector<std::shared_ptr<Object>>* external) {
  std::vector<GameObject*> all;
  Collect(root, all);
  std::map<const Object*, int64_t> local;
  int64_t next = 1;
  // Ids go to an object, then its components, then the next object: a root with one component and
  // one child gets 1, 2 and 3. Numbering everything first lets a field refer to an object written
  // later.
  for (GameObject* go : all) {
    local[go] = next++;
    for (auto& c : go->components()) local[c.get()] = next++;
  }
  WriteCodec codec(local, external);
  nlohmann::json objects = nlohmann::json::array();
  for (GameObject* go : all) {
    nlohmann::json o;
    o["id"] = local[go];
    o["name"] = go->Name();
    // The root is written without a parent even when it has one, so Build hangs the copy under the
    // caller's `parent` instead.
    if (go != &root) o["parent"] = local[go->transform().parent()];
    o["active"] = go->activeSelf();
    o["layer"] = go->layer;
    o["tag"] = go->tag;
    o["position"] = go->transform().localPosition;
    o["rotation"] = go->transform().localRotation;
    o["scale"] = go->transform().localScale;
    nlohmann::json comps = nlohmann::json::array();
    for (auto& c : go->components()) {
      nlohmann::json fields = nlohmann::json::object();
      FieldVisitor visitor(FieldVisitor::Mode::Write, fields, codec);
      c->Fields(visitor);
      comps.push_back({{"id", local[c.get()]}, {"type", c->GetType().name}, {"enabled", c->enabled()}, {"fields", fields}});
    }
    o["components"] = std::move(comps);
    objects.push_back(std::move(o));
  }
  return {{"objects", std::move(objects)}};
}

// References inside the hierarchy point to the copied objects, while references out of it still
// point to the same outside objects, which `external` keeps alive during the build.
std::shared_ptr<GameObject> Instantiate(GameObject& original, GameObject* parent) {
  std::vector<std::shared_ptr<Object>> external;
  auto doc = WriteDocument(original, &external);
  auto roots = Build(doc, parent, &external, {});
  return roots.empty() ? nullptr : roots.front();
}

Component* Instantiate(Component& original, GameObject* parent) {
  GameObject* go = original.gameObject();
  if (!go) return nullptr;
  auto& list = go->components();
  // Finds the copy's counterpart by position: components are written and added in list order, so
  // the third component of the original is matched by the third of the copy.
  size_t index = 0;
  while (index < list.size() && list[index].get() != &original) ++index;
  auto copy = Instantiate(*go, parent);
  return copy && index < copy->components().size() ? copy->components()[index].get() : nullptr;
}

}  // namespace host
