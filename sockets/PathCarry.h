#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "common/LinkState.h"
#include "sockets/SendBacklog.h"

// Whether a connection's path carries what the program writes, or is slower, so that what waits
// for the peer grows.
//
// Every write is timed from the moment the program wrote it to the moment the peer acknowledged
// it: its delay. The path's own delay is the shortest delay of the last kOwnSpanMs, never more
// than kRiseMs above the shortest since it last started afresh, so that a queue of the program's
// own that grows slowly is never taken for a longer path.
//
// How late a write is says how stale what follows it would be: the path is behind once the oldest
// write still waiting has waited kEnterMs, and half the own delay, beyond the own delay (a longer
// path swings more, and the system's window takes a round trip to follow it; kLossEnterMs while
// the peer holds what was sent after it, a lost segment being sent again; kSlowEnterMs once the
// path is slow). The time the system held a write unsent for reasons of its own (its window full,
// or after a timeout) is not the path's: a round trip that grows has the system wait for the
// answers to what it sent before, and then send what it held all at once. The path stays behind
// until everything written by then is delivered, or kLiftShare of it went at kLiftRate of the
// rate it was written, or faster (a path that held it lets it go at once): the program skips its
// audio meanwhile.
//
// Whether the path carries is told by what it delivers against what was written, never by its
// delay alone. While what waited drains, the path is loaded: if it delivers it at less than
// kSlowShare of the rate it was written, that drain fell behind by the time it took beyond that.
// A path that carries falls behind by no more than its round trip grows; a slower one with every
// drain. So once drains one after another fell behind by kSlowLagMs over kSlowSpanMs, the path is
// slow, until kSlowForMs pass without a drain. The first write after a drain, with little of the
// program's ahead of it (kProbeAheadBytes), tells what the path takes now: when the system, once
// it sent it, took more than kRiseMs longer than the own delay, the path grew longer, and for
// kGrownMs, while the system's window follows it, nothing is taken for slowness; after a drain
// that did not fall behind, a delay shorter than the own delay is the own delay afresh.
//
// Qt-free; ticks are milliseconds of a wrapping 32-bit counter.
class TPathCarry {
 public:
  static constexpr std::uint32_t kEnterMs = 1800;
  static constexpr std::uint32_t kLossEnterMs = 2700;
  static constexpr std::uint32_t kSlowEnterMs = 500;
  static constexpr std::uint32_t kOwnSpanMs = 10000;
  static constexpr std::uint32_t kRiseMs = 1000;
  static constexpr double kSlowShare = 0.75;
  static constexpr double kLiftShare = 0.15;
  static constexpr double kLiftRate = 0.9;
  static constexpr std::uint32_t kSlowLagMs = 1500;
  static constexpr std::uint32_t kSlowSpanMs = 3000;
  static constexpr std::uint32_t kSlowForMs = 10000;
  static constexpr std::uint32_t kGrownMs = 8000;
  static constexpr std::uint32_t kLongMs = 300;
  static constexpr std::uint64_t kProbeAheadBytes = 1000;
  // Writes closer together than this share one mark; at most kMaxMarks wait.
  static constexpr std::uint32_t kStepMs = 20;
  static constexpr std::size_t kMaxMarks = 4096;

  // A new connection: nothing known.
  void Reset() { *this = TPathCarry(); }
  // The program has written written bytes in all by tick now.
  void Wrote(std::uint32_t now, std::uint64_t written);
  // What the system tells of the connection at tick now: the writes it delivered are timed, and
  // the verdict moves on. The finer the samples, the finer the delays; the socket samples before
  // each write.
  void Sample(std::uint32_t now, const TSendBacklog& system);

