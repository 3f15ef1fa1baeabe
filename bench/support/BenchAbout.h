// What one benchmark program compares, for its --help and the table of figures it
// prints after the runs. Every program defines AboutThisBenchmark(); the shared
// main (BenchMain.cpp) runs the registered benchmarks and prints the table.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace papyrant::bench {

// Where a figure's number comes from: one benchmark run, by its function name and
// arguments as Google Benchmark names them ("BM_Digest/MD4", "BM_MallocFree/64";
// settings such as "/iterations:3" are left out), and either its time per
// iteration or one of its counters.
struct FigureValue {
  FigureValue(std::string Run = {}, std::string Counter = {})
      : run(std::move(Run)), counter(std::move(Counter)) {}

  std::string run;      // empty: there is no such value (no peer for this figure)
  std::string counter;  // empty: the run's CPU time per iteration, in its time unit
};

// One line of the table: the engine's number, the peer's, and engine / peer.
struct Figure {
  Figure(std::string What, FigureValue Engine, FigureValue Peer = {}, std::string Unit = {})
      : what(std::move(What)),
        engine(std::move(Engine)),
        peer(std::move(Peer)),
        unit(std::move(Unit)) {}

  std::string what;
  FigureValue engine;
  FigureValue peer;
  std::string unit;  // the unit of counter values ("ns", "ms", "us per step")
};

struct About {
  std::string compares;  // what the program measures and against what, for --help
  std::string peer;      // the peer's name as the table's column heading
  std::vector<Figure> figures;
};

// Defined once by every benchmark program (a program without it runs undescribed).
About AboutThisBenchmark();

}  // namespace papyrant::bench
