// libFuzzer target for the SQL lexer (built with clang only): any input either
// raises one of the lexer's errors or tokenizes into well-formed commands.
#include <cstdio>
#include <cstdlib>

#include "tests/sql/fuzz/LexerFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string problem = fuzz::LexerFuzzOne(Data, Size);
  if (!problem.empty()) {
    std::fprintf(stderr, "lexer fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
