// Replays fuzz inputs without libFuzzer: every file named on the command line,
// and every file in each folder named, goes once through the fuzz target.
// Exits 1 when a path cannot be read or a folder holds no input, so a lost
// corpus does not pass silently.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool Replay(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: %s: cannot open\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    const std::filesystem::path path = argv[i];
    if (std::filesystem::is_directory(path, error)) {
      int found = 0;
      for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        if (!entry.is_regular_file()) continue;
        if (!Replay(entry.path())) return 1;
        ++found;
      }
      if (found == 0) {
        std::fprintf(stderr, "replay: %s: no inputs\n", argv[i]);
        return 1;
      }
      inputs += found;
    } else {
      if (!Replay(path)) return 1;
      ++inputs;
    }
  }
  std::printf("replay: %d inputs, no finding\n", inputs);
  return 0;
}
