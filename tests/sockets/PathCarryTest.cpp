#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/PathSeeds.h"

namespace {

using testsupport::TPathModel;
using testsupport::TPathPlan;
using testsupport::TPathSpan;
using TRtt = TPathSpan::TRtt;
using TKind = TPathPlan::TKind;
using testsupport::Listing;
using testsupport::PlaySeeds;

constexpr double kRunS = 120;
// After a link that did not carry, the audio is whole again within this.
constexpr double kWholeWithinS = 5;
constexpr double kFirstS = 20;
// However slow the link, at least this share of the audio goes out in any 20 s of it.
constexpr double kLeastSent = 0.05;

// Whether the audio at s is judged whole: the path carries, not in the seconds after a step up
// that the system's window may need, and not in the first kWholeWithinS after a link that did not.
bool Judged(const TPathPlan& plan, double s) {
  const double since = plan.CarriesSince(s);
  return plan.Carries(s) && !plan.Exempt(s) && (since < 0 || s - since >= kWholeWithinS);
}

// What end skipped of the blocks judged, and whether it logged the link slower than the audio
// while the path carried: a path that carries keeps its audio, and nothing is said of it.
std::string Whole(const TPathPlan& plan, const TPathModel& model, int end) {
  double counted = 0, skipped = 0;
  int logged = 0;
  for (const TPathModel::TBlock& b : model.Record(end).blocks) {
    const double s = b.ms / 1000;
    if (!plan.Carries(s)) continue;
    logged +=
        b.change == TAudioThinning::TChange::Thinned && s - plan.CarriesSince(s) >= kWholeWithinS;
    if (!Judged(plan, s)) continue;
    ++counted;
    skipped += !b.sent;
  }
  std::string fault;
  if (skipped > 0.01 * counted)
    fault += " skipped " + std::to_string(int(skipped)) + " of " + std::to_string(int(counted));
  if (logged > 0) fault += " logged slow " + std::to_string(logged) + " times";
  return fault.empty() ? "" : (end == 0 ? " server" : " client") + fault + ";";
}

// A slow stretch of one direction, as the peer saw it: the latest audio and status line in its
// first kFirstS and after, and the least share of blocks sent in any 20 s of it.
struct TSlowStretch {
  double from = 0, to = 0;
  double firstAudio = 0, laterAudio = -1, firstStatus = 0, laterStatus = -1;
  double leastSent = 1;
};

std::vector<TSlowStretch> SlowStretches(const TPathPlan& plan, const TPathModel& model, int end) {
  std::map<double, TSlowStretch> stretches;
  const double last = plan.Seconds() * 1000 - 15000;  // what was written later may still come
  for (const TPathModel::TLine& l : model.Record(end).lines) {
    const double s = l.wrote / 1000, since = plan.SlowSince(end, s);
    if (since > s || l.wrote > last) continue;
    TSlowStretch& stretch = stretches[since];
    stretch.from = since, stretch.to = s;
    const double late = l.arrived < 0 ? 1e9 : l.arrived - l.wrote;
    const bool first = s - since < kFirstS;
    double& worst = l.audio ? (first ? stretch.firstAudio : stretch.laterAudio)
                            : (first ? stretch.firstStatus : stretch.laterStatus);
    worst = std::max(worst, late);
  }
  std::vector<TSlowStretch> list;
  for (auto& [since, stretch] : stretches) {
    for (double at = stretch.from; at + 20 <= stretch.to; at += 5) {
      double blocks = 0, sent = 0;
      for (const TPathModel::TBlock& b : model.Record(end).blocks)
        if (b.ms >= at * 1000 && b.ms < (at + 20) * 1000) ++blocks, sent += b.sent;
      if (blocks > 0) stretch.leastSent = std::min(stretch.leastSent, sent / blocks);
    }
    list.push_back(stretch);
  }
  return list;
}

std::string BothWhole(const TPathPlan& plan, const TPathModel& model) {
  return Whole(plan, model, 0) + Whole(plan, model, 1);
}

// Whatever its round trip does within the bound (long from the start, stepping up or down,
// flipping, wandering, spiking; lossy while short), with a rate at least the audio's twice over,
// a path keeps all but 1 % of its audio and is never said to be slow.
TEST(PathCarry, EveryGeneratedPathThatCarriesKeepsItsAudio) {
  const auto faults = PlaySeeds(TKind::Carrying, kRunS, 3000, BothWhole);
  EXPECT_TRUE(faults.empty()) << Listing(TKind::Carrying, kRunS, faults);
}

// Links at 12 to 20 kbit/s, one direction or both, the queue at the sender or in a router, some
// coming and going, each after a fast path. However slow the link, some of its audio goes out
// in any 20 s. Once the link is fast again the audio is whole within 5 s and nothing is said of
// a slow link, but for the rare run whose link held what it took well beyond its end.
TEST(PathCarry, EveryGeneratedSlowLinkIsThinnedAndWholeAgainOnceFast) {
  const std::uint32_t runs = 1000;
  std::mutex mutex;
  std::vector<TSlowStretch> stretches;
  std::map<std::uint32_t, std::string> starved;
  const auto faults =
      PlaySeeds(TKind::Slowing, kRunS, runs, [&](const TPathPlan& plan, const TPathModel& model) {
        std::string fault;
        for (int end = 0; end < 2; ++end)
          for (const TSlowStretch& s : SlowStretches(plan, model, end)) {
            if (s.leastSent < kLeastSent)
              fault += " sent " + std::to_string(int(100 * s.leastSent)) + " % of 20 s from " +
                       std::to_string(int(s.from)) + " s;";
            const std::lock_guard<std::mutex> lock(mutex);
            stretches.push_back(s);
          }
        return fault.empty() ? BothWhole(plan, model) : "starved:" + fault;
      });
  for (const auto& [seed, fault] : faults)
    if (fault.rfind("starved:", 0) == 0) starved[seed] = fault;
  EXPECT_TRUE(starved.empty()) << Listing(TKind::Slowing, kRunS, starved);
  EXPECT_LE(faults.size(), runs / 200) << Listing(TKind::Slowing, kRunS, faults);

  // How fresh what goes out is: a queue and a longer path look alike until what waits has grown
  // beyond the path's swings, so the first windows of a slow link lag most.
  auto share = [&](auto fresh) {
    double n = 0, met = 0;
    for (const TSlowStretch& s : stretches) fresh(s, n, met);
    return met / n;
  };
  const double first = share([](const TSlowStretch& s, double& n, double& met) {
    ++n, met += s.firstAudio <= 3000 && s.firstStatus <= 4500;
  });
  const double later = share([](const TSlowStretch& s, double& n, double& met) {
    if (s.laterAudio >= 0) ++n, met += s.laterAudio <= 2000 && s.laterStatus <= 3500;
  });
  std::printf("slow stretches %zu: fresh in their first %.0f s %.0f %%, later %.0f %%\n",
              stretches.size(), kFirstS, 100 * first, 100 * later);
  EXPECT_GE(first, 0.3);
  EXPECT_GE(later, 0.6);
}

// The paths of past reports, played as they were measured.
TEST(PathCarry, KnownPathsKeepTheirAudio) {
  using S = TPathSpan;
  TPathSpan flapping = S::Fixed(50);
  flapping.kbit[0] = flapping.kbit[1] = 12, flapping.router = true, flapping.flapS = 10;
  TPathSpan quiet = S::Fixed(600, 0, 10);
  quiet.quiet = true;
  const struct {
    const char* path;
    std::vector<TPathSpan> spans;
  } rows[] = {
      {"a short fast path", {S::Fixed(50)}},
      {"a long fast path", {S::Fixed(2000)}},
      {"a round trip grown by 2 s a few seconds in", {S::Moving(TRtt::Step, 50, 2050, 5)}},
      {"a round trip shortened by 2 s", {S::Moving(TRtt::Step, 2050, 50, 30)}},
      {"a round trip that flips between 50 ms and 1 s", {S::Moving(TRtt::Flip, 50, 1000)}},
      {"a round trip that wanders between 50 and 850 ms", {S::Moving(TRtt::Wander, 50, 850)}},
      {"a round trip of 50 ms with spikes to 1050 ms", {S::Moving(TRtt::Spikes, 50, 1050)}},
      {"3 % lost each way on a round trip of 1 s", {S::Fixed(1000, 0.03)}},
      {"a pause of 20 s", {S::Fixed(600), quiet, S::Fixed(600, 0, 30)}},
      {"a link cut for 8 s", {S::Fixed(50), S::Fixed(50, 1, 40), S::Fixed(50, 0, 48)}},
      {"12 kbit/s and unlimited by turns, 10 s each", {flapping}},
  };
  for (std::uint32_t seed = 1; seed <= 4; ++seed)
    for (const auto& row : rows)
      EXPECT_EQ(testsupport::PlayPath(TPathPlan(row.spans, kRunS, seed), seed, BothWhole), "")
          << row.path << ", seed " << seed;
}

}  // namespace
