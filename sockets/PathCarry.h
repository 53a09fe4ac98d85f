#pragma once

#include <cstdint>
#include <deque>

#include "common/LinkState.h"
#include "sockets/SendBacklog.h"

// Whether a connection's path carries what the program writes, or is slower, so that what waits
// for the peer grows.
//
// Every write is timed from the moment the program wrote it to the moment the peer acknowledged
// it: its delay. The path's own delay is the shortest delay of the last kOwnSpanMs, a span longer
// than the swings of a path whose delay wanders (a mobile cell that others fill and empty), so
// that it also follows a path whose delay grew and stays so; but never more than kRiseMs above
// the base, the shortest delay since what waited last drained (below), so that a queue of the
// program's own that grows slowly is never taken for a longer path.
//
// A path that carries what is written delivers everything within its own delay and the swings of
// it; on a slower one what waits grows without end. So the path is behind once the oldest byte
// still waiting has waited kEnterMs beyond the own delay (kLossGraceMs longer when the path, not
// known to be slow, stopped delivering while nothing waited beyond its own delay, as for a lost
// write or a cut: such a path delivers what waited all at once after), and stays behind until
// everything written by then is delivered: the program skips its audio meanwhile, and what waited
// drains. Until the first write after that is delivered, it alone is judged.
//
// When what waited took the path longer to deliver than the program took to write it (half that
// time, once slow), the path is slower than what is written: slow, until kSlowForMs pass without
// another such drain. While it is slow it is behind already once something has waited
// kSlowEnterMs beyond the own delay, so that a stream that goes whole again on a slow link is
// thinned again before it is stale. A path that held what waited and then delivered it at once
// (its delay swung, or a lost write was sent again) is not slow: the first write after such a
// drain finds nothing of the program's ahead of it, its delay is the path's as it is now, and the
// base and the own delay start again from it.
//
// Qt-free; ticks are milliseconds of a wrapping 32-bit counter.
class TPathCarry {
 public:
  static constexpr std::uint32_t kEnterMs = 1500;
  static constexpr std::uint32_t kSlowEnterMs = 500;
  static constexpr std::uint32_t kLossGraceMs = 3000;
  static constexpr std::uint32_t kQueueMs = 250;
  static constexpr std::uint32_t kOwnSpanMs = 10000;
  static constexpr std::uint32_t kRiseMs = 1000;
  static constexpr std::uint32_t kSlowForMs = 10000;
  static constexpr std::uint32_t kLongMs = 300;
  // Writes closer together than this share one mark; at most kMaxMarks wait.
  static constexpr std::uint32_t kStepMs = 20;
  static constexpr std::size_t kMaxMarks = 4096;

  // A new connection: nothing known.
  void Reset() { *this = TPathCarry(); }
  // The program has written written bytes in all by tick now.
  void Wrote(std::uint32_t now, std::uint64_t written);
  // What the system tells of the connection at tick now (Delivered, MinRttUs, SinceAckMs): the
  // writes it delivered are timed, and the verdict moves on. The finer the samples, the finer the
  // delays; the socket samples before each write.
  void Sample(std::uint32_t now, const TSendBacklog& system);

  // What the path was at the last sample.
  TLinkState Link() const;
  // The path's own delay in milliseconds; 0 before anything is known.
  std::uint32_t OwnDelayMs() const { return own_; }
  // Whether lines should go out as they are written: unless the path is slow and its own delay
  // short (under kLongMs), where the system gathers them while data is in flight, which spends
  // less of a slow link on headers and leaves fewer packets in its queues. On a path that carries,
  // or a long one, gathered lines would wait a round trip each, and one lost would hold the rest
  // until the system's timer ran out.
  bool SendAtOnce() const;

 private:
  // The bytes up to bytes were written from the tick on; first: the first write after a drain.
  struct TMark {
    std::uint32_t tick;
    std::uint64_t bytes;
    bool first;
  };
  struct TDelay {
    std::uint32_t tick, ms;
  };

  void Timed(std::uint32_t now, std::uint32_t ms, bool first);
  void Learn(std::uint32_t now);
  void Judge(std::uint32_t now);
  // The oldest write still waiting, or nullptr; after a drain, until the first write after it is
  // delivered, that one.
  const TMark* Oldest() const;
  // Whether that write has waited beyond what the path is allowed.
  bool Over(std::uint32_t now, const TMark& oldest) const;
  bool Stopped(const TMark& oldest) const;

  std::deque<TMark> marks_;    // written and not yet delivered
  std::deque<TDelay> delays_;  // of the last kOwnSpanMs
  std::uint64_t written_ = 0;
  std::uint64_t delivered_ = 0;
  bool sampled_ = false;
  std::uint32_t lastFresh_ = 0;  // when something was last delivered
  bool known_ = false;
  std::uint32_t base_ = 0;
  std::uint32_t own_ = 0;
  bool behind_ = false;  // until drainTo_ bytes are delivered
  std::uint64_t drainTo_ = 0;
  std::uint32_t behindSince_ = 0;
  std::uint32_t wroteFor_ = 0;  // how long the program took to write what waited then
  bool stopped_ = false;        // the path had stopped then
  bool drained_ = false;        // the next write is the first after a drain
  bool awaiting_ = false;       // that write is not delivered yet
  bool rebase_ = false;         // its delay is the path's as it is now
  bool slow_ = false;
  std::uint32_t lastSlow_ = 0;  // the last drain that showed the path slow
};
