/*
 * Extends the library's console reporter to print a table of figures. ReportRuns passes each batch
 * on to the console output and records every run by name: its CPU time, its time in seconds and
 * its counters. Finalize runs after the console's own end. It looks up each figure's engine and
 * peer values in those records and prints them in aligned columns with their ratio. ReportContext
 * only adds lines to the error stream. The table therefore holds only the runs that reached
 * ReportRuns before Finalize.
 */
#include "bench/support/FigureReporter.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <utility>

namespace papyrant::bench {

namespace {

// Three significant digits without an exponent for the usual magnitudes.
std::string Number(double Value) {
  // Three bands by magnitude: 12.345 prints "12.3" and 3.14159 prints "3.14". Below 1, %.3g gives
  // 0.01234 as "0.0123" and 0.5 as "0.5", since %g drops trailing zeros. From 100 up the fraction
  // is dropped.
  char text[32];
  if (Value >= 100 || Value <= -100)
    std::snprintf(text, sizeof text, "%.0f", Value);
  else if (Value >= 10 || Value <= -10)
    std::snprintf(text, sizeof text, "%.1f", Value);
  else if (Value >= 1 || Value <= -1)
    std::snprintf(text, sizeof text, "%.2f", Value);
  else
    std::snprintf(text, sizeof text, "%.3g", Value);
  return text;
}

// The key that FigureValue::run is matched against, for example "BM_Digest" plus "/MD4" when the
// run has arguments. Repetitions, iterations and the other settings in the library's full name are
// not part of it.
std::string RunKey(const benchmark::BenchmarkName& Name) {
  return Name.args.empty() ? Name.function_name : Name.function_name + "/" + Name.args;
}

}  // namespace

FigureReporter::FigureReporter(About Description, OutputOptions Options)
    : ConsoleReporter(Options), about(std::move(Description)) {}

bool FigureReporter::ReportContext(const Context& Ctx) {
  // The context goes to the error stream; it is caught here to put a word after
  // the library's own warning about how it was built.
  std::ostream& err = GetErrorStream();
  // The console reporter writes its context into this string rather than straight to the error
  // stream, so the text can be searched. The original stream is restored before anything is
  // written to it.
  std::ostringstream caught;
  SetErrorStream(&caught);
  const bool go = ConsoleReporter::ReportContext(Ctx);
  SetErrorStream(&err);
  const std::string text = caught.str();
  err << text;
  if (text.find("Library was built as DEBUG") != std::string::npos)
    err << "(That is about Debian's build of the Google Benchmark library, which only takes "
           "the times; the code measured here is built optimised.)\n";
#ifndef __OPTIMIZE__
  // __OPTIMIZE__ is defined only in optimised builds, so this line appears in builds without
  // optimisation.
  err << "***WARNING*** This program was built without optimisation: its figures say "
         "little about the engine.\n";
#endif
  return go;
}

void FigureReporter::ReportRuns(const std::vector<Run>& Reports) {
  ConsoleReporter::ReportRuns(Reports);
  for (const Run& run : Reports) {
    // The mean, stddev and other aggregates are skipped. With repetitions, every plain run has the
    // same key, so each overwrites the one before until the median arrives. The check below then
    // keeps the median from being replaced.
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type == Run::RT_Aggregate && !median) continue;
    Recorded& r = runs[RunKey(run.run_name)];
    if (r.median && !median) continue;
    // Starting from an empty record stops the counters or error of an earlier run with the same
    // key from staying.
    r = Recorded{};
    r.median = median;
    if (run.error_occurred) {
      r.error = run.error_message;
      continue;
    }
    // CPU time per iteration in the run's own unit. Dividing by the unit's multiplier gives
    // seconds, for example 2500 ns / 1e9 = 2.5e-6 s.
    r.time = run.GetAdjustedCPUTime();
    r.timeUnit = benchmark::GetTimeUnitString(run.time_unit);
    r.seconds = r.time / benchmark::GetTimeUnitMultiplier(run.time_unit);
    for (const auto& [name, counter] : run.counters) r.counters[name] = counter.value;
  }
}

bool FigureReporter::Lookup(const FigureValue& Value, const std::string& CounterUnit,
                            double& Number, std::string& Unit, double& Comparable) const {
  // The outputs are left as they were on every false answer. A time answers the run's unit and its
  // seconds. A counter answers its value twice, with the figure's unit.
  if (Value.run.empty()) return false;
  const auto run = runs.find(Value.run);
  if (run == runs.end() || !run->second.error.empty()) return false;
  if (Value.counter.empty()) {
    Number = run->second.time;
    Unit = run->second.timeUnit;
    Comparable = run->second.seconds;
    return true;
  }
  const auto counter = run->second.counters.find(Value.counter);
  if (counter == run->second.counters.end()) return false;
  Number = counter->second;
  Unit = CounterUnit;
  Comparable = counter->second;
  return true;
}

void FigureReporter::Finalize() {
  ConsoleReporter::Finalize();
  struct Line {
    std::string what, engine, peer, ratio;
  };
  std::vector<Line> lines;
  lines.push_back(
      {"What it measures", "Engine", about.peer.empty() ? "Peer" : about.peer, "Ratio"});
  for (const Figure& figure : about.figures) {
    double engine = 0, peer = 0, engineSame = 0, peerSame = 0;
    std::string engineUnit, peerUnit;
    const bool haveEngine = Lookup(figure.engine, figure.unit, engine, engineUnit, engineSame);
    const bool havePeer = Lookup(figure.peer, figure.unit, peer, peerUnit, peerSame);
    // Times of runs compare in seconds whatever unit each run reports in.
    const bool comparable = figure.engine.counter.empty() == figure.peer.counter.empty() &&
                            (figure.engine.counter.empty() || engineUnit == peerUnit);
    Line line{figure.what, "-", "-", "-"};
    if (haveEngine) line.engine = Number(engine) + " " + engineUnit;
    if (havePeer) line.peer = Number(peer) + " " + peerUnit;
    // With a zero peer there is no ratio. Example: an engine time of 2 us against a peer time of
    // 4000 ns gives 2e-6 / 4e-6, printed "0.5".
    if (haveEngine && havePeer && comparable && peerSame != 0)
      line.ratio = Number(engineSame / peerSame);
    // A figure with neither value, for example one whose runs were filtered out, gets no line at
    // all.
    if (!haveEngine && !havePeer) continue;
    lines.push_back(std::move(line));
  }
  // Only the heading is left, so no table is printed.
  if (lines.size() == 1) return;

  std::size_t w[3] = {0, 0, 0};
  for (const Line& l : lines) {
    w[0] = std::max(w[0], l.what.size());
    w[1] = std::max(w[1], l.engine.size());
    w[2] = std::max(w[2], l.peer.size());
  }
  std::ostream& out = GetOutputStream();
  // Times taken from a run are its CPU time, which a busy machine disturbs less than
  // the wall clock; counters are what the program measured itself.
  out << "\nFigures";
  if (!about.peer.empty())
    out << " (ratio = engine / " << about.peer << "; below 1 the engine is faster)";
  out << ":\n";
  for (const Line& l : lines) {
    // The first column is left-aligned, with two spaces after the widest entry. The engine and
    // peer columns are right-aligned, and the ratio comes last without padding.
    out << "  " << l.what << std::string(w[0] - l.what.size() + 2, ' ')
        << std::string(w[1] - l.engine.size(), ' ') << l.engine << "  "
        << std::string(w[2] - l.peer.size(), ' ') << l.peer << "  " << l.ratio << "\n";
  }
  out.flush();
}

}  // namespace papyrant::bench
