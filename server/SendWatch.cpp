/*
 * Times how long bytes have waited without any being delivered, and judges the connection by that
 * wait and by the server's own queue.
 */
#include "server/SendWatch.h"

void TSendWatch::Reset(std::uint32_t now) {
  since_ = now;
  delivered_ = 0;
}

TSendWatch::TVerdict TSendWatch::Sample(std::uint32_t now, const TSendBacklog& sample) {
  if (sample.Waiting() == 0 || sample.Delivered != delivered_) {
    since_ = now;
    delivered_ = sample.Delivered;
  }
  if (sample.Queued > maxQueued_) return TVerdict::Overfull;
  // Unsigned subtraction stays right across the counter's wrap: since_ 0xFFFFFF00 and now 0x100
  // give 512.
  const std::uint32_t waited = now - since_;
  // The peer answered if its last acknowledgement came after the wait began, less kAnswerSlackMs:
  // with waited 5000 and SinceAckMs 4000, 4600 < 5000 counts.
  const bool answers = sample.SinceAckMs && *sample.SinceAckMs + kAnswerSlackMs < waited;
  if (answers && waited >= stallMs_) return TVerdict::Stalled;
  if (waited >= unansweredMs_ && waited >= stallMs_) return TVerdict::Unanswered;
  return TVerdict::Flowing;
}
