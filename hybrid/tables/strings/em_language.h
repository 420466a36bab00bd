// EM_Language: the game's languages. Tables name them by these value names
// ("Simplified", "English", ...); Initialize means "not chosen yet".
#pragma once

#include "hybrid/foundation/text_enum.h"

namespace hybrid {

enum class EM_Language : int {
  Initialize = -1,
  Simplified = 0,
  Traditional = 1,
  English = 2,
  Thai = 3,
  Vietnamese = 4,
  Spanish = 5,
  Portuguese = 6,
  German = 7,
  French = 8,
  Japanese = 9,
  Korean = 10,
  Max = 11,
};

template <>
struct EnumNames<EM_Language> {
  static constexpr EnumEntry<EM_Language> entries[] = {
      {EM_Language::Initialize, "Initialize"}, {EM_Language::Simplified, "Simplified"},
      {EM_Language::Traditional, "Traditional"}, {EM_Language::English, "English"},
      {EM_Language::Thai, "Thai"},             {EM_Language::Vietnamese, "Vietnamese"},
      {EM_Language::Spanish, "Spanish"},       {EM_Language::Portuguese, "Portuguese"},
      {EM_Language::German, "German"},         {EM_Language::French, "French"},
      {EM_Language::Japanese, "Japanese"},     {EM_Language::Korean, "Korean"},
      {EM_Language::Max, "Max"},
  };
};

}  // namespace hybrid
