#pragma once

// A path between the two ends over the seconds of a run, as the path model of the tests
// (PathModel.h) and the link bench's router (tests/support/pathdelay) play it: its round trip,
// the share of packets lost each way, and each direction's rate with the place of its queue.
// A run is a list of spans; Draw makes one from a seed, composing every kind of path there is:
// a round trip fixed, stepping up or down at a random moment and staying, flipping between two
// values, wandering or spiking (MovingDelay.h); random loss; links slower than the audio, one
// direction or both, with the queue at the sender or in a router, that come and go.
//
// The plan also says, moment by moment, what the audio must get. A path carries when each way
// is at least kCarryKbit kbit/s (or not limited) and its round trip under kMaxRttMs, with loss
// only while the round trip is under kLossRttMs (Draw keeps to these). A direction is slow when
// its rate is at most kSlowKbit. The first kExemptS seconds after a step up of more than
// kStepUpMs (the round trip above the least of the kStepSpanS before) are exempt: the system's
// own window may need them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/MovingDelay.h"

namespace testsupport {

struct TPathSpan {
  enum class TRtt { Fixed, Step, Flip, Wander, Spikes };
  double from = 0;  // seconds
  TRtt rtt = TRtt::Fixed;
  double low = 1, high = 1;  // ms: Fixed low; Step low then high from `at` s into the span
  double at = 0;
  double loss = 0;          // share of the packets lost each way; 1: cut
  double kbit[2] = {0, 0};  // server to client, client to server; 0: not limited
  bool router = false;      // a limited link's queue: in a router, or at the sender
  double flapS = 0;         // > 0: the limits hold every other flapS seconds
  bool quiet = false;       // the programs write nothing

  // A round trip of ms, with loss each way, from `from` s on.
  static TPathSpan Fixed(double ms, double loss = 0, double from = 0) {
    TPathSpan span;
    span.from = from, span.low = span.high = ms, span.loss = loss;
    return span;
  }
  // A round trip that moves between low and high (a step: at `at` s into the span).
  static TPathSpan Moving(TRtt rtt, double low, double high, double at = 0) {
    TPathSpan span;
    span.rtt = rtt, span.low = low, span.high = high, span.at = at;
    return span;
  }
};

class TPathPlan {
 public:
  static constexpr double kCarryKbit = 48, kSlowKbit = 20, kMaxRttMs = 2500, kLossRttMs = 1100;
  static constexpr double kStepUpMs = 1000, kStepSpanS = 10, kExemptS = 20;
  static constexpr double kRouterQueueS = 2, kSenderQueueS = 0.5;
  // A limited link's token bucket lets this many bytes through at once, as the bench's tbf.
  static constexpr double kBurstBytes = 1600;
  static constexpr double kStepS = 0.01;  // the plan's grain

  TPathPlan(std::vector<TPathSpan> spans, double seconds, std::uint32_t seed = 1)
      : spans_(std::move(spans)), seconds_(seconds) {
    Lay(seed);
    Judge();
  }

  // What Draw composes: every kind of path (Any); only paths that carry (Carrying); or links
  // slower than the audio, each after a plain fast path of a short round trip (Slowing).
  enum class TKind { Any, Carrying, Slowing };
  // A run of seconds from a seed.
  static TPathPlan Draw(std::uint32_t seed, double seconds, TKind kind = TKind::Any);

  double Seconds() const { return seconds_; }
  double RttMs(double s) const {
    const double x = std::clamp(s / kStepS, 0.0, static_cast<double>(at_.size() - 1));
    const auto i = static_cast<std::size_t>(x);
    const double next = at_[std::min(i + 1, at_.size() - 1)].rtt;
    return at_[i].rtt + (next - at_[i].rtt) * (x - i);
  }
  double Loss(double s) const { return At(s).loss; }
  double Kbit(int dir, double s) const { return At(s).kbit[dir]; }
  bool Router(double s) const { return At(s).router; }
  // How much a limited link's queue holds at s, in seconds of its rate.
  double QueueS(double s) const { return Router(s) ? kRouterQueueS : kSenderQueueS; }
  bool Quiet(double s) const { return At(s).quiet; }
  bool Carries(double s) const { return At(s).carries; }
  // Since when the path carries without a break, -1e9 from the start; s + 1 when it does not.
  double CarriesSince(double s) const { return At(s).carriesSince; }
  // Since when direction dir is slow without a break; s + 1 when it is not.
  double SlowSince(int dir, double s) const { return At(s).slowSince[dir]; }
  bool Exempt(double s) const { return At(s).exempt; }
  std::string Describe() const;

