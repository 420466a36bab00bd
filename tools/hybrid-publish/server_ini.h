// hybrid-publish serverini: the server version files of a channel from one
// UTF-8 template.
//
// The template holds the files one after the other, each introduced by a
// line "==> NAME <==" (NAME a plain file name ending in ".ini": Update.ini,
// Notice.ini and the per-language files the multilingual update file table
// names); comment lines ("--") may come before the first. "${KEY}" in the text is replaced by the value given for KEY
// (--set KEY=VALUE), so one template serves every server address; a KEY
// without a value is a problem.
//
// Each file is read back with the client's own reader (ChannelVersionData),
// its restricted sections on their own as well, and every warning it gives
// is a problem; so is an Update.ini without its [apk] or [ResVer] record, a
// [ResVer] address without "http://", and a section restriction that names
// no version. Only when there is no problem are the files written, as
// TREE/ab_ad/qzthy/NAME in UTF-16 LE with byte-order mark and CR LF line
// ends, each through a temporary file renamed into place. Throws
// PublishError for files that cannot be read or written.
#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace hybrid_publish {

struct ServerIniOptions {
  std::string templateFile;
  std::string out;
  std::map<std::string, std::string> values;
};

struct ServerIniResult {
  std::vector<std::string> problems;
  nlohmann::json summary;
};

ServerIniResult WriteServerIni(const ServerIniOptions& options);

}  // namespace hybrid_publish
