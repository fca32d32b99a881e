// libFuzzer driver: any bytes as an asset bundle archive. The reader must answer a bundle or a
// reason, never crash, hang or take unbounded memory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/AssetBundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                            ("asset_bundle_fuzz_" + std::to_string(::getpid()) + ".bundle");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  engine::BundleLimits limits;
  limits.maxArchiveBytes = 1u << 20;
  limits.maxFileBytes = 1u << 20;
  limits.maxTotalBytes = 2u << 20;
  (void)engine::AssetBundle::Read(path, limits);
  return 0;
}
