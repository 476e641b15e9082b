// Before <windows.h>, which the test server's header brings.
#include <winsock2.h>

#include "tests/support/http_test_server.h"

#include <stdexcept>

namespace pvtest {

// Binds a socket without ever listening on it, reads back the port number and lets it go.
int UnusedPort() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("no sockets");
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    // sin_port is still zero here, which makes bind choose a free port; getsockname then writes
    // that choice into addr.
    const bool found = s != INVALID_SOCKET &&
                       bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (s != INVALID_SOCKET)
        closesocket(s);
    WSACleanup();
    // Thrown only after the cleanup, so a failure still balances WSAStartup.
    if (!found)
        throw std::runtime_error("no free port");
    return ntohs(addr.sin_port);
}

} // namespace pvtest
