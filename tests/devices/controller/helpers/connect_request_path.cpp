// For each IPv4 address on the command line: a connection from this machine to that address, accepted on
// a dual-stack socket as the connect-request listener accepts one, and whether the listener counts its path
// as a VPN by this machine's interfaces. One line each: "<address> <accepted local address> vpn|direct",
// or "<address> unreachable".
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>

#include "devices/connect/ConnectRequestListener.h"
#include "platform/network/NetworkInterfaces.h"

namespace {

// The local end, as numeric text, of a connection to `address` accepted on an IPv6 socket of any address.
std::optional<std::string> acceptedLocalAddress(const std::string& address) {
    std::optional<std::string> local;
    const int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
    const int no = 0;
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    socklen_t size = sizeof any;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener >= 0 && client >= 0 && ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no) == 0 &&
        ::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 && ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&any), &size) == 0 &&
        ::inet_pton(AF_INET, address.c_str(), &to.sin_addr) == 1) {
        to.sin_port = any.sin6_port;
        if (::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            const int accepted = ::accept(listener, nullptr, nullptr);
            sockaddr_storage end{};
            socklen_t endSize = sizeof end;
            char host[NI_MAXHOST] = {};
            if (accepted >= 0 && ::getsockname(accepted, reinterpret_cast<sockaddr*>(&end), &endSize) == 0 &&
                ::getnameinfo(reinterpret_cast<sockaddr*>(&end), endSize, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
                local = host;
            if (accepted >= 0) ::close(accepted);
        }
    }
    if (client >= 0) ::close(client);
    if (listener >= 0) ::close(listener);
    return local;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string address = argv[i];
        const auto local = acceptedLocalAddress(address);
        if (!local) {
            std::cout << address << " unreachable\n";
            continue;
        }
        const bool vpn = velkora::connectRequestPathUsesVPN(velkora::systemNetworkInterfaces(), *local);
        std::cout << address << " " << *local << (vpn ? " vpn" : " direct") << "\n";
    }
    return 0;
}