  // What the path was at the last sample.
  TLinkState Link() const;
  // The path's own delay in milliseconds, once known.
  std::optional<std::uint32_t> OwnDelayMs() const { return own_; }
  // Whether lines should go out as they are written: unless the path is slow and short (what it
  // took lately, and what it took last, under kLongMs), where the system gathers them while data is
  // in flight, which spends less of a slow link on headers and leaves fewer packets in its queues.
  // On a path that carries, or a long one, gathered lines would wait a round trip each, and one
  // lost would hold the rest until the system's timer ran out.
  bool SendAtOnce() const;

 private:
  // The bytes up to bytes were written from the tick on; first: the first write after a drain.
  struct TMark {
    std::uint32_t tick;
    std::uint64_t bytes;
    bool first;
    // How long the system had held back for its own reasons in all, when this was written and
    // when it was first seen sent; and when that was.
    std::uint32_t heldAtWrite = 0;
    std::optional<std::uint32_t> heldAtSent;
    std::optional<std::uint32_t> sentAt;
    std::uint64_t ahead = 0;  // written before it and not yet delivered
  };
  // A write's delay, and what the path took of it once the system sent it.
  struct TDelay {
    std::uint32_t tick, ms, pathMs;
  };

  static std::uint32_t Between(std::uint32_t from, std::uint32_t to);
  void Sent(std::uint32_t now, std::uint64_t sent);
  void Timed(std::uint32_t now, std::uint32_t ms, std::uint32_t pathMs, bool first, bool clean);
  void Afresh(std::uint32_t now, std::uint32_t ms, std::uint32_t pathMs, bool clean);
  void Restart(std::uint32_t ms);
  void Learn(std::uint32_t now);
  void Judge(std::uint32_t now, std::uint32_t acked);
  bool Lifted(std::uint32_t acked) const;
  // Bytes a millisecond at which the program wrote what waited when the path fell behind.
  double WriteRate() const;
  void Drained(std::uint32_t acked);
  // The oldest write still waiting, or nullptr; after a drain, until the first write after it is
  // delivered, that one.
  const TMark* Oldest() const;
  // How long the mark has waited for the path: its age, less what the system held it unsent for
  // its own reasons.
  std::uint32_t WaitedMs(std::uint32_t now, const TMark& mark) const;
  std::uint32_t AllowedMs() const;

  std::deque<TMark> marks_;    // written and not yet delivered
  std::deque<TDelay> delays_;  // of the last kOwnSpanMs
  std::uint64_t written_ = 0;
  std::uint64_t delivered_ = 0;
  std::optional<std::uint32_t> sampled_;  // the last sample's tick
  std::optional<std::uint32_t> base_;
  std::optional<std::uint32_t> own_;
  std::uint32_t ownPath_ = 0;   // what the path took lately, slow or not
  std::uint32_t lastPath_ = 0;  // what the path took for the write delivered last
  std::uint32_t heldMs_ = 0;    // how long the system has held back for its own reasons, in all
  bool holds_ = false;          // at the last sample
  bool lossHeld_ = false;       // the peer holds what was sent after a segment lost
  // While behind: until drainTo_ bytes are delivered; what had been delivered then, how long the
  // program took to write the rest, and the first delivery after it.
  bool behind_ = false;
  std::uint32_t behindAt_ = 0;
  std::uint64_t drainTo_ = 0, drainFrom_ = 0, firstBytes_ = 0;
  std::uint32_t wroteFor_ = 0;
  std::optional<std::uint32_t> firstAt_;
  // How far the last drain fell behind, when it went slower than what waited was written.
  std::optional<std::uint32_t> drainLagMs_;
  std::uint32_t lagMs_ = 0;                // how far the drains one after another fell behind
  std::optional<std::uint32_t> slowFrom_;  // since when
  std::optional<std::uint32_t> grownAt_;   // when the path last grew longer
  bool afresh_ = false;                    // the next write tells the own delay afresh
  bool awaiting_ = false;                  // that write is not delivered yet
  bool slow_ = false;
  std::uint32_t lastSlow_ = 0;  // the last drain while slow, or that fell behind
};
