#pragma once

// Both ends of a session on a path (PathPlan.h), for the tests of the path verdict, each with the
// real verdict (TPathCarry) and thinning (TAudioThinning) as the programs use them; time is
// simulated, and the ticks the verdict sees wrap early on.
//
// The server writes a 450-byte audio block every 125 ms when its thinning lets it, sampling the
// path first, and a 40-byte status line twice a second; the client decides on each 8 ms
// microphone block, writes a 210-byte line of every nine it keeps, and a 20-byte line each
// second. Each socket samples its path before each write, as the programs do.
//
// Each end's connection is a small TCP: lines go out as segments of at most kMss bytes (one to a
// write while the verdict says so, gathered while data is in flight otherwise), within a
// congestion window (cubic-like: it grows only while it limits, and falls on a loss; or bbr-like:
// from the best delivery rate of 10 s and the least round trip of 10 s, never below 4); the
// peer acknowledges each segment it receives with its own cumulative point and the segment
// (selectively), so a lost segment holds the cumulative point while the ones after it are still
// acknowledged; a segment is lost once one sent a quarter of the least round trip after it is
// acknowledged, or after the retransmission timeout (at most 3 s apart), and sent again. Each
// direction's link has the plan's rate, with its queue at the sender (the system lets at most
// two of its segments wait there, the rest waits in the socket) or in a router (2 s of it, what
// comes beyond is dropped); then half the round trip; packets never overtake. The
// acknowledgements of one direction share the other's link.
//
// What it records is what really happened: each block's decision, and each line's arrival at
// the peer's program (the cumulative point passing its end).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "common/AudioThinning.h"
#include "sockets/PathCarry.h"
#include "tests/support/PathPlan.h"

namespace testsupport {

class TPathModel {
 public:
  enum class TCongestion { Cubic, Bbr };
  struct TBlock {
    double ms;
    bool sent;
    TAudioThinning::TChange change;
  };
  struct TLine {
    double wrote;
    std::uint64_t end;
    bool audio;
    double arrived = -1;
  };
  struct TRecord {
    std::vector<TBlock> blocks;
    std::vector<TLine> lines;
  };

  TPathModel(const TPathPlan& plan, TCongestion cc) : plan_(plan), cc_(cc) {
    // The handshake gave each end its first round trip.
    for (TEnd& e : ends_) {
      e.minRtt = e.minRtt10 = e.srtt = plan.RttMs(0);
      e.rttvar = e.srtt / 2;
    }
    ends_[1].thinning = TAudioThinning(18, 20);
  }

  void Run() {
    const double until = plan_.Seconds() * 1000;
    for (double now = 0; now <= until; now = Next()) {
      now_ = now;
      for (int d = 0; d < 2; ++d) Arrive(d);
      for (int e = 0; e < 2; ++e) {
        Timeout(e);
        if (ends_[e].ackPending && now_ >= ends_[e].ackDue) SendAck(e);
      }
      for (int e = 0; e < 2; ++e)
        if (now_ >= nextBlock_[e]) Block(e);
      for (int e = 0; e < 2; ++e) Push(e);
    }
  }
  // 0: the server's, 1: the client's.
  const TRecord& Record(int end) const { return ends_[end].record; }
  TPathCarry& Path(int end) { return ends_[end].path; }

