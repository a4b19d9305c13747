// Floor of a download: a raw termios reader that sends "A" at 9600 8N1, reads the gauge's reply
// until its five counts say it is complete, and writes the bytes to a file with fsync.
// Usage: termios-download-floor DEVICE OUTPUT
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

bool SetRaw9600(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    cfsetspeed(&settings, B9600);
    settings.c_cflag |= CLOCAL | CREAD;
    return tcsetattr(fd, TCSANOW, &settings) == 0 && tcflush(fd, TCIFLUSH) == 0;
}

// 5 count bytes, then two bytes per reading.
std::size_t ExpectedLength(const std::vector<unsigned char>& reply) {
    if (reply.size() < 5) return 0;
    std::size_t readings = 0;
    for (int i = 0; i < 5; ++i) readings += reply[i];
    return 5 + 2 * readings;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) return 2;
    const int port = open(argv[1], O_RDWR | O_NOCTTY);
    if (port < 0 || !SetRaw9600(port) || write(port, "A", 1) != 1) return 1;
    std::vector<unsigned char> reply;
    unsigned char buffer[4096];
    while (reply.size() < 5 || reply.size() < ExpectedLength(reply)) {
        const ssize_t got = read(port, buffer, sizeof buffer);
        if (got <= 0) return 1;
        reply.insert(reply.end(), buffer, buffer + got);
    }
    close(port);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || write(out, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()) ||
        fsync(out) != 0 || close(out) != 0) {
        return 1;
    }
    return 0;
}
