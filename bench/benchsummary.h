// The closing line of a comparison: the geometric mean and the smallest of
// the speed ratios (ours over giflib) of the files measured before it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

inline void ReportSpeedups(benchmark::State &state, const std::vector<double> &ratios) {
  for (auto _ : state) state.SetIterationTime(1e-9);
  double logSum = 0;
  for (double ratio : ratios) logSum += std::log(ratio);
  const size_t n = ratios.size();
  state.counters["files"] = static_cast<double>(n);
  state.counters["speedup_geomean"] = n > 0 ? std::exp(logSum / static_cast<double>(n)) : 0;
  state.counters["speedup_min"] = n > 0 ? *std::min_element(ratios.begin(), ratios.end()) : 0;
}
