// The host's code runtime: metadata images and code modules from bytes,
// each admitted only with a signature of its stored bytes by the key of the
// settings.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "host/core/component.h"
#include "tests/hotcode/hotcode_test_support.h"

namespace hotcode_test {
namespace {

using host::CodeRuntime;
using host::LoadImageErrorCode;

// Checks the admission rules of the process-wide CodeRuntime: which metadata images and native
// modules it takes, which error a refusal gives and what is left behind afterwards. The fixture
// resets the runtime around each test, trusts the public half of a fresh key pair and registers
// HybridPre, so a test starts with nothing loaded. Tests build bytes, sign them with key_ or a
// second key and pass them to the loader, often changing just one thing from a case that would
// load. A call to SetTrust replaces the earlier trust and holds for the loads after it.
class CodeRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CodeRuntime::ResetForTests();
    // The second member is the switch for unsigned code. With false, a missing signature is a
    // refusal; the development test below passes true.
    CodeRuntime::SetTrust({key_.Public(), false});
    // Images are only taken for a registered module. Without this line a good HybridPre image
    // would end in AOT_MODULE_NOT_FOUND, as "Elsewhere" does below.
    CodeRuntime::RegisterAotModule("HybridPre");
  }
  void TearDown() override { CodeRuntime::ResetForTests(); }

  // Loads with a fixed name, which the expected error texts quote, in CONSISTENT mode and without
  // a decode step. A std::nullopt signature stands for a missing one, which gives another code
  // than one that does not match.
  LoadImageErrorCode LoadImage(const CodeBytes& bytes, const std::optional<CodeBytes>& signature) {
    return CodeRuntime::LoadMetadataForAOTAssembly("x.dll.bytes", bytes, signature,
                                                   host::HomologousImageMode::CONSISTENT);
  }

  // gtest builds a new fixture object for each test, so each test signs with its own random key.
  SigningKey key_;
};

TEST_F(CodeRuntimeTest, AMetadataImageNamesItsModuleAndLoadsOnce) {
  const CodeBytes image = CodeRuntime::MakeMetadataImage("HybridPre", BytesOf("payload"));
  EXPECT_EQ(CodeRuntime::MetadataModuleName(image), "HybridPre");
  EXPECT_EQ(LoadImage(image, key_.Sign(image)), LoadImageErrorCode::OK);
  EXPECT_TRUE(CodeRuntime::IsMetadataLoaded("HybridPre"));
  // The signature is good again, so this code comes from the duplicate check and not from the
  // trust check.
  EXPECT_EQ(LoadImage(image, key_.Sign(image)), LoadImageErrorCode::IMAGE_ALREADY_LOADED);
}

TEST_F(CodeRuntimeTest, ImagesThatAreNotImagesOrNameAnotherModuleAreRefused) {
  struct Case {
    const char* name;
    CodeBytes bytes;
    LoadImageErrorCode code;
  };
  CodeBytes wrongVersion = CodeRuntime::MakeMetadataImage("HybridPre");
  // Changes one byte of a good image, so the version is all that differs from an image that loads.
  wrongVersion[4] = 2;
  CodeBytes shortName = CodeRuntime::MakeMetadataImage("HybridPre");
  // The version sits at index 4 and "HybridPre" alone has 9 characters, so 10 bytes cannot hold
  // the whole name.
  shortName.resize(10);
  const std::vector<Case> cases = {
      {"empty", {}, LoadImageErrorCode::BAD_IMAGE},
      {"other mark", BytesOf("ELF\x7f and more bytes"), LoadImageErrorCode::BAD_IMAGE},
      {"version", wrongVersion, LoadImageErrorCode::BAD_IMAGE},
      {"cut name", shortName, LoadImageErrorCode::BAD_IMAGE},
      {"empty name", CodeRuntime::MakeMetadataImage(""), LoadImageErrorCode::BAD_IMAGE},
      {"control character", CodeRuntime::MakeMetadataImage("Hybrid\nPre"), LoadImageErrorCode::BAD_IMAGE},
      {"unknown module", CodeRuntime::MakeMetadataImage("Elsewhere"), LoadImageErrorCode::AOT_MODULE_NOT_FOUND},
  };
  // Each row is signed with the trusted key, so the refusal comes from reading the image and not
  // from its signature.
  for (const Case& c : cases) EXPECT_EQ(LoadImage(c.bytes, key_.Sign(c.bytes)), c.code) << c.name;
  EXPECT_FALSE(CodeRuntime::IsMetadataLoaded("HybridPre"));
  const CodeBytes image = CodeRuntime::MakeMetadataImage("HybridPre");
  // The image, the module and the signature are all good here; the mode alone is the reason for
  // the refusal.
  EXPECT_EQ(CodeRuntime::LoadMetadataForAOTAssembly("x", image, key_.Sign(image), host::HomologousImageMode::SUPERSET),
            LoadImageErrorCode::INVALID_MODE);
}

