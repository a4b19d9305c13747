// Kept apart: the kernel's termios header cannot meet the C library's in one file.
#include "tools/brx2com-host/TerminalSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

std::optional<unsigned> ReadTerminalSpeed(int fd) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return std::nullopt;
    return settings.c_ospeed;
}

bool WriteTerminalSpeed(int fd, unsigned speed) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return false;
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = speed;
    settings.c_ospeed = speed;
    return ioctl(fd, TCSETS2, &settings) == 0;
}
