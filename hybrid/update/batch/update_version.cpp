/*
 * Turns dotted version texts into four number slots and orders them slot by slot. Both public
 * functions go through the same parser: ReadVersion drops its reason and answers nullopt, while
 * IsNewerVersion logs the reason and answers true.
 */
#include "hybrid/update/batch/update_version.h"

#include <string>
#include <vector>

#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/text_composite_format.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_split.h"

namespace hybrid {

namespace {

// The reason a text is no version, or nullopt when it is one.
std::optional<std::string> Parse(std::string_view text, UpdateVersionNumber& out) {
  const std::vector<std::string> pieces = Split(text, U'.');
  if (pieces.size() < 2 || pieces.size() > 4) return std::string("Version string portion was too short or too long.");
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::optional<std::int32_t> value = TryParseInt32(pieces[i]);
    if (!value) return std::string("Input string was not in a correct format.");
    if (*value < 0) return std::string("Version's parameters must be greater than or equal to zero.");
    // Slots past the last piece keep their -1, so "1.0.2" becomes {1, 0, 2, -1}. A later bad piece
    // leaves earlier slots written, so out counts only when nullopt is returned.
    out.parts[i] = *value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<UpdateVersionNumber> ReadVersion(std::string_view text) {
  UpdateVersionNumber number;
  if (Parse(text, number)) return std::nullopt;
  return number;
}

bool IsNewerVersion(std::optional<std::string_view> szOld, std::optional<std::string_view> szNew) {
  UpdateVersionNumber oldNumber;
  UpdateVersionNumber newNumber;
  std::optional<std::string> error;
  if (!szOld || !szNew) {
    error = "Value cannot be null.";
  } else {
    error = Parse(*szOld, oldNumber);
    if (!error) error = Parse(*szNew, newNumber);
  }
  if (error) {
    TCFC::TDEBUG(StringFormat("##VersionMax Error szOld = {0},szNew = {1}", szOld ? *szOld : std::string_view(),
                              szNew ? *szNew : std::string_view()));
    TCFC::TERRO(*error);
    return true;
  }
  // Slots compare as numbers from the left: "1.10" beats "1.9" because 10 > 9, and equal versions
  // give false.
  return newNumber > oldNumber;
}

}  // namespace hybrid
