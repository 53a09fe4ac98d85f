#pragma once

// Plays the plans that PathPlan.h draws from seeds 1 to count through the path model, on every
// core, BBR on odd seeds and cubic on even ones, and keeps what a judge finds wrong with each run
// by seed; Listing prints them with their plans, so that a failing seed can be played again.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PathModel.h"

namespace testsupport {

// What is wrong with a run; empty when nothing is.
using TPathJudge = std::function<std::string(const TPathPlan&, const TPathModel&)>;

inline std::string PlayPath(const TPathPlan& plan, std::uint32_t seed, const TPathJudge& judge) {
  TPathModel model(plan, seed % 2 ? TPathModel::TCongestion::Bbr : TPathModel::TCongestion::Cubic);
  model.Run();
  return judge(plan, model);
}

inline std::map<std::uint32_t, std::string> PlaySeeds(TPathPlan::TKind kind, double seconds,
                                                      std::uint32_t count,
                                                      const TPathJudge& judge) {
  std::atomic<std::uint32_t> next{1};
  std::mutex mutex;
  std::map<std::uint32_t, std::string> faults;
  auto work = [&] {
    for (std::uint32_t seed; (seed = next++) <= count;) {
      const std::string fault = PlayPath(TPathPlan::Draw(seed, seconds, kind), seed, judge);
      if (fault.empty()) continue;
      const std::lock_guard<std::mutex> lock(mutex);
      faults[seed] = fault;
    }
  };
  std::vector<std::thread> threads(std::max(1u, std::thread::hardware_concurrency()));
  for (std::thread& t : threads) t = std::thread(work);
  for (std::thread& t : threads) t.join();
  return faults;
}

inline std::string Listing(TPathPlan::TKind kind, double seconds,
                           const std::map<std::uint32_t, std::string>& faults) {
  std::string text;
  for (const auto& [seed, fault] : faults)
    text += "seed " + std::to_string(seed) + (seed % 2 ? " (bbr):" : " (cubic):") + fault + "\n" +
            TPathPlan::Draw(seed, seconds, kind).Describe();
  return text;
}

}  // namespace testsupport
