// A long path for the tests and the link bench: every packet that the kernel routes into the tun
// device DEVICE is held for MS milliseconds and then written back, so that the kernel forwards it
// on as if it had crossed a path of that delay; with LOSS, that percentage of the packets, picked
// at random, is lost instead. The device must exist (ip tuntap add ... mode tun); the router's
// policy routing sends the forwarded packets into it. Nothing else is done to them: no
// reordering, no limit of rate. At most kMaxHeld bytes wait; beyond that a packet is dropped, as
// a router's full queue does. With AFTER and LATER, packets that arrive AFTER seconds or more
// after the start are held LATER milliseconds instead: a path whose round trip changes during a
// session (others' traffic filling a cell's queue); those held already keep their time, and none
// overtakes another. With "wander LOW HIGH" or "spikes LOW HIGH" the delay moves between LOW and
// HIGH milliseconds as tests/support/MovingDelay.h says; no packet overtakes another, so a delay
// that falls lets them out in a burst. The shape is drawn anew for each run; its seed goes to
// standard error.
//
// With "random SEED SECONDS" the path is the plan that tests/support/PathPlan.h draws from SEED
// for SECONDS, counted from the start (its last moment holds after): each direction (told by the
// destination, as netns-routed.sh addresses the ends: 10.61.1.2 the caller, 10.61.0.1 the server)
// is limited to the plan's rate, counting IP bytes, by a token bucket as tbf's with a 1600-byte
// burst and a drop-tail queue of kRouterQueueS or kSenderQueueS seconds of that rate plus the
// burst; a packet is lost at the plan's rate of loss, and held for half its round trip after the
// bucket lets it out, all as of when it arrives. Packets keep their order within a direction only,
// so that a slow way does not hold up the other. The seed and the plan go to standard error, and
// at its end (SIGTERM) what it forwarded, lost and dropped. "--plan SEED SECONDS" prints that plan
// for the link bench, a line a second:
// t rtt_ms loss kbit0 kbit1 router carries exempt slow0_since slow1_since, as of t but for carries
// (all of the second from t) and exempt (any of it); a slow_since above t: not slow.
// Two plans of a single span are played the same way: "flip LOW HIGH SECONDS", a round trip that
// flips between LOW and HIGH ms, each held a random 1 to 8 s (the same moments every run), and
// "flap KBIT PERIOD SECONDS", a 50 ms round trip whose two ways are limited to KBIT kbit/s with
// the router's queue for PERIOD s, then not for PERIOD s, and so on.
//
// Usage: pathdelay DEVICE MS [LOSS [AFTER LATER | wander LOW HIGH | spikes LOW HIGH]]
//        pathdelay DEVICE random SEED SECONDS | flip LOW HIGH SECONDS | flap KBIT PERIOD SECONDS
//        pathdelay --plan [random] SEED SECONDS | flip LOW HIGH SECONDS | flap KBIT PERIOD SECONDS
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/MovingDelay.h"
#include "tests/support/PathPlan.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::TPathPlan;
constexpr std::size_t kMaxHeld = 64u << 20;
constexpr unsigned char kCaller[4] = {10, 61, 1, 2};  // direction 0: to the caller
constexpr double kFlapRttMs = 50;

struct Held {
  Clock::time_point due;
  std::vector<char> packet;
};

// One direction's limit of rate: a token bucket (its theoretical arrival time, as GCRA keeps it)
// whose backlog waits in a drop-tail queue.
struct Shaper {
  double full = 0;                                   // s: when the bucket would be full again
  std::deque<std::pair<double, std::size_t>> queue;  // when each waiting packet leaves, its bytes
  std::size_t bytes = 0;

