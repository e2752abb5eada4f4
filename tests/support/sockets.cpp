/*
 * Opens raw TCP connections to loopback ports and finds free ones. envoyer_brut builds on
 * connexion_brute, alternating sends and reads on one socket under a single 20-second deadline,
 * then reads until the peer closes.
 */
#include "tests/support/sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace orva::test {

int connexion_brute(int port, const std::string& depuis) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in source{};
  source.sin_family = AF_INET;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // An empty depuis skips the bind and leaves the source address to the system. Otherwise the
  // source port stays 0, so only the address is imposed.
  if ((!depuis.empty() && (::inet_pton(AF_INET, depuis.c_str(), &source.sin_addr) != 1 ||
                           ::bind(s, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)) ||
      ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// The socket is closed before returning, so the port is not reserved: another process may take it
// before the caller does.
int port_libre() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  int port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

std::string envoyer_brut(int port, const std::vector<std::string>& envois) {
  const int s = connexion_brute(port);
  if (s < 0) return "[connexion refusée]";
  std::string lu;
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Lit ce qui arrive ; faux quand la console a fermé ou que le délai est passé.
  auto lire = [&] {
    while (std::chrono::steady_clock::now() < fin) {
      pollfd p{s, POLLIN, 0};
      // Waits at most one second at a time, so a silent peer cannot hold the loop far past the
      // deadline.
      if (::poll(&p, 1, 1000) <= 0) continue;
      char tampon[8192];
      const ssize_t n = ::recv(s, tampon, sizeof tampon, 0);
      if (n <= 0) return false;
      lu.append(tampon, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  };
  bool ouverte = true;
  for (std::size_t i = 0; i < envois.size() && ouverte; ++i) {
    const std::string& octets = envois[i];
    std::size_t envoye = 0;
    while (envoye < octets.size()) {
      const ssize_t n = ::send(s, octets.data() + envoye, octets.size() - envoye, MSG_NOSIGNAL);
      if (n <= 0) break;  // la console a pu fermer avant la fin : sa réponse reste à lire
      envoye += static_cast<std::size_t>(n);
    }
    // One read that brings bytes is enough to release the next send. After the last send there is
    // no wait here; the loop below reads the rest.
    if (i + 1 < envois.size()) ouverte = lire();
  }
  while (ouverte) ouverte = lire();
  ::close(s);
  if (std::chrono::steady_clock::now() >= fin) lu += "[connexion restée ouverte]";
  return lu;
}

}  // namespace orva::test