 private:
  static constexpr std::uint32_t kStart = 0xFFFFF000u;
  static constexpr std::uint64_t kMss = 1448;
  static constexpr double kHeader = 52, kAckDelayMs = 40;
  struct TSeg {
    std::uint64_t seq, end;
    double sentAt;
    bool sacked = false, lost = false, resent = false, dropped = false;
    double firstAt = sentAt;    // its first sending
    bool firstDropped = false;  // that one was lost
    // The round trip of the sending that was acknowledged, as the timestamps tell: the first one,
    // unless it was lost.
    double Rtt(double now) const { return now - (firstDropped ? sentAt : firstAt); }
  };
  // Data of the link's sender, an acknowledgement of the other direction's data, or both.
  struct TPacket {
    double due;
    bool data;
    std::uint64_t seq, end;
    bool ack = false;
    std::uint64_t cum = 0, sacked = 0;  // the cumulative point, and the segment that called it
  };
  struct TEnd {
    TPathCarry path;
    TAudioThinning thinning{1, 1};
    TRecord record;
    std::uint64_t written = 0, sent = 0, una = 0;
    std::deque<TSeg> segs;
    double cwnd = 10, ssthresh = 1e9, wmax = 10, epoch = 0, srtt = 0, rttvar = 0, minRtt = 0,
           minRtt10 = 0;
    double minRtt10At = 0, lastAck = 0, rtoAt = 1e18, backoff = 1, recoverTo = 0;
    // A timeout whose segment had not been lost: its window comes back (the system tells by the
    // timestamps that the first one was acknowledged).
    std::optional<std::uint64_t> undoSeq;
    double undoCwnd = 0, undoSsthresh = 0;
    bool limited = false, timedOut = false;
    std::uint64_t lossTo = 0;  // the timeout's recovery ends once this is acknowledged
    std::deque<std::pair<double, double>> deliveries;  // ms, segments; of the last 10 s
    double bestRate = 0, bestRateAt = 0;               // segments a second
    double fullRate = 0, roundAt = 0;
    int fullRounds = 0;
    bool full = false;
    // Its peer's receiving side: acknowledgements wait for a second segment or kAckDelayMs, and
    // go with the peer's own data when it has some.
    std::uint64_t rcvNxt = 0, lastSeq = 0;
    int ackPending = 0;
    double ackDue = 0;
    std::map<std::uint64_t, std::uint64_t> ahead;
    std::size_t arrivedLines = 0;
  };
  struct TLink {
    std::deque<TPacket> packets;
    std::deque<double> waiting;  // departures of the sender's segments still queued
    double free = 0, lastDue = 0;
  };

  double Next() const {
    double next = std::min(nextBlock_[0], nextBlock_[1]);
    for (const TLink& l : links_)
      if (!l.packets.empty()) next = std::min(next, l.packets.front().due);
    for (const TEnd& e : ends_) {
      next = std::min(next, e.rtoAt);
      if (e.ackPending) next = std::min(next, e.ackDue);
    }
    return std::max(next, now_ + 0.001);
  }
  std::uint32_t Tick() const { return kStart + static_cast<std::uint32_t>(now_); }

  TSendBacklog Told(const TEnd& e) const {
    TSendBacklog told;
    told.Delivered = e.una;
    told.InFlight = e.written - e.una;
    told.NotSent = e.written - e.sent;
    told.SystemHolds = e.timedOut || (InFlight(e) >= e.cwnd && e.written > e.sent);
    told.SinceAckMs = static_cast<std::uint32_t>(now_ - e.lastAck);
    told.MinRttUs = static_cast<std::uint32_t>(e.minRtt * 1000);
    told.Sacked = static_cast<std::uint32_t>(
        std::count_if(e.segs.begin(), e.segs.end(), [](const TSeg& g) { return g.sacked; }));
    return told;
  }
  TLinkState Sample(int end) {
    TEnd& e = ends_[end];
    e.path.Sample(Tick(), Told(e));
    return e.path.Link();
  }
  void Write(int end, std::uint64_t bytes, bool audio) {
    TEnd& e = ends_[end];
    Sample(end);
    e.written += bytes;
    e.path.Wrote(Tick(), e.written);
    e.record.lines.push_back({now_, e.written, audio});
    Push(end);
  }

  // What each end writes: a block every blockMs, a line of lineBytes for every blocksToLine kept,
  // and a status line of statusBytes every statusMs.
  struct TPace {
    double blockMs;
    std::uint64_t statusMs, statusBytes, lineBytes;
    int blocksToLine;
  };
  static constexpr TPace kPace[2] = {{125, 500, 40, 450, 1}, {8, 1000, 20, 210, 9}};
  void Block(int end) {
    const TPace& pace = kPace[end];
    const double at = nextBlock_[end];
    nextBlock_[end] += pace.blockMs;
    if (plan_.Quiet(at / 1000)) return;
    if (static_cast<std::uint64_t>(at) % pace.statusMs == 0) Write(end, pace.statusBytes, false);
    Decide(end, at, pace.lineBytes, pace.blocksToLine);
  }
  void Decide(int end, double at, std::uint64_t bytes, int blocksToLine) {
    TEnd& e = ends_[end];
    const TAudioThinning::TDecision d = e.thinning.Decide(Sample(end), Tick());
    e.record.blocks.push_back({at, d.Send, d.Change});
    if (d.Send && ++kept_[end] % blocksToLine == 0) Write(end, bytes, true);
  }

