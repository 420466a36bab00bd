// demo_stage_hotcode: a hot-code file as packages and updates carry it,
// scrambled with the deployment's byte constant (the stored form the loader
// reads in its shifted stages, under the name getMD5Str(name) + ".proto").
//
//   demo_stage_hotcode FILE OUT             FILE's bytes, scrambled
//   demo_stage_hotcode --metadata NAME OUT  the metadata image of the
//                                           ahead-of-time module NAME,
//                                           scrambled
// Exit 0 written, 1 not, 2 bad usage. A build-side helper of the demo
// content, not a program users run.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "host/platform/code_runtime.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/tables/file_middle/byte_scramble.h"

int main(int argc, char** argv) {
  hybrid::Bytes bytes;
  std::string out;
  if (argc == 4 && std::string(argv[1]) == "--metadata") {
    const host::CodeBytes image = host::CodeRuntime::MakeMetadataImage(argv[2]);
    bytes.assign(image.begin(), image.end());
    out = argv[3];
  } else if (argc == 3) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "demo_stage_hotcode: cannot read %s\n", argv[1]);
      return 1;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    out = argv[2];
  } else {
    std::fprintf(stderr, "usage: demo_stage_hotcode FILE OUT | --metadata NAME OUT\n");
    return 2;
  }
  hybrid::ShiftBytes(bytes);
  const std::string part = out + ".part";
  {
    std::ofstream o(part, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!o) {
      std::fprintf(stderr, "demo_stage_hotcode: cannot write %s\n", out.c_str());
      return 1;
    }
  }
  if (std::rename(part.c_str(), out.c_str()) != 0) return 1;
  return 0;
}
