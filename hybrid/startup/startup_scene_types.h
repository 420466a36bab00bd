// The component types that the start-up scenes and the layer's own objects
// are made of, registered by name for scene documents. A program that loads
// the start-up scenes calls LinkStartupSceneTypes() once, so that the
// registrations are linked into it (a registration lives in the unit that
// includes its class).
#pragma once

namespace hybrid {

// The number of type names registered (a use keeps the link).
int LinkStartupSceneTypes();

}  // namespace hybrid