TEST_F(CodeRuntimeTest, OnlyBytesSignedByTheKeyOfTheSettingsAreLoaded) {
  const CodeBytes image = CodeRuntime::MakeMetadataImage("HybridPre");
  SigningKey other;
  CodeBytes tampered = image;
  // One zero byte at the end is enough: the signature also covers the length of the data, not just
  // the bytes the loader would read.
  tampered.push_back(0);
  CodeBytes cut = key_.Sign(image);
  // Leaves 63 of the 64 signature bytes. A signature of the wrong length counts as bad, not as
  // missing.
  cut.pop_back();
  LogCapture errors(host::LogType::Error);
  EXPECT_EQ(LoadImage(image, std::nullopt), LoadImageErrorCode::SIGNATURE_MISSING);
  EXPECT_EQ(LoadImage(image, other.Sign(image)), LoadImageErrorCode::SIGNATURE_BAD);
  EXPECT_EQ(LoadImage(tampered, key_.Sign(image)), LoadImageErrorCode::SIGNATURE_BAD);
  EXPECT_EQ(LoadImage(image, cut), LoadImageErrorCode::SIGNATURE_BAD);
  // An assertion, because the lines below index into the messages. The four refused loads log one
  // error each.
  ASSERT_EQ(errors.messages.size(), 4u);
  EXPECT_EQ(errors.messages[0], "Code: refused metadata image x.dll.bytes: it has no signature");
  EXPECT_EQ(errors.messages[1], "Code: refused metadata image x.dll.bytes: its signature does not match");
  EXPECT_FALSE(CodeRuntime::IsMetadataLoaded("HybridPre"));

  // Without a key nothing signed is trusted.
  CodeRuntime::SetTrust({});
  // The signature itself is right, but with no key to check it the result is SIGNATURE_MISSING and
  // not SIGNATURE_BAD. The log text is what tells this case from a file without a signature.
  EXPECT_EQ(LoadImage(image, key_.Sign(image)), LoadImageErrorCode::SIGNATURE_MISSING);
  EXPECT_NE(errors.messages.back().find("the settings hold no public key"), std::string::npos);
}

TEST_F(CodeRuntimeTest, TheDevelopmentSettingLetsMissingSignaturesThroughLoudlyButNotBadOnes) {
  CodeRuntime::SetTrust({key_.Public(), true});
  const CodeBytes image = CodeRuntime::MakeMetadataImage("HybridPre");
  SigningKey other;
  LogCapture warnings(host::LogType::Warning);
  LogCapture errors(host::LogType::Error);
  // The badly signed load comes first, while HybridPre is not loaded yet, so its refusal cannot be
  // due to a duplicate. The switch excuses a missing signature only.
  EXPECT_EQ(LoadImage(image, other.Sign(image)), LoadImageErrorCode::SIGNATURE_BAD);
  EXPECT_EQ(LoadImage(image, std::nullopt), LoadImageErrorCode::OK);
  // Just the unsigned load warns; the badly signed one before it adds nothing to this list.
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_NE(warnings.messages[0].find("is not signed and runs only because unsigned code is allowed"),
            std::string::npos);
}

TEST_F(CodeRuntimeTest, TheSignatureCoversTheStoredBytesAndTheDecodeRunsAfterTheCheck) {
  const CodeBytes image = CodeRuntime::MakeMetadataImage("HybridPre");
  const CodeBytes stored = Scrambled(image);
  int decoded = 0;
  // Undoes Scrambled() in place over the whole buffer and counts its calls, so the test can see
  // whether the loader got as far as decoding.
  auto decode = [&](CodeBytes& b) {
    ++decoded;
    hybrid::CFileMiddle::Decode_ShiftByte(b, 0, static_cast<int>(b.size()));
  };
  LogCapture errors(host::LogType::Error);
  // This signature fits the unscrambled image. A loader that decoded first and checked afterwards
  // would accept it, so the refusal shows that the stored bytes are what is checked.
  EXPECT_EQ(CodeRuntime::LoadMetadataForAOTAssembly("x", stored, key_.Sign(image), host::HomologousImageMode::CONSISTENT,
                                                   decode),
            LoadImageErrorCode::SIGNATURE_BAD);
  // Refused bytes never reach the decoder.
  EXPECT_EQ(decoded, 0);
  EXPECT_EQ(CodeRuntime::LoadMetadataForAOTAssembly("x", stored, key_.Sign(stored),
                                                   host::HomologousImageMode::CONSISTENT, decode),
            LoadImageErrorCode::OK);
  EXPECT_EQ(decoded, 1);
}

