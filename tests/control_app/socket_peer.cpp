// A renderer stand-in for the socket tests, run as another user: connects to the given socket
// file, and prints "connected" and then "eof" once the server closes the connection.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::signal(SIGPIPE, SIG_IGN);  // the server may close before our write
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::printf("refused\n");
        return 1;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    const char pong[] = "\"Pong\"";
    (void)!::write(fd, pong, sizeof pong - 1);
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    std::printf("eof\n");
    return 0;
}
