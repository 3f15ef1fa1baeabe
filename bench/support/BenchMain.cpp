// The main of every benchmark program: --help says what the program compares and
// which figures it gives; a run prints Google Benchmark's report and then the
// table of figures.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "bench/support/BenchAbout.h"
#include "bench/support/FigureReporter.h"

namespace {

void PrintAbout(const char* Program, const papyrant::bench::About& About) {
  const char* slash = std::strrchr(Program, '/');
  std::cout << (slash ? slash + 1 : Program) << ": " << About.compares << "\n\nFigures";
  if (!About.peer.empty())
    std::cout << " (engine against " << About.peer << ", ratio = engine / " << About.peer
              << "; below 1 the engine is faster)";
  std::cout << ":\n";
  for (const auto& figure : About.figures) std::cout << "  " << figure.what << "\n";
  std::cout << "\nWithout options every benchmark runs, and the table of these figures follows "
               "the report (a time taken from a run is its CPU time).\nThe options of the Google "
               "Benchmark library:\n";
}

bool Asks(int Argc, char** Argv, const char* Option) {
  for (int i = 1; i < Argc; ++i)
    if (std::strncmp(Argv[i], Option, std::strlen(Option)) == 0) return true;
  return false;
}

}  // namespace

// A program that does not describe itself still runs; its --help says what is missing.
__attribute__((weak)) papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  return {"(no description: the program defines no AboutThisBenchmark(), see "
          "bench/support/BenchAbout.h)",
          "",
          {}};
}

int main(int argc, char** argv) {
  const papyrant::bench::About about = papyrant::bench::AboutThisBenchmark();
  if (Asks(argc, argv, "--help")) PrintAbout(argv[0], about);
  benchmark::Initialize(&argc, argv);  // prints the library's options and ends on --help
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // Another output format asked for (JSON, CSV) is the library's alone.
  if (Asks(argc, argv, "--benchmark_format=") && !Asks(argc, argv, "--benchmark_format=console")) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    const char* term = std::getenv("TERM");
    const bool color = isatty(STDOUT_FILENO) && term != nullptr && std::strcmp(term, "dumb") != 0;
    papyrant::bench::FigureReporter reporter(about,
                                             color ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  benchmark::Shutdown();
  return 0;
}