  // Hands what waits to the link, as the window, the queue at the sender and gathering allow.
  void Push(int end) {
    TEnd& e = ends_[end];
    const double s = now_ / 1000;
    const double kbit = plan_.Kbit(end, s);
    const bool atSender = kbit > 0 && !plan_.Router(s);
    TLink& link = links_[end];
    while (!link.waiting.empty() && link.waiting.front() <= now_) link.waiting.pop_front();
    for (;;) {
      if (atSender && link.waiting.size() >= 2) return;
      auto lost = std::find_if(e.segs.begin(), e.segs.end(),
                               [](const TSeg& g) { return g.lost && !g.resent; });
      if (lost != e.segs.end()) {
        // Sent again within the window, as what is still in flight leaves it.
        if (InFlight(e) >= e.cwnd || !Fits(end, static_cast<double>(lost->end - lost->seq)))
          return e.limited = true, void();
        lost->resent = true;
        lost->dropped = false;
        lost->sentAt = now_;
        Send(end, {0, true, lost->seq, lost->end});
        continue;
      }
      const std::uint64_t unsent = e.written - e.sent;
      if (unsent == 0) return e.limited = false, void();
      if (InFlight(e) >= e.cwnd) return e.limited = true, void();
      const std::uint64_t len = std::min(unsent, kMss);
      if (len < kMss && !e.path.SendAtOnce() && !e.segs.empty()) return;
      if (!Fits(end, static_cast<double>(len))) return;
      e.segs.push_back({e.sent, e.sent + len, now_, false, false, false, false, now_});
      if (e.segs.size() == 1) e.rtoAt = now_ + Rto(e);
      Send(end, {0, true, e.sent, e.sent + len});
      e.sent += len;
    }
  }
  static double InFlight(const TEnd& e) {
    return static_cast<double>(std::count_if(e.segs.begin(), e.segs.end(), [](const TSeg& g) {
      return !g.sacked && (!g.lost || g.resent);
    }));
  }
  static double Rto(const TEnd& e) {
    const double rto = e.srtt == 0 ? 1000 : e.srtt + std::max(4 * e.rttvar, 200.0);
    return std::min(rto * e.backoff, 3000.0);
  }

  // Into the link of direction dir: its rate and queue, then half the round trip. Data carries
  // the acknowledgement of what came the other way.
  void Send(int dir, TPacket p) {
    TLink& link = links_[dir];
    if (p.data) {
      TEnd& other = ends_[1 - dir];
      p.ack = true, p.cum = other.rcvNxt, p.sacked = other.lastSeq;
      other.ackPending = 0;
    }
    const double s = now_ / 1000, kbit = plan_.Kbit(dir, s);
    double departs = now_;
    if (kbit > 0) {
      departs = std::max(link.free, now_) +
                (kHeader + static_cast<double>(p.data ? p.end - p.seq : 0)) * 8 / kbit;
      if (departs - now_ > QueueMs(s, kbit)) return Dropped(dir, p);
      link.free = departs;
      if (p.data && !plan_.Router(s)) link.waiting.push_back(departs);
    }
    if (Uniform() < plan_.Loss(departs / 1000)) return Dropped(dir, p);
    p.due = std::max(departs + plan_.RttMs(departs / 1000) / 2, link.lastDue);
    link.lastDue = p.due;
    link.packets.push_back(p);
  }
  // A token bucket's queue: so many seconds of the rate, and its burst.
  double QueueMs(double s, double kbit) const {
    return plan_.QueueS(s) * 1000 + TPathPlan::kBurstBytes * 8 / kbit;
  }
  // Whether the queue at the sender takes bytes of data now: what it cannot take the system keeps
  // unsent, to try again.
  bool Fits(int dir, double bytes) const {
    const double s = now_ / 1000, kbit = plan_.Kbit(dir, s);
    if (kbit <= 0 || plan_.Router(s)) return true;
    return std::max(links_[dir].free, now_) + (kHeader + bytes) * 8 / kbit - now_ <=
           QueueMs(s, kbit);
  }
  void SendAck(int dataEnd) {
    const TEnd& e = ends_[dataEnd];
    Send(1 - dataEnd, {0, false, 0, 0, true, e.rcvNxt, e.lastSeq});
    ends_[dataEnd].ackPending = 0;
  }
  void Dropped(int dir, const TPacket& p) {
    if (!p.data) return;
    for (TSeg& g : ends_[dir].segs)
      if (g.seq == p.seq) g.dropped = true, g.firstDropped = g.firstDropped || !g.resent;
  }
  double Uniform() { return std::uniform_real_distribution<double>(0, 1)(random_); }

