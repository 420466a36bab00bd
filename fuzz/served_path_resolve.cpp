// Request paths of the development server come from any client: over a
// served folder holding files, a sub-folder and symbolic links that point
// inside and outside it, every path resolves to a regular file inside the
// folder, to nothing, or is refused; a ".." segment is always refused.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "devserver/served_path.h"

namespace fs = std::filesystem;

namespace {

struct Tree {
  fs::path root;     // canonical served folder
  fs::path outside;  // canonical folder beside it
};

void Touch(const fs::path& p) { std::ofstream(p, std::ios::binary) << "x"; }

const Tree& Folders() {
  static const Tree tree = [] {
    const fs::path base = fs::temp_directory_path() / ("hybrid-fuzz-served-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "root" / "sub" / "deep");
    fs::create_directories(base / "outside");
    Touch(base / "root" / "a.txt");
    Touch(base / "root" / "sub" / "b.zip");
    Touch(base / "root" / "sub" / "deep" / "c");
    Touch(base / "outside" / "secret.txt");
    std::error_code ec;
    fs::create_symlink("../outside/secret.txt", base / "root" / "leak.txt", ec);
    fs::create_directory_symlink("../../outside", base / "root" / "sub" / "out", ec);
    fs::create_symlink("../a.txt", base / "root" / "sub" / "inner.txt", ec);
    static const fs::path removeAtExit = base;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(removeAtExit, ignored);
    });
    return Tree{fs::canonical(base / "root"), fs::canonical(base / "outside")};
  }();
  return tree;
}

bool Below(const fs::path& root, const fs::path& p) {
  auto q = p.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++q) {
    if (r->empty()) continue;
    if (q == p.end() || *q != *r) return false;
  }
  return q != p.end();
}

bool HasDotDotSegment(std::string_view s) {
  std::size_t pos = 0;
  while (pos <= s.size()) {
    std::size_t end = s.find('/', pos);
    if (end == std::string_view::npos) end = s.size();
    if (s.substr(pos, end - pos) == "..") return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Tree& tree = Folders();
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  const devserver::ServedPath r = devserver::ResolveServedPath(tree.root, request);
  if (r.kind == devserver::ServedPath::Kind::File) {
    std::error_code ec;
    const fs::path real = fs::canonical(r.file, ec);
    if (ec || real != r.file) std::abort();
    if (!Below(tree.root, real) || Below(tree.outside, real)) std::abort();
    if (!fs::is_regular_file(real, ec)) std::abort();
  }
  if (HasDotDotSegment(request) && r.kind != devserver::ServedPath::Kind::Refused) std::abort();
  return 0;
}
