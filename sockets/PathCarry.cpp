#include "sockets/PathCarry.h"

#include <algorithm>

#include "platform/Tick.h"

void TPathCarry::Wrote(std::uint32_t now, std::uint64_t written) {
  if (written <= written_) return;
  if (marks_.empty() || Between(marks_.back().tick, now) >= kStepMs || afresh_)
    marks_.push_back({now, written, afresh_, heldMs_, std::nullopt, std::nullopt,
                      written_ - std::min(delivered_, written_)});
  awaiting_ = awaiting_ || afresh_;
  afresh_ = false;
  marks_.back().bytes = written_ = written;
  // A link down for minutes: the oldest writes go untimed.
  for (; marks_.size() > kMaxMarks; marks_.pop_front())
    if (marks_.front().first) awaiting_ = false;
}

void TPathCarry::Sample(std::uint32_t now, const TSendBacklog& system) {
  if (!own_ && system.MinRttUs) base_ = own_ = ownPath_ = *system.MinRttUs / 1000;
  // What was delivered since the last sample was acknowledged by the latest acknowledgement at the
  // latest, and not before the last sample: a delay is known to within the samples' pace.
  std::uint32_t acked = sampled_.value_or(now);
  if (system.SinceAckMs && platform::TicksBetween(acked, now - *system.SinceAckMs) > 0)
    acked = now - *system.SinceAckMs;
  if (holds_ && sampled_) heldMs_ += Between(*sampled_, now);
  holds_ = system.SystemHolds.value_or(false);
  if (system.NotSent) Sent(now, system.Delivered + system.InFlight - *system.NotSent);
  if (system.Delivered > delivered_) {
    for (; !marks_.empty() && marks_.front().bytes <= system.Delivered; marks_.pop_front()) {
      const TMark& m = marks_.front();
      Timed(now, Between(m.tick, acked), Between(m.sentAt.value_or(m.tick), acked), m.first,
            m.ahead <= kProbeAheadBytes);
    }
    if (behind_ && !firstAt_) firstAt_ = acked, firstBytes_ = system.Delivered;
    delivered_ = system.Delivered;
  }
  lossHeld_ = system.Sacked.value_or(0) > 0;
  Learn(now);
  sampled_ = now;
  Judge(now, acked);
}

std::uint32_t TPathCarry::Between(std::uint32_t from, std::uint32_t to) {
  return static_cast<std::uint32_t>(std::max(platform::TicksBetween(from, to), 0));
}

void TPathCarry::Sent(std::uint32_t now, std::uint64_t sent) {
  for (TMark& m : marks_) {
    if (m.bytes > sent) break;
    if (!m.sentAt) m.sentAt = now, m.heldAtSent = heldMs_;
  }
}

void TPathCarry::Timed(std::uint32_t now, std::uint32_t ms, std::uint32_t pathMs, bool first,
                       bool clean) {
  if (first) {
    awaiting_ = false;
    Afresh(now, ms, pathMs, clean);
  }
  if (!base_ || ms < *base_) base_ = ms;
  delays_.push_back({now, ms, pathMs});
  lastPath_ = pathMs;
}

void TPathCarry::Afresh(std::uint32_t now, std::uint32_t ms, std::uint32_t pathMs, bool clean) {
  // The first write after a drain, with little ahead of it (clean), tells what the path takes
  // now. When, once sent, it took kRiseMs longer than the own delay, the path grew longer, and the
  // system's window needs a while to follow it: for kGrownMs drains that fall behind tell nothing
  // of a slow link.
  if (!slow_ && clean && own_ && pathMs > *own_ + kRiseMs) {
    grownAt_ = now;
    return;
  }
  if (drainLagMs_) {
    // The drains one after another fell behind, more than a path that carries can and for longer
    // than its swings: slow.
    if (!slowFrom_) slowFrom_ = behindAt_;
    lagMs_ += *drainLagMs_;
    lastSlow_ = now;
    if (lagMs_ >= kSlowLagMs && Between(*slowFrom_, now) >= kSlowSpanMs &&
        (!grownAt_ || Between(*grownAt_, now) >= kGrownMs))
      slow_ = true;
    return;
  }
  // While slow the audio is thinned, and a drain of what it wrote tells nothing of the path.
  if (slow_) {
    lastSlow_ = now;
    return;
  }
  // The path held what waited and let it go at once. A write after it may still wait behind the
  // rest of what waited: only a shorter delay tells the path's own afresh.
  if (clean && ms < *own_) Restart(ms);
}