 private:
  struct TAt {
    float rtt = 1, loss = 0, kbit[2] = {0, 0};
    bool router = false, quiet = false, carries = true, exempt = false;
    double carriesSince = -1e9, slowSince[2] = {0, 0};
  };
  const TAt& At(double s) const {
    return at_[std::min(static_cast<std::size_t>(std::max(s, 0.0) / kStepS), at_.size() - 1)];
  }
  void Lay(std::uint32_t seed);
  void Judge();

  std::vector<TPathSpan> spans_;
  double seconds_;
  std::vector<TAt> at_;
};

inline void TPathPlan::Lay(std::uint32_t seed) {
  at_.resize(static_cast<std::size_t>(seconds_ / kStepS) + 1);
  std::mt19937 random(seed);
  for (std::size_t k = 0; k < spans_.size(); ++k) {
    const TPathSpan& span = spans_[k];
    const double end = k + 1 < spans_.size() ? spans_[k + 1].from : seconds_ + kStepS;
    std::optional<TMovingDelay> moving;
    if (span.rtt == TPathSpan::TRtt::Wander || span.rtt == TPathSpan::TRtt::Spikes)
      moving.emplace(span.rtt == TPathSpan::TRtt::Wander ? TMovingDelay::TShape::Wander
                                                         : TMovingDelay::TShape::Spikes,
                     span.low, span.high, random());
    std::uniform_real_distribution<double> hold(1, 8);
    double flipAt = span.from + hold(random);
    bool high = false, limited = true;
    double flapAt = span.from + span.flapS;
    for (auto i = static_cast<std::size_t>(span.from / kStepS); i < at_.size() && i * kStepS < end;
         ++i) {
      const double s = i * kStepS;
      TAt& a = at_[i];
      if (span.rtt == TPathSpan::TRtt::Flip && s >= flipAt) high = !high, flipAt += hold(random);
      if (span.flapS > 0 && s >= flapAt) limited = !limited, flapAt += span.flapS;
      switch (span.rtt) {
        case TPathSpan::TRtt::Fixed:
          a.rtt = span.low;
          break;
        case TPathSpan::TRtt::Step:
          a.rtt = s - span.from < span.at ? span.low : span.high;
          break;
        case TPathSpan::TRtt::Flip:
          a.rtt = high ? span.high : span.low;
          break;
        default:
          a.rtt = static_cast<float>(moving->At(std::max(s - span.from, 0.0)));
      }
      a.loss = span.loss;
      for (int d = 0; d < 2; ++d) a.kbit[d] = limited ? span.kbit[d] : 0;
      a.router = span.router;
      a.quiet = span.quiet;
    }
  }
}

inline void TPathPlan::Judge() {
  // The least round trip of the last kStepSpanS, over a window that slides.
  std::deque<std::size_t> least;
  const auto span = static_cast<std::size_t>(kStepSpanS / kStepS);
  const auto exempt = static_cast<std::size_t>(kExemptS / kStepS);
  std::size_t lastStepUp = 0;
  bool steppedUp = false;
  for (std::size_t i = 0; i < at_.size(); ++i) {
    TAt& a = at_[i];
    const double s = i * kStepS;
    while (!least.empty() && at_[least.back()].rtt >= a.rtt) least.pop_back();
    least.push_back(i);
    if (least.front() + span < i) least.pop_front();
    if (a.rtt - at_[least.front()].rtt > kStepUpMs) steppedUp = true, lastStepUp = i;
    a.exempt = steppedUp && i - lastStepUp <= exempt;
    auto carrying = [](float kbit) { return kbit == 0 || kbit >= kCarryKbit; };
    a.carries = carrying(a.kbit[0]) && carrying(a.kbit[1]) && a.rtt < kMaxRttMs &&
                (a.loss == 0 || a.rtt < kLossRttMs) && a.loss < 1;
    const TAt* before = i > 0 ? &at_[i - 1] : nullptr;
    a.carriesSince = !a.carries                  ? s + 1
                     : before && before->carries ? before->carriesSince
                     : before                    ? s
                                                 : -1e9;
    for (int d = 0; d < 2; ++d) {
      const bool slow = a.kbit[d] > 0 && a.kbit[d] <= kSlowKbit;
      a.slowSince[d] = !slow                                 ? s + 1
                       : before && before->slowSince[d] <= s ? before->slowSince[d]
                                                             : s;
    }
  }
}

inline TPathPlan TPathPlan::Draw(std::uint32_t seed, double seconds, TKind kind) {
  std::mt19937 random(seed);
  auto uniform = [&](double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(random);
  };
  auto chance = [&](double p) { return uniform(0, 1) < p; };
  std::vector<TPathSpan> spans;
  bool slowNext = false;
  for (double from = 0; from < seconds; from += uniform(8, 40)) {
    TPathSpan span;
    span.from = from;
    bool slow = false, flapping = false;
    if (kind == TKind::Any) {
      const double pick = uniform(0, 1);
      slow = pick >= 0.5, flapping = pick >= 0.85;
    } else if (kind == TKind::Slowing) {
      slow = slowNext, slowNext = !slowNext;
    }
    span.router = chance(0.5);
    // The fast spans between the slow ones are plain: nothing limits them, and nothing is lost.
    const bool plain = kind == TKind::Slowing && !slow;
    if (plain) {
      span.router = false;
    } else if (!slow) {
      for (double& k : span.kbit) k = chance(0.6) ? 0 : uniform(kCarryKbit, 400);
    } else {
      const double which = uniform(0, 1);  // receive, transmit, or both
      if (which < 0.7) span.kbit[0] = uniform(12, kSlowKbit);
      if (which >= 0.4) span.kbit[1] = uniform(12, kSlowKbit);
      if (kind == TKind::Any ? flapping : chance(0.3)) span.flapS = uniform(2, 12);
    }
    const double shape = uniform(0, 5);
    const bool short_ = slow || plain;
    span.rtt = short_ ? (shape < 2.5 ? TPathSpan::TRtt::Fixed : TPathSpan::TRtt::Wander)
                      : static_cast<TPathSpan::TRtt>(static_cast<int>(shape));
    const double top = short_ ? 200 : 2450;
    span.low = uniform(1, short_ ? 100 : top);
    span.high = uniform(1, top);
    if (span.rtt == TPathSpan::TRtt::Wander || span.rtt == TPathSpan::TRtt::Spikes)
      span.low = std::min(span.low, span.high), span.high = std::max(span.high, span.low + 50);
    span.at = uniform(0, 30);
    const double most =
        span.rtt == TPathSpan::TRtt::Fixed ? span.low : std::max(span.low, span.high);
    if ((kind == TKind::Any || !short_) && most < kLossRttMs && chance(0.4))
      span.loss = uniform(0.002, 0.03);
    spans.push_back(span);
  }
  return TPathPlan(std::move(spans), seconds, seed);
}

inline std::string TPathPlan::Describe() const {
  static const char* const kRtt[] = {"fixed", "step", "flip", "wander", "spikes"};
  std::string text;
  char line[200];
  for (const TPathSpan& s : spans_) {
    std::snprintf(line, sizeof line,
                  "  from %5.1f s: rtt %s %.0f/%.0f ms (at %.1f s), loss %.1f %%, %.0f/%.0f kbit/s "
                  "(%s)%s%s\n",
                  s.from, kRtt[static_cast<int>(s.rtt)], s.low, s.high, s.at, s.loss * 100,
                  s.kbit[0], s.kbit[1], s.router ? "router" : "sender",
                  s.flapS > 0 ? ", flapping" : "", s.quiet ? ", quiet" : "");
    text += line;
  }
  return text;
}

}  // namespace testsupport
