// Basic types of the kernel-services layer, named as the kernel names them.
#pragma once

#include <cstddef>
#include <cstdint>

using UCHAR = std::uint8_t;
using CHAR = char;
using CCHAR = char;
using BOOLEAN = std::uint8_t;
using USHORT = std::uint16_t;
using CSHORT = std::int16_t;
using SHORT = std::int16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using SIZE_T = std::size_t;
using PVOID = void*;
using VOID = void;
using WCHAR = char16_t;  // the kernel's wide character is 16 bits wide
using NTSTATUS = LONG;
using KIRQL = UCHAR;
using KPRIORITY = LONG;
using ACCESS_MASK = ULONG;
using HANDLE = void*;
using DEVICE_TYPE = ULONG;

using PUCHAR = UCHAR*;
using PBOOLEAN = BOOLEAN*;
using PUSHORT = USHORT*;
using PULONG = ULONG*;
using PLONG = LONG*;
using PWCHAR = WCHAR*;
using PHANDLE = HANDLE*;

// BOOLEAN is a whole byte, so a true value need not equal TRUE: 2 is true but differs from 1.
// Storing a wider mask such as 0x100 in it leaves 0.
constexpr BOOLEAN TRUE = 1;
constexpr BOOLEAN FALSE = 0;

union LARGE_INTEGER {
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

// Readers must go by Length, since Buffer need not end in a zero. Four characters give a Length of
// 8, not 4.
struct UNICODE_STRING {
    USHORT Length;  // bytes, without a terminator
    USHORT MaximumLength;
    PWCHAR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;

enum KPROCESSOR_MODE : CHAR { KernelMode = 0, UserMode = 1 };
enum KWAIT_REASON { Executive = 0 };
enum WAIT_TYPE { WaitAll = 0, WaitAny = 1 };

// The numeric order matters: the level checks compare these values with < and >.
constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;

// The first character goes into the lowest byte, so 'A', 'B', 'C', 'D' give 0x44434241, which
// reads ABCD in little-endian memory. The UCHAR casts keep a negative char from sign-extending
// over the other bytes.
constexpr ULONG MakePoolTag(char a, char b, char c, char d) {
    return ULONG(UCHAR(a)) | ULONG(UCHAR(b)) << 8 | ULONG(UCHAR(c)) << 16 | ULONG(UCHAR(d)) << 24;
}

// Declared here without their members, so headers can pass pointers to them without including the
// definitions.
struct DEVICE_OBJECT;
struct DRIVER_OBJECT;
struct IRP;
struct KEVENT;
struct KTHREAD;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PIRP = IRP*;
using PKEVENT = KEVENT*;
using PKTHREAD = KTHREAD*;
using PETHREAD = KTHREAD*;

VOID RtlInitUnicodeString(PUNICODE_STRING destination, const WCHAR* source);
