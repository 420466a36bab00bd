/*
 * Holds one resolver function and calls it afresh on each Get, so the answer follows the channel
 * that is live at that moment.
 */
#include "hybrid/channel/config/config_channel.h"

#include "hybrid/foundation/singletons/process_slot.h"

namespace hybrid {

namespace {
ConfigChannelLink::Resolver& Slot() { return detail::ProcessSlot<ConfigChannelLink::Resolver, ConfigChannelLink>(); }
}  // namespace

void ConfigChannelLink::Set(Resolver resolver) { Slot() = std::move(resolver); }

IConfigChannel* ConfigChannelLink::Get() {
  auto& resolver = Slot();
  return resolver ? resolver() : nullptr;
}

}  // namespace hybrid
