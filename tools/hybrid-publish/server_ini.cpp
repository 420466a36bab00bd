/*
 * Splits one template into several ini files, fills in its placeholders, checks the result and
 * writes the files out. WriteServerIni drives the steps: it cuts the text at the "==>" lines, then
 * runs Substitute and Check on each part, and both add to one shared list of problems. Problems
 * are gathered and not thrown, so one run can report many of them. Files are encoded, and then
 * written, only while that list is empty. The summary array is filled in the order of the files,
 * and the paths are added to it by index at the end.
 */
#include "server_ini.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/platform/log.h"
#include "hybrid/channel/version/base_channel_hybrid_pre.h"
#include "hybrid/channel/version/channel_version_data.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/utils/version_max.h"
#include "hybrid/update/diff/diff_tree.h"
#include "published_tree.h"
#include "signing.h"

namespace hybrid_publish {

namespace {

namespace fs = std::filesystem;

// The client's reader with fixed versions for the restrictions.
class TemplateReader : public hybrid::ChannelVersionData {
 public:
  // Fixed answers make the check independent of any installed client: a section restricted by
  // version is judged against 0.0.0 on every run.
  std::optional<std::string> CurrentAppVersion() const override { return std::string("0.0.0"); }
  std::string CurrentResVersion() const override { return "0.0.0"; }
};

// The warnings and errors the layer logs while `parse` runs.
std::vector<std::string> LoggedProblems(const std::function<void()>& parse) {
  std::vector<std::string> logged;
  const int token = host::Debug::AddHandler([&](const std::string& message, const std::string&, host::LogType type) {
    if (type == host::LogType::Warning || type == host::LogType::Error || type == host::LogType::Exception)
      logged.push_back(message);
  });
  parse();
  host::Debug::RemoveHandler(token);
  return logged;
}

struct IniFile {
  std::string name;
  std::string text;
  std::size_t line = 0;  // of its "==>" line in the template
};

// The name is later joined to the output folder, so separators and a leading dot are turned down.
// The length test needs at least one character before ".ini".
bool IsIniName(const std::string& name) {
  return name.size() > 4 && name.ends_with(".ini") && name.find_first_of("/\\\0") == std::string::npos &&
         !name.starts_with(".");
}

// Also drops a trailing carriage return, so lines of a CR LF text compare like plain ones. Text
// made only of blanks becomes empty.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
  std::size_t start = text.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : text.substr(start);
}

std::string Substitute(const std::string& text, const std::map<std::string, std::string>& values,
                       const std::string& where, std::vector<std::string>& problems) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("${", at);
    if (open == std::string::npos) break;
    const std::size_t close = text.find('}', open + 2);
    if (close == std::string::npos) break;
    out += text.substr(at, open - at);
    const std::string key = text.substr(open + 2, close - open - 2);
    const auto value = values.find(key);
    if (value == values.end()) {
      // The placeholder is dropped from the output and the search goes on, so all keys without a
      // value are reported together. The recorded problem keeps the file from being written.
      problems.push_back(where + ": ${" + key + "} has no value (give --set " + key + "=VALUE)");
    } else {
      out += value->second;
    }
    at = close + 1;
  }
  return out + text.substr(at);
}

// Checks one file's text with the client's reader; problems are prefixed
// with the file's name.
void Check(const IniFile& file, std::vector<std::string>& problems, nlohmann::json& summary) {
  const std::string prefix = file.name + ": ";
  // This first reading takes the file as a whole; the record checks and the summary below use its
  // result.
  TemplateReader whole;
  for (const std::string& p : LoggedProblems([&] { whole.AnalyticVersion(file.text); }))
    problems.push_back(prefix + p);

  // Restricted sections on their own, so that lines of a section the
  // versions above leave out are read too.
  std::vector<std::pair<std::string, std::string>> restricted;  // header name, body
  std::size_t at = 0;
  // The restricted section the lines belong to: none (npos) outside one.
  std::size_t current = std::string::npos;
  // The bound includes the end of the text, so the loop also runs once for empty text or after a
  // final newline; the empty line it then sees changes nothing.
  while (at <= file.text.size()) {
    std::size_t end = file.text.find('\n', at);
    if (end == std::string::npos) end = file.text.size();
    std::string line = Trimmed(file.text.substr(at, end - at));
    at = end + 1;
    // Comments are cut before the header test, so a header followed by a comment is still
    // recognised.
    if (const auto comment = line.find("--"); comment != std::string::npos) line = Trimmed(line.substr(0, comment));
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      const std::string name = line.substr(1, line.find(']') - 1);
      // Any header closes the section before it. Lines under an unrestricted header are not
      // collected, since the reading above has already covered them.
      current = std::string::npos;
      const auto dash = name.find('-');
      if (dash == std::string::npos) continue;
      std::vector<std::string> versions;
      // Cuts the part after the first dash at each further dash: "X-1.0-2.0" gives the kind "X"
      // and the versions "1.0" and "2.0". Empty pieces, such as the one after a trailing dash, are
      // skipped.
      for (std::size_t from = dash + 1; from <= name.size();) {
        std::size_t next = name.find('-', from);
        if (next == std::string::npos) next = name.size();
        if (next > from) versions.push_back(name.substr(from, next - from));
        from = next + 1;
      }
      for (const std::string& version : versions) {
        if (!hybrid::ParseVersionText(version).version)
          problems.push_back(prefix + "[" + name + "] restricts to \"" + version + "\", which is no version");
      }
      restricted.emplace_back(name.substr(0, dash), std::string());
      // An index and not a pointer, because the vector may move its elements when the next section
      // is added.
      current = restricted.size() - 1;
    } else if (current != std::string::npos && !line.empty()) {
      restricted[current].second += line + "\n";
    }
  }
  for (const auto& [kind, body] : restricted) {
    TemplateReader alone;
    // The header is rebuilt without its versions, so the restriction can no longer hide the lines
    // from the reader.
    for (const std::string& p : LoggedProblems([&] { alone.AnalyticVersion("[" + kind + "]\n" + body); })) {
      const std::string text = prefix + p;
      // A section that 0.0.0 does admit is read twice; this keeps its problems from being listed
      // twice.
      if (std::find(problems.begin(), problems.end(), text) == problems.end()) problems.push_back(text);
    }
  }

  // Only the update files, plain or with a suffix after "Update_", must hold these records; a
  // notice file may lack them.
  if (file.name == "Update.ini" || file.name.starts_with("Update_")) {
    if (!whole.m_apkVersion) problems.push_back(prefix + "no [apk] record (the client then finds no package)");
    if (!whole.m_resVersion) {
      problems.push_back(prefix + "no [ResVer] record (the client then finds no resource server)");
    } else if (!whole.m_resVersion->URL.starts_with("http://")) {
      problems.push_back(prefix + "the [ResVer] address \"" + whole.m_resVersion->URL +
                         "\" does not begin with http://");
    }
  }
  nlohmann::json info = {{"name", file.name},
                         {"servers", whole.GetServerCount()},
                         {"notices", whole.m_lstServerNotice ? whole.m_lstServerNotice->size() : 0}};
  if (whole.m_resVersion) info["res_version"] = whole.m_resVersion->SupportMaxVer;
  if (whole.m_apkVersion) info["apk_version"] = whole.m_apkVersion->Version;
  summary.push_back(std::move(info));
}

}  // namespace

