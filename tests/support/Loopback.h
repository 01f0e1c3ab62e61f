/*
 * Opens a TCP listener reachable only from this machine and reports which port the system gave it.
 */
#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The address of `port` on 127.0.0.1.
inline sockaddr_in loopbackAddress(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

struct LoopbackListener {
    int fd = -1;
    quint16 port = 0;
};

// A socket listening on 127.0.0.1 at a port the system picks; fd is -1 when that fails.
inline LoopbackListener listenOnLoopback(int backlog, int socketFlags = SOCK_CLOEXEC | SOCK_NONBLOCK) {
    // With the default flags the descriptor is closed on exec and accepting on it does not block.
    LoopbackListener listener{::socket(AF_INET, SOCK_STREAM | socketFlags, 0), 0};
    // Port 0 lets the system choose; getsockname then overwrites the address with the real port,
    // which is read back below in host byte order.
    sockaddr_in address = loopbackAddress(0);
    socklen_t size = sizeof address;
    if (listener.fd < 0 || ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.fd, backlog) != 0 ||
        ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener.fd >= 0)
            ::close(listener.fd);
        // The caller owns a returned descriptor; on failure it is already closed.
        return {};
    }
    listener.port = ntohs(address.sin_port);
    return listener;
}
