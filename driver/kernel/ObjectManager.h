// Referenced kernel objects (threads, registry keys) and the handles that name them.
#pragma once

#include <functional>

#include "driver/kernel/KernelTypes.h"

struct OBJECT_HANDLE_INFORMATION {
    ULONG HandleAttributes;
    ACCESS_MASK GrantedAccess;
};
using POBJECT_HANDLE_INFORMATION = OBJECT_HANDLE_INFORMATION*;
using POBJECT_TYPE = PVOID;

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type,
                                   KPROCESSOR_MODE mode, PVOID* object,
                                   POBJECT_HANDLE_INFORMATION info);
VOID ObReferenceObject(PVOID object);
LONG_PTR ObfDereferenceObject(PVOID object);
NTSTATUS ZwClose(HANDLE handle);
// Waits for the object a handle names (STATUS_INVALID_HANDLE when it names none).
NTSTATUS ZwWaitForSingleObject(HANDLE handle, BOOLEAN alertable, PLARGE_INTEGER timeout);

// For the layer's own object kinds: an object starts with `references` and is destroyed by
// `destroy` when the last one is released.
void ObpRegisterObject(PVOID object, LONG references, std::function<void()> destroy);
// A new handle to a registered object; the handle holds one reference of its own.
HANDLE ObpCreateHandle(PVOID object);
// The object a handle names, or null.
PVOID ObpObjectOfHandle(HANDLE handle);

namespace ksim {
// The next `count` references taken by handle fail with `status`.
void FailReferencesByHandle(NTSTATUS status, ULONG count);
SIZE_T LiveObjects();
SIZE_T OpenHandles();
}  // namespace ksim
