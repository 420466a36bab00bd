// hybrid-publish text: a UTF-8 source text (a byte-order mark allowed) as
// the layer stores its table and configuration files: UTF-16 LE with
// byte-order mark and CR LF line ends. With `table` the text must read as a
// table file (the title line first, as the streaming loads take it, with
// unique column names; when the first column
// is "ID", a decimal id in it on every record, each id once). Problems are returned and nothing is
// written then; the output goes through a temporary file renamed into
// place. Throws PublishError for files that cannot be read or written.
#pragma once

#include <string>
#include <vector>

namespace hybrid_publish {

std::vector<std::string> WriteDataText(const std::string& source, const std::string& target, bool table);

}  // namespace hybrid_publish
