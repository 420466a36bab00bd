// IConfigChannel: what the common configuration and the server records ask
// of the platform channel.
//
// The channel component (the server version files and the shipped channel)
// implements it and connects itself with ConfigChannelLink::Set, handing a
// function that answers the live channel (or null while there is none), so
// the link never outlives the component. Until a channel is linked:
//   - the packaged configuration is looked for in the shipped channel's
//     folder (kShippedConfigDir),
//   - SaveConfig_Common(true) keeps the stored server list (and logs an
//     error), and
//   - server names are not translated (the translation table counts as not
//     complete).
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "hybrid/channel/config/server_data.h"

namespace hybrid {

class IConfigChannel {
 public:
  virtual ~IConfigChannel() = default;

  // The packaged configuration directory, e.g. "Static/Config/QZTHY".
  virtual std::string GetConfigDir() = 0;
  // The channel's current server list, (id, server) in map order.
  virtual ServerDataList EnumServerData() = 0;
  // The server-name translation table has ended with its "END" line.
  virtual bool IsLoadTranslator() = 0;
  // The translation of id in the current language; "" when id is unknown.
  virtual std::string GetLanguageTranslator(std::int32_t id) = 0;

 protected:
  IConfigChannel() = default;
  IConfigChannel(const IConfigChannel&) = default;
  IConfigChannel& operator=(const IConfigChannel&) = default;
};

class ConfigChannelLink {
 public:
  ConfigChannelLink() = delete;

  // The packaged configuration directory of the shipped channel.
  static constexpr std::string_view kShippedConfigDir = "Static/Config/QZTHY";

  using Resolver = std::function<IConfigChannel*()>;
  // Connects the channel; an empty function disconnects it.
  static void Set(Resolver resolver);
  // The live channel, or null.
  static IConfigChannel* Get();
};

}  // namespace hybrid
