/*
 * Keeps one resolver function for the application core and one for the update manager, each in a
 * process-wide slot. Set replaces the function and Get runs it at each call, so the answer follows
 * the live part.
 */
#include "hybrid/channel/version/channel_links.h"

#include "hybrid/foundation/singletons/process_slot.h"

namespace hybrid {

namespace {
ChannelAppCoreLink::Resolver& CoreSlot() { return detail::ProcessSlot<ChannelAppCoreLink::Resolver, ChannelAppCoreLink>(); }
ChannelUpdateManagerLink::Resolver& ManagerSlot() {
  return detail::ProcessSlot<ChannelUpdateManagerLink::Resolver, ChannelUpdateManagerLink>();
}
}  // namespace

void ChannelAppCoreLink::Set(Resolver resolver) { CoreSlot() = std::move(resolver); }

IChannelAppCore* ChannelAppCoreLink::Get() {
  auto& resolver = CoreSlot();
  // An empty std::function would throw when called, so an unset link answers null instead.
  return resolver ? resolver() : nullptr;
}

void ChannelUpdateManagerLink::Set(Resolver resolver) { ManagerSlot() = std::move(resolver); }

IChannelUpdateManager* ChannelUpdateManagerLink::Get() {
  auto& resolver = ManagerSlot();
  return resolver ? resolver() : nullptr;
}

}  // namespace hybrid