TEST_F(CodeRuntimeTest, ACodeModuleLoadsFromMemoryAndRegistersItsComponentTypes) {
  const CodeBytes bytes = ModuleBytes("game", 1);
  ASSERT_FALSE(bytes.empty());
  // -1 stands for a type no module has registered. Checking it before the load proves that the
  // load is what adds the type.
  EXPECT_EQ(host::ComponentRegistry::ModuleOf("HotTestGame"), -1);
  // Has no result to test: a refused or broken module throws CodeLoadError, which would fail the
  // test here.
  CodeRuntime::LoadModule("Game", bytes, key_.Sign(bytes));
  const int module = host::ComponentRegistry::ModuleOf("HotTestGame");
  EXPECT_GT(module, host::ComponentRegistry::kBuiltInModule);
  EXPECT_EQ(CodeRuntime::LoadedModules(), std::vector<std::string>{"Game"});
  // Loaded from a memory file: nothing of it was written below the temporary
  // folder or the working folder.
  auto* build = reinterpret_cast<int (*)()>(::dlsym(RTLD_DEFAULT, "hotcode_test_game_build"));
  // RTLD_DEFAULT searches the global symbol scope only, so a null result shows that the module's
  // symbols are not visible to the rest of the process.
  EXPECT_EQ(build, nullptr);  // local to the module
  // A second load under a name in use throws instead of replacing the loaded module.
  EXPECT_THROW(CodeRuntime::LoadModule("Game", bytes, key_.Sign(bytes)), host::CodeLoadError);

  EXPECT_TRUE(CodeRuntime::UnloadModule("Game"));
  // Unloading takes the module's component types out of the registry along with its name.
  EXPECT_EQ(host::ComponentRegistry::ModuleOf("HotTestGame"), -1);
  EXPECT_TRUE(CodeRuntime::LoadedModules().empty());
}

TEST_F(CodeRuntimeTest, UntrustedOrBrokenModulesThrowAndLeaveNoTypes) {
  const CodeBytes bytes = ModuleBytes("game_pre", 1);
  SigningKey other;
  LogCapture errors(host::LogType::Error);
  EXPECT_THROW(CodeRuntime::LoadModule("GamePre", bytes, std::nullopt), host::CodeLoadError);
  EXPECT_THROW(CodeRuntime::LoadModule("GamePre", bytes, other.Sign(bytes)), host::CodeLoadError);
  // Counted before the garbage below is tried, so the two messages belong to the missing and the
  // foreign signature.
  EXPECT_EQ(errors.messages.size(), 2u);
  const CodeBytes garbage = BytesOf(std::string(4096, 'x'));
  try {
    // The garbage is signed with the trusted key, so it passes the trust check and fails later,
    // with the other message "does not load".
    CodeRuntime::LoadModule("GamePre", garbage, key_.Sign(garbage));
    // Without this line a load that did not throw would leave the try block and pass unnoticed.
    ADD_FAILURE() << "garbage loaded";
  } catch (const host::CodeLoadError& e) {
    EXPECT_NE(std::string(e.what()).find("does not load"), std::string::npos);
  }
  // The first third still starts with a real ELF header, so this one fails for its missing
  // remainder and not for its mark.
  CodeBytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 3));
  EXPECT_THROW(CodeRuntime::LoadModule("GamePre", cut, key_.Sign(cut)), host::CodeLoadError);
  EXPECT_EQ(host::ComponentRegistry::ModuleOf("HotTestGamePre"), -1);
  EXPECT_TRUE(CodeRuntime::LoadedModules().empty());
}

