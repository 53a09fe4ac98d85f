#include "common/AudioThinning.h"

TAudioThinning::TDecision TAudioThinning::Decide(TLinkState link, std::uint32_t now) {
  TDecision decision;
  // A path that held what waited for a moment and then delivered it at once is no slow link.
  const bool thinned = link == TLinkState::Slow || (thinned_ && link == TLinkState::Behind);
  if (thinned != thinned_) decision.Change = thinned ? TChange::Thinned : TChange::Whole;
  thinned_ = thinned;
  if (link == TLinkState::Carries) wasBehind_ = false;
  if (link == TLinkState::Behind) {
    wasBehind_ = true;
    lastBehind_ = now;
    decision.Send = false;
  } else if (link == TLinkState::Slow && wasBehind_ && now - lastBehind_ < kPatternMs) {
    decision.Send = skipping_ ? count_ >= skipBlocks_ : count_ < runBlocks_;
  }
  if (decision.Send == skipping_) {
    skipping_ = !decision.Send;
    count_ = 0;
  }
  ++count_;
  return decision;
}
