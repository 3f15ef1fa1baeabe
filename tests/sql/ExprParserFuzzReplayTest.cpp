// Replays the expression parser's fuzz corpus (tests/sql/fuzz/expr_corpus) through
// the fuzz target's checks: every input, each of its token-boundary prefixes, and
// a fixed set of token swaps, so the checks run in every build, not only where
// libFuzzer is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sql/fuzz/ExprParserFuzzBody.h"

namespace {

std::string CheckExpr(const std::string& input) {
  return fuzz::ExprParserFuzzOne(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += word + " ";
  return out;
}

TEST(ExprParserFuzzReplayTest, CorpusPrefixesAndSwaps) {
  const std::filesystem::path dir(PAPYRANT_EXPR_CORPUS);
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GE(inputs.size(), 5u) << dir;
  std::vector<std::string> pool;
  for (const std::string& input : inputs)
    for (const std::string& word : Words(input)) pool.push_back(word);
  std::mt19937 random(20261213);
  for (const std::string& input : inputs) {
    ASSERT_EQ(CheckExpr(input), "") << input;
    const std::vector<std::string> words = Words(input);
    for (std::size_t n = 0; n <= words.size(); ++n) {
      const std::string prefix = Join({words.begin(), words.begin() + n});
      ASSERT_EQ(CheckExpr(prefix), "") << prefix;
    }
    for (int round = 0; round < 300; ++round) {
      std::vector<std::string> changed = words;
      const std::size_t swaps = 1 + random() % 3;
      for (std::size_t i = 0; i < swaps; ++i) {
        const std::size_t at = random() % changed.size();
        switch (random() % 3) {
          case 0:
            changed[at] = pool[random() % pool.size()];
            break;
          case 1:
            changed.erase(changed.begin() + at);
            break;
          default:
            changed.insert(changed.begin() + at, pool[random() % pool.size()]);
            break;
        }
        if (changed.empty()) break;
      }
      const std::string text = Join(changed);
      ASSERT_EQ(CheckExpr(text), "") << text;
    }
  }
}

// The deepest chain the parser accepts passes every check of the fuzz target: a
// check must not run out of stack where the parser does not.
TEST(ExprParserFuzzReplayTest, DeepestChainPassesTheChecks) {
  std::string text = "a";
  for (int i = 2; i < TZDXExprSyntax::MaxTreeDepth; ++i) text += " * a";
  EXPECT_EQ(CheckExpr(text), "");
}

}  // namespace
