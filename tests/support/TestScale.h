// How many rounds a randomized test runs. The test command sets PAPYRANT_TEST_SCALE
// (a share between 0 and 1) for its sanitizer passes, where the same work costs
// several times the CPU: a test that reads it runs the same kinds of cases, fewer
// random rounds of them, and says so in its comment. Unset or not a share (the
// optimised pass, a run by hand) every test runs its full rounds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

inline double TestScale() {
  static const double scale = [] {
    const char* text = std::getenv("PAPYRANT_TEST_SCALE");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && *end == '\0' && value > 0 && value <= 1 ? value : 1.0;
  }();
  return scale;
}

// Full rounds at the test scale, at least one.
inline int ScaledRounds(int Full) {
  return std::max(1, static_cast<int>(std::lround(Full * TestScale())));
}

// The points 1..Count of a matrix (a stop at the k-th write, ...) that a test visits
// at the test scale: all of them at full scale; below it about that share, evenly
// spread from the first, and always the last, where a matrix often has a case of its
// own (the last flush of a commit).
inline std::vector<std::uint64_t> ScaledPoints(std::uint64_t Count) {
  const auto stride = static_cast<std::uint64_t>(std::max(1L, std::lround(1 / TestScale())));
  std::vector<std::uint64_t> points;
  for (std::uint64_t k = 1; k <= Count; k += stride) points.push_back(k);
  if (!points.empty() && points.back() != Count) points.push_back(Count);
  return points;
}