// Returns with problems and writes nothing when the template has faults; an unreadable template or
// a failed write throws instead. The caller therefore has to look at result.problems even when no
// exception came.
ServerIniResult WriteServerIni(const ServerIniOptions& options) {
  const std::string bytes = ReadFileBytes(options.templateFile);
  ServerIniResult result;
  const std::string text = hybrid::DecodeTextWithByteOrderMark(
      hybrid::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));

  std::vector<IniFile> files;
  std::size_t lineNo = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNo;
    // Line ends are normalised to a bare newline here, because the output step puts a carriage
    // return before each newline.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("==>")) {
      const auto close = line.rfind("<==");
      // In "==> Update.ini <==" the closing mark is at index 15, so 12 characters after the first
      // three are taken and trimmed to "Update.ini". Without a closing mark the rest of the line
      // is the name.
      const std::string name = Trimmed(line.substr(3, close == std::string::npos || close < 3 ? std::string::npos
                                                                                               : close - 3));
      const std::string where = options.templateFile + ":" + std::to_string(lineNo);
      if (!IsIniName(name)) {
        result.problems.push_back(where + ": \"" + name + "\" is not a plain file name ending in .ini");
      } else if (std::any_of(files.begin(), files.end(), [&](const IniFile& f) { return f.name == name; })) {
        result.problems.push_back(where + ": " + name + " comes twice");
      }
      // A part with a bad or repeated name is still added, so that its lines do not end up in the
      // part before it and its text is checked too.
      files.push_back({name, {}, lineNo});
      continue;
    }
    if (files.empty()) {
      // Comment lines ("--") may open the template.
      if (!Trimmed(line).empty() && !Trimmed(line).starts_with("--")) {
        result.problems.push_back(options.templateFile + ":" + std::to_string(lineNo) +
                                  ": text before the first \"==> NAME <==\" line");
      }
      continue;
    }
    files.back().text += line + "\n";
  }
  for (const char* needed : {"Update.ini", "Notice.ini"}) {
    if (std::none_of(files.begin(), files.end(), [&](const IniFile& f) { return f.name == needed; }))
      result.problems.push_back(options.templateFile + ": no \"==> " + std::string(needed) + " <==\" part");
  }
  result.summary = nlohmann::json::array();
  for (IniFile& file : files) {
    // Substitution runs after the split, so a value containing "==>" cannot open a new file, and
    // before the check, so the reader sees the final text.
    file.text = Substitute(file.text, options.values,
                           options.templateFile + ":" + std::to_string(file.line) + " (" + file.name + ")",
                           result.problems);
    Check(file, result.problems, result.summary);
  }
  if (!result.problems.empty()) return result;

  const fs::path folder = fs::path(options.out) / kServerIniDir;
  // Every file is encoded and tested before the first one is written, so an encoding problem in
  // the last file also holds back the others.
  std::vector<hybrid::Bytes> encoded;
  for (IniFile& file : files) {
    std::string crlf;
    for (char c : file.text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    encoded.push_back(hybrid::EncodeText(crlf, hybrid::TextEncoding::Utf16LE, true));
    if (const auto problem = hybrid::VersionFileEncodingProblem(encoded.back()))
      result.problems.push_back(file.name + ": " + *problem);
  }
  if (!result.problems.empty()) return result;
  try {
    for (std::size_t i = 0; i < files.size(); ++i) {
      hybrid::diff::WriteFileReplacing(
          options.out, folder / files[i].name,
          std::string_view(reinterpret_cast<const char*>(encoded[i].data()), encoded[i].size()));
    }
  } catch (const hybrid::diff::DiffError& e) {
    throw PublishError(e.kind() == hybrid::diff::DiffError::Kind::Refused ? kExitRefused : kExitIo, e.what());
  }
  // Check pushed one summary entry for each file in this same order, so the index matches. An
  // entry has a path only when its file was written.
  for (std::size_t i = 0; i < files.size(); ++i) result.summary[i]["path"] = (folder / files[i].name).string();
  return result;
}

}  // namespace hybrid_publish
