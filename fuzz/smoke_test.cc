// Runs every fuzz target on its seed corpus and on a fixed number of seeded
// mutations of it: a few seconds in all, the same inputs on every run. A
// broken property aborts the test binary with the input that broke it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz/mutator.h"
#include "fuzz/target.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  void (*run)(std::string_view);
  int iterations;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class FuzzSmoke : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzSmoke, SeedsAndMutationsKeepTheProperties) {
  const Target& t = GetParam();
  fs::path dir = fs::path(FUZZ_DIR) / "corpus" / t.name;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> seeds;
  for (const auto& f : files) seeds.push_back(ReadAll(f));
  ASSERT_FALSE(seeds.empty()) << dir;
  std::vector<std::string> dict =
      ParseDictionary(ReadAll(fs::path(FUZZ_DIR) / "dict" / (std::string(t.name) + ".dict")));
  ASSERT_FALSE(dict.empty());

  for (const auto& s : seeds) t.run(s);
  Mutator m(0x5eed0000u + std::string_view(t.name).size(), seeds, dict, 8192);
  for (int i = 0; i < t.iterations; i++) t.run(m.Next());
  std::cout << "fuzz smoke " << t.name << ": " << seeds.size() + t.iterations << " executions\n";
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzSmoke,
                         ::testing::Values(Target{"json", Json, 20000}, Target{"cli", Cli, 4000},
                                           Target{"flags", LorekeepFlags, 20000}, Target{"markdown", Markdown, 20000},
                                           Target{"council", Council, 20000}, Target{"mcp", Mcp, 10000}),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fuzz