void TPathCarry::Restart(std::uint32_t ms) {
  delays_.clear();
  base_ = ms;
  lagMs_ = 0;
  slowFrom_.reset();
}

void TPathCarry::Learn(std::uint32_t now) {
  while (!delays_.empty() && Between(delays_.front().tick, now) > kOwnSpanMs) delays_.pop_front();
  if (delays_.empty()) return;
  ownPath_ = std::min(std::ranges::min(delays_, {}, &TDelay::ms).ms, *base_ + kRiseMs);
  // A slow link's delays are its queue's: its own delay is what it took before it queued, or
  // what the path alone took lately.
  own_ = slow_ ? std::max(*base_, std::ranges::min(delays_, {}, &TDelay::pathMs).pathMs) : ownPath_;
}

void TPathCarry::Judge(std::uint32_t now, std::uint32_t acked) {
  if (behind_) {
    if (delivered_ >= drainTo_ || Lifted(acked)) Drained(acked);
  } else if (const TMark* oldest = Oldest();
             oldest != nullptr && own_ && WaitedMs(now, *oldest) > *own_ + AllowedMs()) {
    behind_ = true;
    behindAt_ = now;
    drainTo_ = written_;
    drainFrom_ = delivered_;
    wroteFor_ = std::max<std::uint32_t>(Between(oldest->tick, now), 1);
    firstAt_.reset();
  }
  if (!behind_ && lagMs_ > 0 && Between(lastSlow_, now) >= kSlowForMs) {
    lagMs_ = 0;
    slow_ = false;
    slowFrom_.reset();
  }
}

bool TPathCarry::Lifted(std::uint32_t acked) const {
  // A path that held what waited lets it go at once: once a good part of it went at least as fast
  // as it was written, the rest follows as fast.
  if (!firstAt_ || slow_ || lagMs_ > 0) return false;
  const double bytes = static_cast<double>(delivered_ - firstBytes_);
  return bytes >= kLiftShare * static_cast<double>(drainTo_ - drainFrom_) &&
         bytes >= kLiftRate * WriteRate() * Between(*firstAt_, acked);
}

double TPathCarry::WriteRate() const {
  return static_cast<double>(drainTo_ - drainFrom_) / wroteFor_;
}

void TPathCarry::Drained(std::uint32_t acked) {
  behind_ = false;
  afresh_ = true;
  drainLagMs_.reset();
  // How long the path took to deliver what waited, from its first delivery to its last, against
  // how long the program took to write it.
  if (!firstAt_) return;
  const double writeRate = WriteRate();
  const std::uint32_t span = Between(*firstAt_, acked);
  const double bytes = static_cast<double>(std::min(delivered_, drainTo_) - firstBytes_);
  if (span > 0 && bytes < kSlowShare * writeRate * span)
    drainLagMs_ = span - static_cast<std::uint32_t>(bytes / writeRate);
}

const TPathCarry::TMark* TPathCarry::Oldest() const {
  if (afresh_) return nullptr;
  const auto waiting = std::find_if(marks_.begin(), marks_.end(),
                                    [&](const TMark& m) { return m.bytes > delivered_; });
  if (waiting == marks_.end()) return nullptr;
  if (awaiting_) {
    const auto first = std::find_if(waiting, marks_.end(), [](const TMark& m) { return m.first; });
    if (first != marks_.end()) return &*first;
  }
  return &*waiting;
}

std::uint32_t TPathCarry::WaitedMs(std::uint32_t now, const TMark& mark) const {
  const std::uint32_t age = Between(mark.tick, now);
  return age - std::min(age, mark.heldAtSent.value_or(heldMs_) - mark.heldAtWrite);
}

std::uint32_t TPathCarry::AllowedMs() const {
  if (slow_) return kSlowEnterMs;
  // A longer path swings more, and the system's window takes a round trip to follow it.
  return (lossHeld_ && lagMs_ == 0 ? kLossEnterMs : kEnterMs) + *own_ / 2;
}

TLinkState TPathCarry::Link() const {
  if (behind_) return TLinkState::Behind;
  return slow_ ? TLinkState::Slow : TLinkState::Carries;
}

bool TPathCarry::SendAtOnce() const {
  return !(slow_ || behind_) || std::max(ownPath_, lastPath_) >= kLongMs;
}