TEST_F(CodeRuntimeTest, OnlyWholeSharedLibrariesForThisPlatformPassTheModuleCheck) {
  const CodeBytes module = ModuleBytes("game_pre", 1);
  ASSERT_GE(module.size(), sizeof(Elf64_Ehdr));
  // std::nullopt means no objection. The untouched module passes, so each refusal in the table is
  // due to the change made in its row.
  EXPECT_EQ(CodeRuntime::ModuleRefusal(module), std::nullopt);
  Elf64_Ehdr header;
  // Copied out rather than cast, since a byte buffer gives no promise about the alignment the
  // header type needs.
  std::memcpy(&header, module.data(), sizeof header);
  // Applies one header change to a copy and writes it over the start of a fresh copy of the
  // module. The shared header stays as read, so the rows do not affect each other.
  auto with = [&](auto change) {
    Elf64_Ehdr changed = header;
    change(changed);
    CodeBytes bytes = module;
    std::memcpy(bytes.data(), &changed, sizeof changed);
    return bytes;
  };
  // The last segment that carries bytes, moved to end past the file.
  CodeBytes longSegment = module;
  // Walks the program headers from the last to the first. The test compares i before lowering it,
  // so the body sees e_phnum - 1 down to 0 and the unsigned counter never wraps inside it.
  for (std::size_t i = header.e_phnum; i-- > 0;) {
    Elf64_Phdr segment;
    std::memcpy(&segment, module.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_filesz == 0) continue;
    // Makes offset plus size exactly one byte more than the file: with 1000 bytes and an offset of
    // 900 the size becomes 101, and the segment ends at 1001.
    segment.p_filesz = module.size() - segment.p_offset + 1;
    std::memcpy(longSegment.data() + header.e_phoff + i * sizeof segment, &segment, sizeof segment);
    break;
  }
  struct Case {
    const char* name;
    CodeBytes bytes;
    const char* refusal;
  };
  // The top-of-range offset guards against overflow: the largest 64-bit value plus a 56-byte entry
  // wraps to 55, which a plain sum would take as lying inside the file. The 0xffff entries would
  // need 3,669,960 bytes of table, more than the module holds.
  const std::vector<Case> cases = {
      {"empty", {}, "not a shared library"},
      {"shorter than a header", CodeBytes(module.begin(), module.begin() + 20), "not a shared library"},
      {"no ELF mark", BytesOf(std::string(4096, 'x')), "not a shared library"},
      {"32-bit", with([](Elf64_Ehdr& h) { h.e_ident[EI_CLASS] = ELFCLASS32; }), "not for this platform"},
      {"big-endian", with([](Elf64_Ehdr& h) { h.e_ident[EI_DATA] = ELFDATA2MSB; }), "not for this platform"},
      {"other processor", with([](Elf64_Ehdr& h) { h.e_machine = EM_MIPS; }), "not for this processor"},
      {"a program", with([](Elf64_Ehdr& h) { h.e_type = ET_EXEC; }), "not a shared library"},
      {"header entry size", with([](Elf64_Ehdr& h) { h.e_phentsize = 1; }), "damaged (program headers)"},
      {"table past the end", with([&](Elf64_Ehdr& h) { h.e_phoff = module.size(); }), "cut short (program headers)"},
      {"table offset at the top of the range", with([](Elf64_Ehdr& h) { h.e_phoff = ~std::uint64_t{0}; }),
       "cut short (program headers)"},
      {"too many entries", with([&](Elf64_Ehdr& h) { h.e_phnum = 0xffff; }), "cut short (program headers)"},
      {"cut", CodeBytes(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(module.size() / 3)),
       "cut short (a segment lies beyond its end)"},
      {"segment past the end", longSegment, "cut short (a segment lies beyond its end)"},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeRuntime::ModuleRefusal(c.bytes), c.refusal) << c.name;
}

TEST_F(CodeRuntimeTest, SignaturesOfThePublishingToolAreAccepted) {
  TempDir dir;
  const std::string tool = std::string(HYBRID_BINARY_DIR) + "/hybrid-publish";
  ASSERT_TRUE(fs::exists(tool));
  const std::string keyFile = dir / "code.key";
  const std::string out = dir / "keygen.json";
  // keygen writes the private key to keyFile and prints JSON to standard output, which the shell
  // redirects to a file for reading the public key back.
  ASSERT_EQ(std::system((tool + " keygen --out " + keyFile + " > " + out).c_str()), 0);
  const nlohmann::json made = nlohmann::json::parse(ReadFile(out));
  const std::string file = dir / "HybridPre.dll.bytes";
  const CodeBytes image = CodeRuntime::MakeMetadataImage("HybridPre");
  WriteFile(file, TextOf(image));
  ASSERT_EQ(std::system((tool + " sign --key " + keyFile + " " + file + " > /dev/null").c_str()), 0);
  // Replaces the fixture's key by the tool's, so only a signature made by the tool's key can pass.
  CodeRuntime::SetTrust({CodeRuntime::ParsePublicKey(made.at("public_key").get<std::string>()), false});
  EXPECT_EQ(LoadImage(image, BytesOf(ReadFile(file + ".sig"))), LoadImageErrorCode::OK);
}

TEST_F(CodeRuntimeTest, PublicKeysAreSixtyFourHexDigits) {
  EXPECT_EQ(CodeRuntime::ParsePublicKey(key_.PublicHex()), key_.Public());
  EXPECT_FALSE(CodeRuntime::ParsePublicKey(""));
  // Dropping one byte's two digits leaves 62 valid hex digits, which tests the length alone.
  EXPECT_FALSE(CodeRuntime::ParsePublicKey(key_.PublicHex().substr(2)));
  // Still 64 characters long, so here it is the character check that refuses.
  EXPECT_FALSE(CodeRuntime::ParsePublicKey("zz" + key_.PublicHex().substr(2)));
}

}  // namespace
}  // namespace hotcode_test
