// The console report of Google Benchmark, followed by a table of the program's
// figures: what each measures, the engine's number, the peer's, and their ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/support/BenchAbout.h"

namespace papyrant::bench {

class FigureReporter : public benchmark::ConsoleReporter {
 public:
  FigureReporter(About Description, OutputOptions Options);

  bool ReportContext(const Context& Ctx) override;
  void ReportRuns(const std::vector<Run>& Reports) override;
  void Finalize() override;

 private:
  // What one run left behind: its time per iteration and its counters. With
  // repetitions the median stands for the run.
  struct Recorded {
    double time = 0;  // CPU time per iteration, in timeUnit
    std::string timeUnit;
    double seconds = 0;
    std::map<std::string, double> counters;
    bool median = false;
    std::string error;
  };

  // The number and unit a figure's value names, and the number to take a ratio of
  // (a time in seconds); false when the run or counter is missing (a peer not
  // installed, a run that failed or was filtered out).
  bool Lookup(const FigureValue& Value, const std::string& CounterUnit, double& Number,
              std::string& Unit, double& Comparable) const;

  About about;
  std::map<std::string, Recorded> runs;
};

}  // namespace papyrant::bench
