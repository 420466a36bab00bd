// Anchor of the layer's library; the subsystems live in the folders beside it.
namespace hybrid {
const char* LibraryName() { return "hybrid"; }
}  // namespace hybrid
