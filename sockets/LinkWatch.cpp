/*
 * Gives a socket the shared link timing, samples its path only while connected, and tells whether
 * a close's error means the system gave the link up.
 */
#include "sockets/LinkWatch.h"

void WatchLink(TCustomWSocket& socket) {
  socket.SetKeepAliveOnOff(wsKeepAliveOnCustom);
  socket.SetKeepAliveTime(kLinkIdleMs);
  socket.SetKeepAliveInterval(kLinkProbeMs);
  socket.SetUserTimeout(kLinkTimeoutMs);
  socket.SetRetransmitMax(kLinkRetransmitMaxMs);
  socket.SetWatchPath(true);
}

std::optional<TLinkState> SampleLink(TCustomWSocket& socket) {
  // Only wsConnected counts; a socket in wsSocksConnected gets no sample.
  if (socket.State() != wsConnected) return std::nullopt;
  return socket.SamplePath();
}

bool LinkGivenUp(std::uint16_t error) {
  namespace ws = platform::winsock;
  return error == ws::WSAETIMEDOUT || error == ws::WSAECONNABORTED ||
         error == ws::WSAEHOSTUNREACH || error == ws::WSAENETUNREACH;
}
