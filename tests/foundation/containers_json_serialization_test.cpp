/*
 * Fixes the JSON text written by a list wrapper and two dictionary types, and what is rebuilt from
 * such text. The list goes under one field, while a dictionary is split into a list of keys and a
 * list of values that are paired by position on reading. Empty text gives a null pointer. The
 * written text is compared whole, so field order, number format and the lack of spaces are all
 * part of the expected result.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hybrid/foundation/containers/json_utility_serialization_dictionary.h"
#include "hybrid/foundation/containers/json_utility_serialization_list.h"
#include "hybrid/foundation/containers/serialiserable_dictionary.h"

namespace {

using hybrid::JsonUtilitySerializationDictionary;
using hybrid::JsonUtilitySerializationList;
using hybrid::SerialiserableDictionary;

TEST(JsonUtilitySerializationList, Shape) {
  JsonUtilitySerializationList<int> ints;
  ints.data() = {1, 2, 3};
  EXPECT_EQ(ints.ToJson(), R"({"data":[1,2,3]})");
  JsonUtilitySerializationList<float> floats;
  // A whole number keeps its ".0", and 0.1f is written in its short form, not with the extra
  // digits it would show when widened to double.
  floats.data() = {0.1f, 1.5f, -2.0f};
  EXPECT_EQ(floats.ToJson(), R"({"data":[0.1,1.5,-2.0]})");
  JsonUtilitySerializationList<std::string> texts;
  EXPECT_EQ(texts.ToJson(), R"({"data":[]})");
  texts.data() = {"a\"b", "\xE4\xB8\xAD"};
  EXPECT_EQ(texts.ToJson(), "{\"data\":[\"a\\\"b\",\"\xE4\xB8\xAD\"]}");
}

TEST(JsonUtilitySerializationList, WrapsAnExistingList) {
  auto list = std::make_shared<std::vector<int>>(std::vector<int>{4});
  JsonUtilitySerializationList<int> wrapper(list);
  // The wrapper shares the caller's vector, so this later push shows up in its JSON. Reading JSON
  // over it ends the sharing, and the caller keeps 4, 5.
  list->push_back(5);
  EXPECT_EQ(wrapper.ToJson(), R"({"data":[4,5]})");
  wrapper.FromJsonOverwrite(R"({"data":[9]})");
  EXPECT_EQ(wrapper.data(), std::vector<int>{9});
  EXPECT_EQ(*list, (std::vector<int>{4, 5}));  // the caller's list is not rewritten
}

TEST(JsonUtilitySerializationList, FromJson) {
  EXPECT_EQ(JsonUtilitySerializationList<int>::FromJson(""), nullptr);
  auto read = JsonUtilitySerializationList<int>::FromJson(R"({"data":[7,8]})");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->data(), (std::vector<int>{7, 8}));
  // An absent field is not an error: the object is made and its list stays empty.
  auto missing = JsonUtilitySerializationList<int>::FromJson(R"({"other":1})");
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(missing->data().empty());
  // Four kinds of bad input raise the same exception type: text that is cut off, a root that is
  // not an object, an element of the wrong type and a field that is not a list.
  EXPECT_THROW(JsonUtilitySerializationList<int>::FromJson("{\"data\":[1,"), std::invalid_argument);
  EXPECT_THROW(JsonUtilitySerializationList<int>::FromJson("[1,2]"), std::invalid_argument);
  EXPECT_THROW(JsonUtilitySerializationList<int>::FromJson(R"({"data":["x"]})"), std::invalid_argument);
  EXPECT_THROW(JsonUtilitySerializationList<int>::FromJson(R"({"data":3})"), std::invalid_argument);
}

TEST(JsonUtilitySerializationDictionary, ShapeAndRoundTrip) {
  JsonUtilitySerializationDictionary<std::string, int> dict;
  // The keys are set in reverse on purpose; the output follows the ascending order of the std::map
  // behind data().
  dict.Set("b", 2);
  dict.Set("a", 1);
  std::string json = dict.ToJson();
  EXPECT_EQ(json, R"({"_keys":["a","b"],"_values":[1,2]})");
  auto back = JsonUtilitySerializationDictionary<std::string, int>::FromJson(json);
  ASSERT_NE(back, nullptr);
  const std::map<std::string, int> expected{{"a", 1}, {"b", 2}};
  EXPECT_EQ(back->data(), expected);
  using Dict = JsonUtilitySerializationDictionary<std::string, int>;
  EXPECT_EQ(Dict::FromJson(""), nullptr);
}

TEST(JsonUtilitySerializationDictionary, UnevenListsAndRepeatedKeys) {
  auto d = JsonUtilitySerializationDictionary<std::string, int>::FromJson(
      R"({"_keys":["a","b","a","c"],"_values":[1,2,3]})");
  ASSERT_NE(d, nullptr);
  // Three pairs; the repeated "a" overwrites; "c" has no value.
  const std::map<std::string, int> expected{{"a", 3}, {"b", 2}};
  EXPECT_EQ(d->data(), expected);
}

TEST(JsonUtilitySerializationDictionary, IndexerReadsAndWritesTheTarget) {
  auto target = std::make_shared<std::map<int, std::string>>();
  JsonUtilitySerializationDictionary<int, std::string> dict(target);
  dict.Set(3, "three");
  EXPECT_EQ(dict[3], "three");
  EXPECT_EQ(target->at(3), "three");
  try {
    (void)dict[4];
    FAIL() << "absent key read";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "key no exists");
  }
  // The failed read must not have added key 4, which operator[] of a std::map would do.
  EXPECT_EQ(dict.data().size(), 1u);
}

TEST(SerialiserableDictionary, ShapeAndRebuild) {
  SerialiserableDictionary<int, std::string> dict{{2, "y"}, {1, "x"}};
  EXPECT_EQ(dict.ToJson(), R"({"keys":[1,2],"values":["x","y"]})");
  EXPECT_EQ(dict.keys, (std::vector<int>{1, 2}));  // refilled before writing

  // Pairing stops at the shorter list: 5 and 6 get values, and 7 is dropped without an error.
  auto back = SerialiserableDictionary<int, std::string>::FromJson(R"({"keys":[5,6,7],"values":["a","b"]})");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->size(), 2u);
  EXPECT_EQ(back->at(6), "b");
  EXPECT_EQ(back->count(7), 0u);
  using Dict = SerialiserableDictionary<int, std::string>;
  EXPECT_EQ(Dict::FromJson(""), nullptr);
}

TEST(SerialiserableDictionary, RepeatedKeyIsAnError) {
  using Dict = SerialiserableDictionary<int, int>;
  // Stricter than JsonUtilitySerializationDictionary, where the later value of a repeated key
  // wins.
  EXPECT_THROW(Dict::FromJson(R"({"keys":[1,1],"values":[1,2]})"), std::invalid_argument);
}

}  // namespace
