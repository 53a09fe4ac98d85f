#pragma once

#include <cstdint>
#include <optional>

// What a stream connection has still to deliver, and what the system knows of its path. A peer
// that stops reading shows as bytes still to deliver while Delivered stands still.
//
// Qt-free: a plain description, filled by the socket. What the system does not tell (before its
// first measurement, or a system that keeps no such figure) is absent, never 0.
struct TSendBacklog {
  // Bytes in the socket's own chain.
  std::uint64_t Queued = 0;
  // Bytes the system has taken and the peer has not acknowledged.
  std::uint64_t InFlight = 0;
  // Of those, bytes the system holds unsent (its window, or its queue to the interface, is full).
  std::optional<std::uint64_t> NotSent;
  // Bytes of this connection the peer has acknowledged so far; they only grow.
  std::uint64_t Delivered = 0;
  // The least round trip the system has seen, in microseconds.
  std::optional<std::uint32_t> MinRttUs;
  // Milliseconds since the peer last acknowledged anything: data, a probe, or its own data.
  std::optional<std::uint32_t> SinceAckMs;
  // Segments the peer has reported holding beyond one that has not arrived (selectively
  // acknowledged): what is unacknowledged waits for a lost segment to be sent again, not in a
  // queue.
  std::optional<std::uint32_t> Sacked;

  // Whether the system holds back what it has not sent for reasons of its own: its congestion
  // window is full, or it is sending again, after a retransmission timeout, what it took for lost.
  // What waits for that waits for the system's window, not for the path: a round trip that grew
  // has the system wait for the answers to what it sent before, and then send what it held.
  std::optional<bool> SystemHolds;

  // Everything still to deliver.
  std::uint64_t Waiting() const { return Queued + InFlight; }
};
