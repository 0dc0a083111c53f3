/*
 * Names output files and spreads conversions over threads. Run lets its workers share one loop,
 * where an atomic counter hands out each input index once, so files may finish in any order.
 * convert and print are called from several threads at once and have to allow for that.
 */
#include "batch.h"

#include <atomic>
#include <thread>

#include "progress.h"

namespace batch {

std::string OutputName(const std::string &dir, const std::string &input, const char *extension) {
  std::string name = input == "-" ? "stdin" : input.substr(input.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  // Only the last extension goes: a.b.png becomes a.b, while .png keeps its name because its dot
  // comes first.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name + extension;
}

size_t Run(
    const options::Options &o, const std::vector<std::string> &inputs,
    const std::vector<std::string> &outputs,
    const std::function<commands::Outcome(const std::string &, const std::string &)> &convert,
    const std::function<void(const std::string &, const commands::Outcome &)> &print) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> failed{0};
  const auto work = [&] {
    for (size_t i = next++; i < inputs.size() && !progress::g_interrupted; i = next++) {
      const commands::Outcome outcome = convert(inputs[i], outputs[i]);
      if (!outcome.ok) ++failed;
      print(inputs[i], outcome);
    }
  };
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t workers = std::min<size_t>(o.jobs != 0 ? o.jobs : cores, inputs.size());
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread works too; without inputs, workers is 0 and work()
  // returns at once.
  for (size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread &t : threads) t.join();
  return failed;
}

}  // namespace batch
