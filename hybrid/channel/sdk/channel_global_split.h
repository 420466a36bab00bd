// CChannelGlobal_Split: the scene object that carries the channel for the
// whole run.
//
// Inst() answers the component found in the loaded scenes; when there is
// none it makes a root object "ChannelGlobal" with a CChannelGlobal_Split and
// the shipped channel (ChannelImp_HybridPre). When created the component
// marks its object to survive scene changes and hands the Java storage calls
// to AppPath (obb_storage_java.h); when destroyed it checks that the static
// instance is empty or itself (a CheckError otherwise) and empties it.
//
// InitChannel(callback) adds the callback to the channel's
// m_dgOnInitSdkComplete (callbacks accumulate over calls) and starts the
// channel (Init()); an error on the way is written to the error log with its
// text and goes no further (the callbacks are then not called). The logo
// state calls it. Main thread.
#pragma once

#include "hybrid/channel/version/base_channel_hybrid_pre.h"
#include "hybrid/foundation/singletons/inst_accessors.h"

namespace hybrid {

class CChannelGlobal_Split : public host::Component,
                             public FoundOrMadeComponentInst<CChannelGlobal_Split, "ChannelGlobal"> {
  HOST_COMPONENT(CChannelGlobal_Split, host::Component)

 public:
  void Awake() override;
  void OnDestroy() override;

  void InitChannel(OnInitSDK dgOnInitSDK);

  // Adds the shipped channel to the object Inst() makes.
  static void OnInstObjectMade(host::GameObject& go);

 private:
  // The channel on this object, else the one found in the scenes.
  BaseChannel_HybridPre* Channel() const;
};

}  // namespace hybrid