  // When a packet of n bytes that arrives at t seconds leaves, or nothing if the queue is full.
  // A queue at the sender is played here, in the router, as well: what it drops is lost on the
  // path, where a sender's own queue would have held its writes back instead.
  std::optional<double> Leaves(double t, std::size_t n, double kbit, double queueS) {
    for (; !queue.empty() && queue.front().first <= t; queue.pop_front())
      bytes -= queue.front().second;
    if (kbit <= 0) return t;
    const double rate = kbit * 125;  // bytes a second
    constexpr double kBurst = TPathPlan::kBurstBytes;
    if (static_cast<double>(bytes + n) > rate * queueS + kBurst) return std::nullopt;
    double leaves = std::max(t, full - (kBurst - static_cast<double>(n)) / rate);
    if (!queue.empty()) leaves = std::max(leaves, queue.back().first);
    full = std::max(full, leaves) + static_cast<double>(n) / rate;
    if (leaves > t) queue.emplace_back(leaves, n), bytes += n;
    return leaves;
  }
};

int OpenTun(const char* name) {
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  ifreq ifr{};
  ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
  if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The link bench's view of a plan: a line a second.
void PrintPlan(const TPathPlan& plan) {
  const double step = TPathPlan::kStepS;
  for (int t = 0; t <= plan.Seconds(); ++t) {
    // Half a step in, so that no rounding of t / step falls into the second before.
    const double at = t + step / 2;
    bool carries = true, exempt = false;
    for (double s = at; s < t + 1; s += step)
      carries = carries && plan.Carries(s), exempt = exempt || plan.Exempt(s);
    std::printf("%d %.0f %.3f %.1f %.1f %d %d %d %.2f %.2f\n", t, plan.RttMs(at), plan.Loss(at),
                plan.Kbit(0, at), plan.Kbit(1, at), plan.Router(at), carries, exempt,
                plan.SlowSince(0, at), plan.SlowSince(1, at));
  }
}

// The plan that the n words at args name, if they name one.
std::optional<TPathPlan> NamedPlan(int n, char** args) {
  using testsupport::TPathSpan;
  const std::string_view kind = n > 0 ? args[0] : "";
  if (kind == "random" && n == 3)
    return TPathPlan::Draw(std::strtoul(args[1], nullptr, 10), std::atof(args[2]));
  if ((kind != "flip" && kind != "flap") || n != 4) return std::nullopt;
  const double seconds = std::atof(args[3]);
  if (kind == "flip")
    return TPathPlan(
        {TPathSpan::Moving(TPathSpan::TRtt::Flip, std::atof(args[1]), std::atof(args[2]))},
        seconds);
  TPathSpan span = TPathSpan::Fixed(kFlapRttMs);
  span.kbit[0] = span.kbit[1] = std::atof(args[1]);
  span.router = true, span.flapS = std::atof(args[2]);
  return TPathPlan({span}, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--plan") == 0) {
    // "--plan SEED SECONDS" names random's plan, as the bench first asked for it.
    const bool seeded = argc == 4 && std::isdigit(static_cast<unsigned char>(argv[2][0]));
    const std::optional<TPathPlan> named =
        seeded ? TPathPlan::Draw(std::strtoul(argv[2], nullptr, 10), std::atof(argv[3]))
               : NamedPlan(argc - 2, argv + 2);
    if (named) PrintPlan(*named);
    return named ? 0 : 2;
  }
  std::optional<TPathPlan> plan = argc >= 3 ? NamedPlan(argc - 2, argv + 2) : std::nullopt;
  const bool planned = plan.has_value();
  const bool moves =
      argc == 7 && (std::strcmp(argv[4], "wander") == 0 || std::strcmp(argv[4], "spikes") == 0);
  if (argc != 3 && argc != 4 && argc != 6 && !moves && !planned) {
    std::fprintf(stderr,
                 "usage: pathdelay DEVICE MS [LOSS [AFTER LATER | wander LOW HIGH | spikes LOW "
                 "HIGH]]\n       pathdelay DEVICE random SEED SECONDS | flip LOW HIGH SECONDS | "
                 "flap KBIT PERIOD SECONDS\n       pathdelay --plan [random] SEED SECONDS | flip "
                 "LOW HIGH SECONDS | flap KBIT PERIOD SECONDS\n");
    return 2;
  }
  const int fd = OpenTun(argv[1]);
  if (fd < 0) {
    std::perror("pathdelay: /dev/net/tun");
    return 1;
  }
  // SIGTERM ends the loop, through poll, so that the counts can be said.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  ::sigprocmask(SIG_BLOCK, &ending, nullptr);
  const int ended = ::signalfd(-1, &ending, SFD_CLOEXEC);
  const auto delay = std::chrono::milliseconds(std::atol(argv[2]));
  const double loss = argc >= 4 && !planned ? std::atof(argv[3]) / 100 : 0;
  const auto begun = Clock::now();
  const auto change = begun + std::chrono::seconds(argc == 6 ? std::atol(argv[4]) : 0);
  const auto later = argc == 6 ? std::chrono::milliseconds(std::atol(argv[5])) : delay;
  const std::uint32_t seed = planned && std::strcmp(argv[2], "random") == 0
                                 ? std::strtoul(argv[3], nullptr, 10)
                                 : std::random_device{}();
  std::mt19937 random(seed);
  std::unique_ptr<testsupport::TMovingDelay> moving;
  if (moves) {
    using testsupport::TMovingDelay;
    const auto shape =
        argv[4][0] == 's' ? TMovingDelay::TShape::Spikes : TMovingDelay::TShape::Wander;
    moving = std::make_unique<TMovingDelay>(shape, std::atof(argv[5]), std::atof(argv[6]), seed);
    std::fprintf(stderr, "pathdelay: %s %s to %s ms, seed %u\n", argv[4], argv[5], argv[6], seed);
  }
  if (planned) {
    std::string named;
    for (int i = 2; i < argc; ++i) named += std::string(" ") + argv[i];
    std::fprintf(stderr, "pathdelay:%s s:\n%s", named.c_str(), plan->Describe().c_str());
  }
  Shaper shapers[2];
  std::deque<Held> held[2];  // by direction with a plan, else all in the first
  std::size_t heldBytes = 0;
  long forwarded = 0, lost = 0, dropped = 0;
  std::vector<char> buffer(65536);
  for (;;) {
    int timeout = -1;
    for (const auto& waiting : held) {
      if (waiting.empty()) continue;
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(waiting.front().due - Clock::now());
      const int ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {ended, POLLIN, 0}};
    if (::poll(p, 2, timeout) < 0 && errno != EINTR) return 1;
    if (p[1].revents & POLLIN) break;
    if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return 1;
    const ssize_t n = p[0].revents & POLLIN ? ::read(fd, buffer.data(), buffer.size()) : 0;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return 1;
    if (n > 0) {
      const auto size = static_cast<std::size_t>(n);
      const auto now = Clock::now();
      const double t = std::chrono::duration<double>(now - begun).count();
      const int dir = plan && size >= 20 && std::memcmp(&buffer[16], kCaller, 4) != 0 ? 1 : 0;
      const bool gone = std::bernoulli_distribution(plan ? plan->Loss(t) : loss)(random);
      const std::optional<double> leaves =
          gone || heldBytes + size > kMaxHeld ? std::nullopt
          : plan ? shapers[dir].Leaves(t, size, plan->Kbit(dir, t), plan->QueueS(t))
                 : std::optional<double>(t);
      if (gone) {
        ++lost;
      } else if (!leaves) {
        ++dropped;
      } else {
        auto due = now + (now >= change ? later : delay);
        const double ms = moving ? moving->At(t) : plan ? plan->RttMs(t) / 2 : -1;
        if (ms >= 0) {
          due = begun + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(*leaves + ms / 1000));
        }
        if (!held[dir].empty()) due = std::max(due, held[dir].back().due);
        held[dir].push_back({due, std::vector<char>(buffer.data(), buffer.data() + n)});
        heldBytes += size;
      }
    }
    const auto now = Clock::now();
    for (auto& waiting : held) {
      for (; !waiting.empty() && waiting.front().due <= now; waiting.pop_front(), ++forwarded) {
        // A packet the kernel refuses back is lost, as on a path.
        (void)!::write(fd, waiting.front().packet.data(), waiting.front().packet.size());
        heldBytes -= waiting.front().packet.size();
      }
    }
  }
  if (plan) {
    std::fprintf(stderr,
                 "pathdelay: %ld packets forwarded, %ld lost at random, %ld dropped by a full "
                 "queue\n",
                 forwarded, lost, dropped);
  }
  return 0;
}
