// Shared by the loader, string and drama tests: the file-middle deployment
// fixture plus the table layer's own globals reset around every test, a
// capture of every text the layer logs (TCFC::LOG and the levels built on
// it), and small builders for table text and its UTF-16 bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/tables/drama/logic_vant_drama.h"
#include "hybrid/tables/strings/tbl_info_base.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "tests/tables/file_middle_support.h"

namespace tables_test {

using fm_test::ReadFile;
using fm_test::WriteFile;

// UTF-16 LE bytes of UTF-8 text, optionally behind the byte-order mark.
inline std::string Utf16(const std::string& utf8, bool bom = false) {
  const hybrid::Bytes b = hybrid::EncodeText(utf8, hybrid::TextEncoding::Utf16LE, bom);
  return std::string(b.begin(), b.end());
}
inline std::vector<std::uint8_t> Utf16Bytes(const std::string& utf8, bool bom = false) {
  return hybrid::EncodeText(utf8, hybrid::TextEncoding::Utf16LE, bom);
}

// Rows of cells joined by tabs and `eol`.
inline std::string Table(const std::vector<std::vector<std::string>>& rows, const std::string& eol = "\r\n") {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) out += '\t';
      out += row[i];
    }
    out += eol;
  }
  return out;
}

inline void ResetTables() {
  hybrid::CTBLInfo_Base::Destroy();
  hybrid::CTBLInfo_BaseStatic::Destroy();
  hybrid::CTBLInfo_BaseStatic::s_dgCoreLanguage = nullptr;
  hybrid::CTBLInfo_BaseStatic::s_dgSplashTitles = nullptr;
  hybrid::ClogicVANTDrama::PreDestroy();
}

class TablesFixture : public fm_test::FileMiddleFixture {
 protected:
  void SetUp() override {
    fm_test::FileMiddleFixture::SetUp();
    ResetTables();
    hybrid::TCFC::m_dgOnLog = [this](const std::string& s) { logged_.push_back(s); };
  }
  void TearDown() override {
    hybrid::TCFC::m_dgOnLog = nullptr;
    ResetTables();
    fm_test::FileMiddleFixture::TearDown();
  }

  // Development build: TDEBUG lines are written.
  void SetDevelopmentBuild() {
    host::AppSettings s;
    s.dataPath = dir_ / "data";
    s.streamingAssetsPath = dir_ / "packaged";
    s.persistentDataPath = dir_ / "persistent";
    s.temporaryCachePath = dir_ / "cache";
    s.developmentBuild = true;
    host::Application::Configure(s);
  }

  bool Logged(const std::string& text) const {
    return std::find(logged_.begin(), logged_.end(), text) != logged_.end();
  }
  int LoggedCount(const std::string& text) const {
    return static_cast<int>(std::count(logged_.begin(), logged_.end(), text));
  }
  const std::vector<std::string>& Warnings() const { return messages_.warnings; }
  bool Warned(const std::string& text) const { return messages_.HasWarning(text); }

  std::vector<std::string> logged_;
};

}  // namespace tables_test
