#pragma once
// A heap array that is released when its owner leaves scope. Holds null when the block could not
// be had; the caller tests the pointer. The block starts zeroed.
//
// Requests are limited the way the panel's 32-bit heap limited them: a negative count or a total
// of FFFFFFFFh bytes or more fails (null) instead of asking a 64-bit heap for gigabytes.
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "common/heap.h"

template <typename T>
class ScopedBuffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "ScopedBuffer holds plain data");

public:
    explicit ScopedBuffer(long long count) {
        if (count < 0) return;
        const unsigned long long bytes = static_cast<unsigned long long>(count) * sizeof(T);
        if (bytes / sizeof(T) != static_cast<unsigned long long>(count) || bytes >= 0xFFFFFFFFull) return;
        void* block = CommonHeapAlloc(bytes == 0 ? 1 : static_cast<std::size_t>(bytes));
        if (!block) return;
        std::memset(block, 0, bytes == 0 ? 1 : static_cast<std::size_t>(bytes));
        ptr_ = static_cast<T*>(block);
    }
    ~ScopedBuffer() { CommonHeapFree(ptr_); }

    ScopedBuffer(const ScopedBuffer&) = delete;
    ScopedBuffer& operator=(const ScopedBuffer&) = delete;

    T* get() const { return ptr_; }
    operator T*() const { return ptr_; }

private:
    T* ptr_ = nullptr;
};
