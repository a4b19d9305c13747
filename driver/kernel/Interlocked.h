// Interlocked operations on shared driver fields.
#pragma once

#include <atomic>

#include "driver/kernel/KernelTypes.h"

// fetch_add returns the old value, so one is added to give the caller the new one: a field of 4
// becomes 5 and 5 is returned.
inline LONG InterlockedIncrement(volatile LONG* target) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target)).fetch_add(1) + 1;
}
inline LONG InterlockedDecrement(volatile LONG* target) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target)).fetch_sub(1) - 1;
}
// Returns the previous value, so of several threads swapping in the same marker just one sees the
// old state.
inline LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target)).exchange(value);
}
template <typename T>
T* InterlockedExchangePointer(T* volatile* target, T* value) {
    return std::atomic_ref<T*>(*const_cast<T**>(target)).exchange(value);
}
// A plain read of a field that other threads change only through the operations above.
inline LONG InterlockedRead(volatile LONG* target) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target)).load();
}
inline BOOLEAN ReadBooleanAcquire(volatile BOOLEAN* source) {
    return std::atomic_ref<BOOLEAN>(*const_cast<BOOLEAN*>(source)).load(std::memory_order_acquire);
}
// Pairs with ReadBooleanAcquire: a thread that reads the value stored here also sees everything
// written before the store.
inline VOID WriteBooleanRelease(volatile BOOLEAN* destination, BOOLEAN value) {
    std::atomic_ref<BOOLEAN>(*const_cast<BOOLEAN*>(destination))
        .store(value, std::memory_order_release);
}
template <typename T>
T* InterlockedReadPointer(T* volatile* target) {
    return std::atomic_ref<T*>(*const_cast<T**>(target)).load();
}
