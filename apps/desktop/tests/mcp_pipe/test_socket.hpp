/*
 * Puts the few socket calls the raw TCP client makes behind one set of names, with a Winsock
 * branch and a POSIX branch chosen at compile time. Each branch supplies the socket handle and its
 * invalid value, a send flag, half-close, send and receive timeouts, and tests of the last error
 * for a timeout or a reset. On Windows, Winsock is started once during static initialisation,
 * before any socket is opened.
 */
#pragma once
// The few socket calls the raw-socket tests make, on POSIX and on Winsock alike.
#include <chrono>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tl::desktop::testing {

#ifdef _WIN32
using NativeSocket = SOCKET;
inline constexpr NativeSocket kNoSocket = INVALID_SOCKET;
// Winsock raises no SIGPIPE, so sends need no flag; on POSIX, MSG_NOSIGNAL makes a write to a
// closed peer fail with an error instead of ending the test process.
inline constexpr int kNoSignal = 0;
// Winsock must be started once in a process before its first call.
inline const bool kWinsockStarted = [] {
  WSADATA data;
  // An inline variable has one definition per program, so this runs once however many files
  // include the header.
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
inline void close_socket(NativeSocket s) { ::closesocket(s); }
inline void shutdown_send(NativeSocket s) { ::shutdown(s, SD_SEND); }
inline void set_receive_timeout(NativeSocket s, std::chrono::milliseconds t) {
  // Winsock takes these timeouts as a DWORD count of milliseconds, not as a timeval.
  DWORD ms = static_cast<DWORD>(t.count());
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
inline void set_send_timeout(NativeSocket s, std::chrono::milliseconds t) {
  DWORD ms = static_cast<DWORD>(t.count());
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
inline bool last_error_timed_out() {
  int e = WSAGetLastError();
  return e == WSAETIMEDOUT || e == WSAEWOULDBLOCK;
}
inline bool last_error_reset() {
  int e = WSAGetLastError();
  return e == WSAECONNRESET || e == WSAECONNABORTED;
}
inline void sleep_briefly() { ::Sleep(10); }
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
inline constexpr int kNoSignal = MSG_NOSIGNAL;
inline void close_socket(NativeSocket s) { ::close(s); }
inline void shutdown_send(NativeSocket s) { ::shutdown(s, SHUT_WR); }
inline timeval to_timeval(std::chrono::milliseconds t) {
  // Splits milliseconds into whole seconds and microseconds: 1500 ms gives 1 s and 500000 µs.
  return timeval{static_cast<time_t>(t.count() / 1000),
                 static_cast<suseconds_t>((t.count() % 1000) * 1000)};
}
inline void set_receive_timeout(NativeSocket s, std::chrono::milliseconds t) {
  timeval tv = to_timeval(t);
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}
inline void set_send_timeout(NativeSocket s, std::chrono::milliseconds t) {
  timeval tv = to_timeval(t);
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}
inline bool last_error_timed_out() { return errno == EAGAIN || errno == EWOULDBLOCK; }
// EPIPE is counted with resets because a write to a peer that has closed reports it.
inline bool last_error_reset() { return errno == ECONNRESET || errno == EPIPE; }
inline void sleep_briefly() { ::usleep(10000); }
#endif

}  // namespace tl::desktop::testing
