// Which device each ComPort name stands for, and whether a port can be opened right now.
//
// COM1 … COM4 are /dev/ttyUSB0 … /dev/ttyUSB3 unless the settings map them elsewhere; the
// environment variables VELTA_COM1 … VELTA_COM4 override both (tests and the simulator).
#pragma once

#include <QString>

inline constexpr int kFirstComNumber = 1;
inline constexpr int kLastComNumber = 4;

QString ComName(int comNumber);
QString DefaultDevicePath(int comNumber);
// The path from the settings, or the default when none is stored; the environment not included.
QString ConfiguredDevicePath(int comNumber);
void SetConfiguredDevicePath(int comNumber, const QString& path);
// Environment override, or empty when the variable is unset.
QString DeviceOverride(int comNumber);
// What the program opens for the port: the override, else the configured path.
QString PortDevicePath(int comNumber);

// True when the port exists and is free: not in exclusive mode, locked or named by a live lock
// file, whether this program or another one holds it. Found out without configuring the port,
// so a program using it without a lock keeps its line settings.
bool CanOpenPort(const QString& devicePath);
