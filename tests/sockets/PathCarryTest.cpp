#include <gtest/gtest.h>

#include "tests/support/PathModel.h"

namespace {

using testsupport::TPathShape;
constexpr auto kWander = testsupport::TMovingDelay::TShape::Wander;
constexpr auto kSpikes = testsupport::TMovingDelay::TShape::Spikes;

// A path, and from when on what the model must deliver: every block, or blocks skipped and each
// one sent reaching the peer at most lateMs later than the path takes.
TEST(PathCarry, APathThatCarriesKeepsAllItsAudioAndASlowOneIsFreshFromTheMomentItSlows) {
  const struct {
    const char* path;
    std::vector<TPathShape> shapes;
    std::uint32_t from;
    bool whole;
    std::uint32_t lateMs;
  } rows[] = {
      {"a short fast path", {{0, 0, 1}}, 0, true, 0},
      {"a short fast path that loses a line in ten", {{0, 0, 1, false, 10}}, 0, true, 0},
      {"16 kbit/s, a standing queue", {{0, 1945, 1}}, 10000, false, 1400},
      {"20 kbit/s, a standing queue", {{0, 2400, 1}}, 10000, false, 1400},
      // What waits grows by a second in 20 s: no span of delays tells it from a longer path.
      {"a link a twentieth slower than the audio", {{0, 3500, 1}}, 10000, false, 2800},
      // The first window of the slow link is later: the path cannot tell a queue from a longer
      // delay within its swings.
      {"a fast path that turns slow", {{0, 0, 1}, {20000, 1400, 1}}, 30000, false, 1600},
      {"a long fast path", {{0, 0, 1000}}, 0, true, 0},
      {"a round trip grown to 1 s after 3 s", {{0, 0, 1}, {3000, 0, 1000}}, 0, true, 0},
      {"thinned on a slow link, then fast and long",
       {{0, 1400, 1}, {20000, 0, 600}},
       30000,
       true,
       0},
      {"a pause of 20 s", {{0, 0, 600}, {10000, 0, 600, true}, {30000, 0, 600}}, 0, true, 0},
      {"a round trip that wanders between 50 and 850 ms",
       {{.fromMs = 0, .perSec = 0, .rttMs = 50, .swingMs = 800, .moves = kWander}},
       0,
       true,
       0},
      {"a round trip of 50 ms with spikes to 1050 ms",
       {{.fromMs = 0, .perSec = 0, .rttMs = 50, .swingMs = 1000, .moves = kSpikes}},
       0,
       true,
       0},
      {"a peer that stops acknowledging",
       {{0, 0, 50}, {.fromMs = 20000, .perSec = 0, .rttMs = 50, .deaf = true}},
       25000,
       false,
       0},
      {"a reconnect after a slow link",
       {{0, 1400, 1}, {.fromMs = 20000, .perSec = 0, .rttMs = 1, .reconnect = true}},
       20000,
       true,
       0},
  };
  for (const auto& row : rows) {
    testsupport::TPathModel model(row.shapes);
    std::uint32_t late = 0, skipped = 0;
    model.Run(60000, [&](std::uint32_t ms, bool sent, std::uint32_t lateMs) {
      if (ms < row.from) return;
      skipped += !sent;
      if (sent) late = std::max(late, lateMs);
    });
    if (row.whole) {
      EXPECT_EQ(skipped, 0u) << row.path;
    } else {
      EXPECT_GT(skipped, 0u) << row.path;
      EXPECT_LE(late, row.lateMs) << row.path;
    }
  }
}

// The path's verdict at its edges, on a path whose own delay is 10 ms: each delivery is
// acknowledged at ackedAt, sampled at the tick.
struct TEdgePath {
  TPathCarry path;
  TLinkState At(std::uint32_t tick, std::uint64_t delivered, std::uint32_t ackedAt = 0) {
    TSendBacklog told;
    told.Delivered = delivered, told.MinRttUs = 10000;
    told.SinceAckMs = ackedAt != 0 ? tick - ackedAt : 0;
    path.Sample(tick, told);
    return path.Link();
  }
};

// Two lines, a at 0 and b at 300; a arrives at deliveredA, when b has waited that long: more than
// 250 ms beyond the own delay is a queue, less a path that stopped (a lost line), which has 3 s
// more. Then b arrives drainedIn after the verdict: later than the program took to write what
// waited (b's age then) is a slow link, sooner a path that held it; a path that stopped held it.
TEST(PathCarry, BehindSlowAndHeldEachTurnAtTheirEdge) {
  const struct {
    std::uint32_t deliveredA, carriesUntil, drainedIn;
    TLinkState after;
  } rows[] = {
      {561, 1810, 1511, TLinkState::Carries},
      {561, 1810, 1512, TLinkState::Slow},
      {560, 4810, 5000, TLinkState::Carries},
  };
  for (const auto& row : rows) {
    TEdgePath p;
    p.At(0, 0);
    p.path.Wrote(0, 100);
    p.path.Wrote(300, 200);
    p.At(row.deliveredA, 100, 10);
    EXPECT_EQ(p.At(row.carriesUntil, 100), TLinkState::Carries) << row.deliveredA;
    EXPECT_EQ(p.At(row.carriesUntil + 1, 100), TLinkState::Behind) << row.deliveredA;
    EXPECT_EQ(p.At(row.carriesUntil + 1 + row.drainedIn, 200), row.after) << row.drainedIn;
  }
}

// Once slow, behind when a line has waited 500 ms beyond the own delay, even when the path stopped
// with no queue showing; slow for 10 s after the last drain that showed it so. A path that held
// what waited and let it go at once tells its own delay afresh by the first line after.
TEST(PathCarry, ASlowLinkIsBehindSoonerAndAHeldPathTellsItsDelayAfresh) {
  TEdgePath p;
  p.At(0, 0);
  p.path.Wrote(0, 100);
  p.path.Wrote(300, 200);
  p.At(561, 100, 10);
  p.At(1811, 100);
  ASSERT_EQ(p.At(3423, 200), TLinkState::Slow);  // drained at 3423
  p.path.Wrote(3500, 300);
  p.At(3510, 300, 3510);
  p.path.Wrote(3600, 400);
  p.path.Wrote(3800, 500);
  p.At(4000, 400, 4000);  // 500 had waited 200 ms then: a stop
  EXPECT_EQ(p.At(4310, 400), TLinkState::Slow);
  EXPECT_EQ(p.At(4311, 400), TLinkState::Behind);
  EXPECT_EQ(p.At(4400, 500, 4390), TLinkState::Slow);  // let go at once: a hold
  p.path.Wrote(4500, 600);
  p.At(5500, 600, 5500);
  EXPECT_EQ(p.path.OwnDelayMs(), 1000u);
  EXPECT_EQ(p.At(13422, 700), TLinkState::Slow);
  EXPECT_EQ(p.At(13423, 700), TLinkState::Carries);
}

}  // namespace
