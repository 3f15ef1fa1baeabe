// libFuzzer target for the expression parser (built with clang only): any SQL text
// either raises a syntax error or parses into a sound tree, quickly and in memory
// bounded by its tokens.
#include <cstdio>
#include <cstdlib>

#include "tests/sql/fuzz/ExprParserFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string problem = fuzz::ExprParserFuzzOne(Data, Size);
  if (!problem.empty()) {
    std::fprintf(stderr, "expression parser fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
