#include "sockets/PathCarry.h"

#include <algorithm>

#include "platform/Tick.h"

void TPathCarry::Wrote(std::uint32_t now, std::uint64_t written) {
  if (written <= written_) return;
  if (marks_.empty() || now - marks_.back().tick >= kStepMs || drained_)
    marks_.push_back({now, written, drained_});
  drained_ = false;
  marks_.back().bytes = written_ = written;
  // A link down for minutes: the oldest writes go untimed.
  for (; marks_.size() > kMaxMarks; marks_.pop_front())
    if (marks_.front().first) awaiting_ = false;
}

void TPathCarry::Sample(std::uint32_t now, const TSendBacklog& system) {
  if (!known_ && system.MinRttUs != 0) {
    base_ = own_ = system.MinRttUs / 1000;
    known_ = true;
  }
  // Everything delivered since the last sample was acknowledged by the latest acknowledgement at
  // the latest: a delay is known to within the samples' pace, and never taken for less than it was.
  const std::uint32_t acked = now - system.SinceAckMs;
  for (; !marks_.empty() && marks_.front().bytes <= system.Delivered; marks_.pop_front()) {
    const std::int32_t delay = platform::TicksBetween(marks_.front().tick, acked);
    Timed(now, static_cast<std::uint32_t>(std::max(delay, 0)), marks_.front().first);
  }
  Learn(now);
  if (system.Delivered > delivered_ || !sampled_) lastFresh_ = now;
  delivered_ = std::max(delivered_, system.Delivered);
  sampled_ = true;
  Judge(now);
}

void TPathCarry::Timed(std::uint32_t now, std::uint32_t ms, bool first) {
  if (first) awaiting_ = false;
  // The first write after a path held what waited found nothing of the program's ahead of it:
  // what the path takes now, however long it took before. After a slow link's drain it tells the
  // link's own delay and the time to send a line over it, which is what the own delay was.
  const bool rebase = first && rebase_;
  if (rebase) delays_.clear();
  if (rebase || !known_ || ms < base_) base_ = ms;
  known_ = true;
  delays_.push_back({now, ms});
}

void TPathCarry::Learn(std::uint32_t now) {
  while (!delays_.empty() && now - delays_.front().tick > kOwnSpanMs) delays_.pop_front();
  if (delays_.empty()) return;
  const auto least = std::min_element(delays_.begin(), delays_.end(),
                                      [](const TDelay& a, const TDelay& b) { return a.ms < b.ms; });
  own_ = std::min(least->ms, base_ + kRiseMs);
}

void TPathCarry::Judge(std::uint32_t now) {
  if (behind_) {
    if (delivered_ < drainTo_) return;
    behind_ = false;
    // What waited had been written over wroteFor_: a path slower than the program took longer to
    // deliver it, one that held it lets it all go at once. A slow link stays slow unless it
    // delivered what waited in half that time, and one that stopped (a lost line, a cut) held it.
    const std::uint32_t drainedIn = now - behindSince_;
    rebase_ = stopped_ || drainedIn <= (slow_ ? wroteFor_ / 2 : wroteFor_);
    if (!rebase_) {
      slow_ = true;
      lastSlow_ = now;
    }
    drained_ = awaiting_ = true;
  } else if (const TMark* oldest = Oldest(); oldest != nullptr && Over(now, *oldest)) {
    behind_ = true;
    drainTo_ = written_;
    behindSince_ = now;
    wroteFor_ = now - oldest->tick;
    stopped_ = Stopped(*oldest);
  }
  if (slow_ && !behind_ && now - lastSlow_ >= kSlowForMs) slow_ = false;
}

const TPathCarry::TMark* TPathCarry::Oldest() const {
  if (awaiting_ && drained_) return nullptr;
  const auto waiting = std::find_if(marks_.begin(), marks_.end(),
                                    [&](const TMark& m) { return m.bytes > delivered_; });
  if (waiting == marks_.end()) return nullptr;
  if (awaiting_) {
    const auto first = std::find_if(waiting, marks_.end(), [](const TMark& m) { return m.first; });
    if (first != marks_.end()) return &*first;
  }
  return &*waiting;
}

bool TPathCarry::Over(std::uint32_t now, const TMark& oldest) const {
  std::uint32_t allowed = own_ + (slow_ && !awaiting_ ? kSlowEnterMs : kEnterMs);
  if (Stopped(oldest)) allowed += kLossGraceMs;
  return now - oldest.tick > allowed;
}

bool TPathCarry::Stopped(const TMark& oldest) const {
  // The oldest write still waiting had waited no longer than the path takes when the path last
  // delivered anything: the path stopped, for a lost write or a cut, with no queue of ours. On a
  // link known to be slow a stop is its slowness: the drops of its full queue.
  return !slow_ && platform::TicksBetween(oldest.tick, lastFresh_) <=
                       static_cast<std::int32_t>(own_ + kQueueMs);
}

TLinkState TPathCarry::Link() const {
  if (behind_) return TLinkState::Behind;
  return slow_ ? TLinkState::Slow : TLinkState::Carries;
}

bool TPathCarry::SendAtOnce() const {
  return !(slow_ || behind_) || own_ >= kLongMs;
}
