// Socket helpers of the device access programs: address resolution, exact receive and send,
// receiving one protocol packet, listening and connecting on TCP.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "zan/include/ZanProtocol.h"

// Receives exactly `n` bytes, repeating short and interrupted receives. Returns n, fewer when
// the peer closed the connection first, 0 on a socket error (a receive time-out included);
// a nonpositive n is returned at once.
int zan_recv_all(int fd, void* buf, int n);

// Sends all bytes, repeating short and interrupted sends; never raises SIGPIPE.
bool zan_send_all(int fd, const void* buf, size_t n);

// Fills an IPv4 address: no host (nullptr or "") is any address; a dotted address, the text
// "255.255.255.255", or a host name looked up with the resolver. The port text is a number
// (decimal, 0x hexadecimal, 0 octal) or a TCP service name. 0 on success, -1 when the host or
// service cannot be found.
int zan_resolve_address(const char* host, const char* port, sockaddr_in* out);

// Reads one packet into `buf` (ZAN_MAX_PACKET_SIZE bytes): the 2-byte size first, then the rest.
// A closed connection, a socket error, a size above 1088 or a packet cut short ORs CONNECTION
// into `error` and leaves type ZAN_PKT_NO_PKT_IN_BUF and size 0 in the buffer; false then. A
// size below 4 is received as it is (the caller refuses it as malformed).
bool zan_receive_packet(int fd, uint8_t* buf, zan_error_word& error);
// The size field of the packet last received into `buf`.
inline size_t zan_packet_size(const uint8_t* buf) { return zan_get_u16(buf); }

// A TCP listener on `host` (nullptr: any address) and `port` (0: a free port), SO_REUSEADDR,
// backlog 5. The socket or -1; nothing is left open on failure.
int zan_listen_tcp(const char* host, uint16_t port);
// A TCP connection to host and port, or -1.
int zan_connect_tcp(const char* host, uint16_t port);
// The local port of a socket, or -1.
int zan_socket_port(int fd);
// Switches Nagle's algorithm off and raises the send buffer to 0x44000 bytes; false when the
// send buffer cannot be set.
bool zan_tune_socket(int fd);
// Bounds every later receive on the socket to `ms` milliseconds (0: no bound).
void zan_set_receive_timeout(int fd, int ms);
// Bounds every later send on the socket to `ms` milliseconds (0: no bound); a send that cannot
// go on within it fails.
void zan_set_send_timeout(int fd, int ms);
// Waits up to `ms` milliseconds (-1: no bound) until the socket is readable (data, or the peer
// closed). True when it is.
bool zan_wait_readable(int fd, int ms);
// Closes a socket if it is open and marks it closed.
void zan_close_socket(int& fd);

// Who holds the other end of a connected TCP socket. Every device access program serves, and
// trusts, only peers of its own user (root counting as the own user): a peer on this host is
// looked up in the kernel's socket tables by its address and port, which give the user that
// created its socket.
enum class zan_peer_owner {
  Own,      // a socket of this process's user, or of root
  Other,    // a socket of another user of this host
  Unknown,  // a peer on this host whose socket no process holds any more (or cannot be found)
  Remote,   // a peer on another host: the server's key words decide
};
// The owner of `fd`'s peer; `uid`, when given, gets its user id (Own and Other).
zan_peer_owner zan_peer_owner_of(int fd, uint32_t* uid = nullptr);
// True when the peer may be trusted as this user's own program (Own or Remote).
inline bool zan_peer_is_trusted(zan_peer_owner owner) {
  return owner == zan_peer_owner::Own || owner == zan_peer_owner::Remote;
}
// A short text for a refused peer: "user 1001" or "a peer whose owner cannot be told".
std::string zan_peer_owner_text(zan_peer_owner owner, uint32_t uid);
