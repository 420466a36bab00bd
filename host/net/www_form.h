// Form fields for a POST request, sent as application/x-www-form-urlencoded.
//
// Fields keep the order they were added in (a name may repeat). Names and
// values are UTF-8 text; encoding keeps ASCII letters, digits and "*-._",
// turns a space into "+" and every other byte into "%XX" (upper-case hex),
// which is what HTML form submission does and every form decoder reads.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace host {

class WWWForm {
 public:
  static constexpr const char* kContentType = "application/x-www-form-urlencoded";

  WWWForm() = default;
  WWWForm(std::initializer_list<std::pair<std::string, std::string>> fields) : fields_(fields) {}

  void AddField(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
  void AddField(std::string name, int value) { AddField(std::move(name), std::to_string(value)); }

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  // "name=value&name=value", encoded as above.
  std::string data() const;

  // One name or value in form encoding.
  static std::string Encode(const std::string& text);

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace host
