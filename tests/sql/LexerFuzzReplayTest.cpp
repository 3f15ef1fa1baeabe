// Replays the lexer's fuzz corpus (tests/sql/fuzz/corpus) through the fuzz
// target's checks, with every prefix of each input and a fixed set of byte
// changes, so the checks run in every build, not only where libFuzzer is.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "sql/fuzz/LexerFuzzBody.h"

namespace {

std::string Check(const std::string& input) {
  return fuzz::LexerFuzzOne(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(LexerFuzzReplayTest, CorpusPrefixesAndMutations) {
  const std::filesystem::path dir(PAPYRANT_LEXER_CORPUS);
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GE(inputs.size(), 5u) << dir;
  std::mt19937 random(20261213);
  const char interesting[] = "'\"[]`:?;()-/*.eE+|<>=,\n\r\t 0a";
  for (const std::string& input : inputs) {
    for (std::size_t n = 0; n <= input.size(); ++n) {
      const std::string prefix = input.substr(0, n);
      ASSERT_EQ(Check(prefix), "") << prefix;
    }
    for (int round = 0; round < 200 && !input.empty(); ++round) {
      std::string changed = input;
      const std::size_t at = random() % changed.size();
      changed[at] = interesting[random() % (sizeof interesting - 1)];
      ASSERT_EQ(Check(changed), "") << changed;
    }
  }
}

}  // namespace
