// The copy under every import and every move across file systems, beside the
// copy a program would otherwise make with the standard library.
//
// A 64 MiB source in a folder under $TMPDIR is copied to a new file in the same
// folder by the application's file operations (a part file beside the target,
// 1 MiB reads and writes with a progress report after each, flushed, its size
// checked, renamed into place without replacing, the folder flushed) and by
// std::filesystem::copy_file, once as it is and once followed by fdatasync of
// the copy, since a copy that the program then names in the catalogue must be on
// the disk. The three alternate which goes first; each figure is the median of
// three repetitions of wall-clock milliseconds. The copies are compared with the
// source.
//
// A second run measures what the user sees of a long copy: the longest gap
// between two progress reports (the progress window shows at the first report
// after half a second, and "Abbrechen" is seen at the next report), and the
// time from the report that answers "stop" until the copy has returned with its
// part file removed.
//
// Goal: the application's copy within 1.2 times copy_file followed by fdatasync;
// a progress gap and a stop well below 0.2 s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/FileOperations.h"
#include "bench/support/AppCatalogue.h"
#include "bench/support/BenchAbout.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t SourceBytes = 64 << 20;

double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// A folder under $TMPDIR with the source, removed at the end of the program.
struct Folder {
  Folder() {
    std::ofstream out(source, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::int64_t written = 0; written < SourceBytes; written += static_cast<std::int64_t>(block.size())) {
      for (std::size_t i = 0; i < block.size(); i += 64) block[i] = static_cast<char>((written >> 20) + i);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  papyrant::bench::TBenchFolder dir{"papyrant-copy-"};
  std::string path = dir.Path(), source = path + "/Quelle.bin";
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

bool SameBytes(const std::string& A, const std::string& B) {
  std::ifstream a(A, std::ios::binary), b(B, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  for (;;) {
    a.read(x.data(), static_cast<std::streamsize>(x.size()));
    b.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (a.gcount() != b.gcount() || !std::equal(x.begin(), x.begin() + a.gcount(), y.begin())) return false;
    if (a.gcount() == 0) return true;
  }
}

void Sync(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fdatasync(fd);
    ::close(fd);
  }
}

void BM_Copy(benchmark::State& state) {
  Folder& f = TheFolder();
  TFileOperations files;
  const std::string ours = f.path + "/Kopie.bin", peer = f.path + "/Peer.bin", synced = f.path + "/PeerSync.bin";
  double oursMs = 0, peerMs = 0, syncedMs = 0;
  int round = 0;
  for (auto _ : state) {
    for (const std::string& p : {ours, peer, synced}) fs::remove(p);
    const auto runOurs = [&] {
      const auto t = Clock::now();
      const TCopyResult result = files.Copy(f.source, ours, false);
      oursMs += Ms(Clock::now() - t);
      if (!result.Copied()) state.SkipWithError("the application's copy failed");
    };
    const auto runPeer = [&] {
      const auto t = Clock::now();
      fs::copy_file(f.source, peer);
      peerMs += Ms(Clock::now() - t);
    };
    const auto runSynced = [&] {
      const auto t = Clock::now();
      fs::copy_file(f.source, synced);
      Sync(synced);
      syncedMs += Ms(Clock::now() - t);
    };
    switch (round++ % 3) {
      case 0: runOurs(); runPeer(); runSynced(); break;
      case 1: runPeer(); runSynced(); runOurs(); break;
      default: runSynced(); runOurs(); runPeer(); break;
    }
  }
  if (!SameBytes(f.source, ours) || !SameBytes(f.source, peer)) state.SkipWithError("a copy differs from its source");
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = oursMs / n;
  state.counters["copy_file_ms"] = peerMs / n;
  state.counters["copy_file_sync_ms"] = syncedMs / n;
  state.counters["ours_MiB_s"] = static_cast<double>(SourceBytes >> 20) / (oursMs / n / 1000);
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(3);

void BM_Cancel(benchmark::State& state) {
  Folder& f = TheFolder();
  TFileOperations files;
  const std::string target = f.path + "/Abbruch.bin";
  double gapMs = 0, stopMs = 0;
  for (auto _ : state) {
    Clock::time_point last = Clock::now(), stopped{};
    double gap = 0;
    const TCopyResult result = files.Copy(f.source, target, false, [&](std::int64_t Copied, std::int64_t Total) {
      const Clock::time_point now = Clock::now();
      gap = std::max(gap, Ms(now - last));
      last = now;
      if (Copied < Total * 3 / 4) return true;
      stopped = now;
      return false;
    });
    const Clock::time_point returned = Clock::now();
    bool leftOver = false;
    for (const auto& entry : fs::directory_iterator(f.path))
      leftOver = leftOver || entry.path().filename().string().starts_with("Abbruch");
    if (result.Status != TCopyStatus::Cancelled || leftOver) state.SkipWithError("a cancelled copy left a file behind");
    gapMs += gap;
    stopMs += Ms(returned - stopped);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["gap_ms"] = gapMs / n;
  state.counters["stop_ms"] = stopMs / n;
}
BENCHMARK(BM_Cancel)->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(3);

}  // namespace

papyrant::bench::About papyrant::bench::AboutThisBenchmark() {
  using papyrant::bench::Figure;
  std::vector<Figure> figures;
  figures.push_back({"copy 64 MiB, against copy_file + fdatasync", {"BM_Copy", "ours_ms"},
                     {"BM_Copy", "copy_file_sync_ms"}, "ms"});
  figures.push_back({"copy 64 MiB, against copy_file alone", {"BM_Copy", "ours_ms"}, {"BM_Copy", "copy_file_ms"},
                     "ms"});
  figures.push_back({"longest gap between progress reports", {"BM_Cancel", "gap_ms"}, {}, "ms"});
  figures.push_back({"from \"stop\" to the copy's return, part file removed", {"BM_Cancel", "stop_ms"}, {}, "ms"});
  return {"the application's document copy (part file, progress, flush, size check, rename without replacing) of "
          "64 MiB in $TMPDIR against std::filesystem::copy_file with and without fdatasync in the same iterations, "
          "alternating order, medians of 3; and the progress gap and stop time of a cancelled copy; goal: within "
          "1.2 times copy_file + fdatasync",
          "copy_file", figures};
}