  void Arrive(int dir) {
    TLink& link = links_[dir];
    for (; !link.packets.empty() && link.packets.front().due <= now_; link.packets.pop_front()) {
      const TPacket p = link.packets.front();
      ends_[1 - dir].lastAck = now_;
      if (p.ack) Acknowledged(1 - dir, p);
      if (p.data) Received(dir, p);
    }
  }
  // Segment p of end's data reaches its peer.
  void Received(int end, const TPacket& p) {
    TEnd& e = ends_[end];
    const bool inOrder = p.seq == e.rcvNxt && e.ahead.empty();
    if (p.end > e.rcvNxt) e.ahead[p.seq] = std::max(e.ahead[p.seq], p.end);
    for (auto it = e.ahead.begin(); it != e.ahead.end() && it->first <= e.rcvNxt;
         it = e.ahead.erase(it))
      e.rcvNxt = std::max(e.rcvNxt, it->second);
    e.lastSeq = p.seq;
    auto& lines = e.record.lines;
    for (; e.arrivedLines < lines.size() && lines[e.arrivedLines].end <= e.rcvNxt; ++e.arrivedLines)
      lines[e.arrivedLines].arrived = now_;
    // Out of order at once; else every second segment, or after a while.
    if (!inOrder || ++e.ackPending >= 2) return SendAck(end);
    if (e.ackPending == 1) e.ackDue = now_ + kAckDelayMs;
  }
  // What the cumulative point covers first, then the segment that called the acknowledgement.
  void Acknowledged(int end, const TPacket& p) {
    TEnd& e = ends_[end];
    double delivered = 0;
    std::optional<TSeg> latest;    // the segment that called it
    std::optional<double> sample;  // the round trip of a segment sent once, newly acknowledged
    for (; !e.segs.empty() && e.segs.front().end <= p.cum; e.segs.pop_front()) {
      const TSeg& g = e.segs.front();
      delivered += !g.sacked;
      if (!g.sacked) sample = g.Rtt(now_);
      if (g.seq == p.sacked) latest = g;
    }
    const auto it = std::find_if(e.segs.begin(), e.segs.end(),
                                 [&](const TSeg& g) { return g.seq == p.sacked && !g.sacked; });
    if (it != e.segs.end()) {
      it->sacked = true;
      ++delivered;
      latest = *it;
    }
    if (latest && delivered > 0) sample = latest->Rtt(now_);
    if (sample) Measured(e, *sample);
    // A segment sent again whose first sending was acknowledged tells nothing of what was sent
    // after that.
    if (latest && latest->resent && !latest->firstDropped) latest.reset();
    if (latest && delivered > 0) {
      // A segment sent a quarter of the least round trip before one acknowledged is lost.
      bool newLoss = false;
      for (TSeg& g : e.segs)
        if (!g.sacked && !(g.lost && !g.resent) && g.sentAt <= latest->sentAt - e.minRtt / 4) {
          g.lost = newLoss = true;
          g.resent = false;
        }
      if (newLoss && e.una >= e.recoverTo) {
        e.recoverTo = e.sent;
        if (cc_ == TCongestion::Cubic) Reduced(e);
      }
    }
    if (p.cum > e.una) {
      e.una = p.cum;
      e.backoff = 1;
      e.rtoAt = e.segs.empty() ? 1e18 : now_ + Rto(e);
      if (e.undoSeq && *e.undoSeq < e.una) {
        // The timeout was spurious: the window comes back, and what it took for lost was not.
        e.cwnd = e.undoCwnd, e.ssthresh = e.undoSsthresh;
        e.timedOut = false;
        for (TSeg& g : e.segs)
          if (g.lost && !g.resent && !g.dropped) g.lost = false;
      }
      e.undoSeq.reset();
      if (e.una >= e.lossTo) e.timedOut = false;
    }
    Grow(e, delivered);
  }
  // Cubic: the window falls by 30 % and grows back along a cubic in time towards and beyond
  // where it fell from.
  void Reduced(TEnd& e) {
    e.wmax = e.cwnd;
    e.cwnd = e.ssthresh = std::max(e.cwnd * 0.7, 2.0);
    e.epoch = now_;
  }
  void Measured(TEnd& e, double rtt) {
    e.rttvar = e.srtt == 0 ? rtt / 2 : 0.75 * e.rttvar + 0.25 * std::abs(e.srtt - rtt);
    e.srtt = e.srtt == 0 ? rtt : 0.875 * e.srtt + 0.125 * rtt;
    e.minRtt = std::min(e.minRtt, rtt);
    if (rtt <= e.minRtt10 || now_ - e.minRtt10At > 10000) e.minRtt10 = rtt, e.minRtt10At = now_;
  }
  void Grow(TEnd& e, double delivered) {
    if (delivered <= 0) return;
    if (cc_ == TCongestion::Cubic) {
      if (!e.limited) return;
      if (e.cwnd < e.ssthresh) {
        e.cwnd += delivered;
        return;
      }
      const double k = std::cbrt(e.wmax * 0.3 / 0.4), t = (now_ - e.epoch) / 1000 - k;
      e.cwnd = std::max(e.cwnd + delivered / e.cwnd,
                        std::min(e.cwnd + delivered, 0.4 * t * t * t + e.wmax));
      return;
    }
    e.deliveries.push_back({now_, delivered});
    while (e.deliveries.front().first < now_ - 1000) e.deliveries.pop_front();
    double rate = 0;
    for (const auto& d : e.deliveries) rate += d.second;
    // The best rate of the last ten round trips; while the program writes less than the window
    // takes, what it delivers tells nothing of the path and is kept only when it is more.
    if (rate >= e.bestRate || (e.limited && now_ - e.bestRateAt > std::max(10000.0, 10 * e.srtt)))
      e.bestRate = rate, e.bestRateAt = now_;
    // The pipe is full once the rate, with the window limiting, grew less than a quarter in three
    // round trips; from then on the window is twice what the best rate and least round trip hold.
    if (e.limited && now_ - e.roundAt >= std::max(e.srtt, e.minRtt10)) {
      e.roundAt = now_;
      if (rate < 1.25 * e.fullRate) {
        e.full = e.full || ++e.fullRounds >= 3;
      } else {
        e.fullRate = rate, e.fullRounds = 0;
      }
    }
    const double bdp = e.bestRate * e.minRtt10 / 1000;
    if (e.full)
      e.cwnd = std::max(4.0, std::min(e.cwnd + delivered, 2 * bdp + 3));
    else if (e.cwnd < 2.89 * bdp + 3)
      e.cwnd += delivered;
  }
  void Timeout(int end) {
    TEnd& e = ends_[end];
    if (now_ < e.rtoAt || e.segs.empty()) return;
    TSeg& first = e.segs.front();
    if (!first.dropped && !e.undoSeq)
      e.undoSeq = first.seq, e.undoCwnd = e.cwnd, e.undoSsthresh = e.ssthresh;
    if (first.dropped) e.undoSeq.reset();
    // Everything not acknowledged counts as lost, and goes again from the first, a window at a
    // time.
    for (TSeg& g : e.segs)
      if (!g.sacked) g.lost = true, g.resent = false;
    e.timedOut = true;
    e.lossTo = e.sent;
    e.backoff *= 2;
    e.rtoAt = now_ + Rto(e);
    if (cc_ == TCongestion::Cubic) Reduced(e), e.cwnd = 1;
  }

  const TPathPlan& plan_;
  TCongestion cc_;
  TEnd ends_[2];
  TLink links_[2];
  double now_ = 0, nextBlock_[2] = {0, 0};
  std::uint64_t kept_[2] = {0, 0};
  std::mt19937 random_{2718};
};

}  // namespace testsupport
