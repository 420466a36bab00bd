// The URL escaping of AppPath::ReplaceString and XTAppPath::ReplaceString:
// for network use every space becomes "%20" and then every "#" becomes
// "%23"; otherwise only "#" becomes "%23". A null text stays null. Pure
// function; any thread.
#pragma once

#include <optional>
#include <string>

namespace hybrid {

std::optional<std::string> EscapePathText(const std::optional<std::string>& s, bool bIsNet);

}  // namespace hybrid
