#!/usr/bin/env python3
"""Sends COUNT bytes through a serial terminal whose far end is a loop-back plug and reads them
back, in raw mode at RATE baud with RTS/CTS flow control; prints the seconds it took and checks
every byte. Any rate works: it is set through the kernel's second termios layout."""
import fcntl
import os
import struct
import sys
import termios
import threading
import time

TCGETS2, TCSETS2 = 0x802C542A, 0x402C542B
CBAUD, BOTHER, IBSHIFT, CRTSCTS = 0o010017, 0o010000, 16, 0o20000000000
LAYOUT = "4I B 19s 2I"  # flags, line discipline, control characters, input and output rate


def set_rate(fd, rate):
    flags_i, flags_o, cflag, lflag, line, cc, _, _ = struct.unpack(
        LAYOUT, fcntl.ioctl(fd, TCGETS2, bytes(struct.calcsize(LAYOUT))))
    cflag &= ~(CBAUD | (CBAUD << IBSHIFT))
    cflag |= BOTHER | (BOTHER << IBSHIFT) | CRTSCTS
    fcntl.ioctl(fd, TCSETS2, struct.pack(LAYOUT, flags_i, flags_o, cflag, lflag, line, cc, rate, rate))


def main():
    path, rate, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    settings = termios.tcgetattr(fd)
    settings[0] = settings[1] = settings[3] = 0  # raw: no input, output or local processing
    settings[2] |= termios.CS8 | termios.CREAD | termios.CLOCAL
    termios.tcsetattr(fd, termios.TCSANOW, settings)
    set_rate(fd, rate)
    time.sleep(0.2)  # the host applies the settings before the first byte
    sent = bytes(((i * 131) ^ (i >> 8)) & 0xFF for i in range(count))

    def write_all():
        view = memoryview(sent)
        while view:
            view = view[os.write(fd, view[:4096]):]

    start = time.monotonic()
    writer = threading.Thread(target=write_all)
    writer.start()
    received = bytearray()
    while len(received) < count:
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        received += chunk
    took = time.monotonic() - start
    writer.join()
    os.close(fd)
    if bytes(received) != sent:
        sys.exit(f"{len(received)} of {count} bytes came back, or not byte for byte")
    print(f"{took:.3f}")


main()
