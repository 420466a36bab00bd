/*
 * Parses dotted version texts into numbers and tells whether the new one is greater than the old.
 * Parsing reports failure through an error text beside an unset version rather than by throwing,
 * and VersionMax logs that text and picks a fallback answer.
 */
#include "hybrid/foundation/utils/version_max.h"

#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/text_composite_format.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_split.h"

namespace hybrid {

int VersionNumber::CompareTo(const VersionNumber& other) const {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The first differing part decides, and parts compare as numbers, so 1.10 is greater than 1.9.
    // The part count plays no role.
    if (parts[i] != other.parts[i]) return parts[i] < other.parts[i] ? -1 : 1;
  }
  return 0;
}

VersionParse ParseVersionText(const std::optional<std::string>& text) {
  VersionParse result;
  if (!text) {
    result.error = "Value cannot be null. (Parameter 'input')";
    return result;
  }
  const std::vector<std::string> pieces = Split(*text, U'.');
  if (pieces.size() < 2 || pieces.size() > 4) {
    result.error = "Version string portion was too short or too long. (Parameter 'input')";
    return result;
  }
  VersionNumber version;
  version.count = static_cast<int>(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::int32_t value = 0;
    // Pieces are read left to right and the first bad one ends the parse, so the version is set
    // only when every piece is a non-negative Int32.
    const ParseStatus status = ParseIntegerStatus(pieces[i], value);
    if (status == ParseStatus::Format) {
      result.error = "Input string was not in a correct format.";
      return result;
    }
    if (status == ParseStatus::Overflow) {
      result.error = "Value was either too large or too small for an Int32.";
      return result;
    }
    if (value < 0) {
      result.error = "Version's parameters must be greater than or equal to zero. (Parameter 'version')";
      return result;
    }
    version.parts[i] = value;
  }
  result.version = version;
  return result;
}

namespace ALCommonUtility {

bool VersionMax(const std::optional<std::string>& szOld, const std::optional<std::string>& szNew) {
  const VersionParse oldVersion = ParseVersionText(szOld);
  const VersionParse newVersion = ParseVersionText(szNew);
  if (!oldVersion.version || !newVersion.version) {
    TCFC::TDEBUG(StringFormat("##VersionMax Error szOld = {0},szNew = {1}", szOld, szNew));
    // When both texts fail, only the old one's error is logged.
    TCFC::TERRO(oldVersion.version ? newVersion.error : oldVersion.error);
    // An unreadable version on either side gives the same answer as a newer szNew.
    return true;
  }
  // Equal versions give false.
  return newVersion.version->CompareTo(*oldVersion.version) > 0;
}

}  // namespace ALCommonUtility
}  // namespace hybrid
