// The closing line of a comparison: the geometric mean and the smallest of
// the speed ratios (ours over a peer) of the files measured before it; the
// prefix names the peer when there is more than one.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

inline void AddSpeedups(benchmark::State &state, const std::vector<double> &ratios,
                        const std::string &prefix) {
  double logSum = 0;
  for (double ratio : ratios) logSum += std::log(ratio);
  const size_t n = ratios.size();
  state.counters[prefix + "files"] = static_cast<double>(n);
  state.counters[prefix + "speedup_geomean"] =
      n > 0 ? std::exp(logSum / static_cast<double>(n)) : 0;
  state.counters[prefix + "speedup_min"] =
      n > 0 ? *std::min_element(ratios.begin(), ratios.end()) : 0;
}

inline void ReportSpeedups(benchmark::State &state, const std::vector<double> &ratios) {
  for (auto _ : state) state.SetIterationTime(1e-9);
  AddSpeedups(state, ratios, "");
}
