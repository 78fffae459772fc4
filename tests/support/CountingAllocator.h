#pragma once

// Replaces the heap functions of the test binary with ones that count the calls made on a thread
// while `countingAllocations` is set, so that real-time paths can be shown to touch the heap not
// at all. Every call counts: the C functions (malloc, calloc, realloc, free and the aligned
// forms, which the framework's HeapBlock and MidiMessage use) and the C++ operators, which go
// through them. Replacement functions may exist once per program: include this header from
// exactly one source file of a test binary.
//
// A sanitizer brings its own heap functions, which cannot be replaced; a sanitized build counts
// the same calls through the sanitizer's allocation hooks instead. ThreadSanitizer's runtime
// defines the C++ operators as well (strongly, so a second definition fails to link): under it
// the operators stay the runtime's, whose allocations reach the same hooks.

#include "SanitizedBuild.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if NIMBREL_SANITIZED_BUILD
 #define NIMBREL_COUNT_C_HEAP 0
#else
 #define NIMBREL_COUNT_C_HEAP 1
#endif

#if NIMBREL_THREAD_SANITIZED_BUILD
 #define NIMBREL_REPLACE_OPERATORS 0
#else
 #define NIMBREL_REPLACE_OPERATORS 1
#endif

namespace
{
std::atomic<long> allocationCount { 0 };
thread_local bool countingAllocations = false;

inline void countHeapCall() noexcept
{
    if (countingAllocations)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

// The operators need not count: the C functions they call do (replaced, or through the hooks).
inline void countOperatorCall() noexcept {}

#if ! NIMBREL_COUNT_C_HEAP
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                          void (*freeHook) (const volatile void*));

void countSanitizedAllocation (const volatile void*, std::size_t) { countHeapCall(); }
void countSanitizedRelease (const volatile void* memory)
{
    if (memory != nullptr)
        countHeapCall();
}

[[maybe_unused]] const int sanitizerHooksInstalled
    = __sanitizer_install_malloc_and_free_hooks (countSanitizedAllocation, countSanitizedRelease);
#endif

#if NIMBREL_REPLACE_OPERATORS
void* countedAllocate (std::size_t size)
{
    countOperatorCall();

    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void* countedAllocateAligned (std::size_t size, std::align_val_t alignment)
{
    countOperatorCall();

    const auto align = static_cast<std::size_t> (alignment);
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* memory = std::aligned_alloc (align, rounded))
        return memory;
    throw std::bad_alloc();
}

void countedFree (void* memory) noexcept
{
    countOperatorCall();
    std::free (memory);
}
#endif
} // namespace

#if NIMBREL_COUNT_C_HEAP
// glibc's own entry points, which the replacements forward to.
extern "C"
{
void* __libc_malloc (std::size_t size);
void* __libc_calloc (std::size_t count, std::size_t size);
void* __libc_realloc (void* memory, std::size_t size);
void* __libc_memalign (std::size_t alignment, std::size_t size);
void __libc_free (void* memory);

void* malloc (std::size_t size) noexcept
{
    countHeapCall();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    countHeapCall();
    return __libc_calloc (count, size);
}

void* realloc (void* memory, std::size_t size) noexcept
{
    countHeapCall();
    return __libc_realloc (memory, size);
}

void free (void* memory) noexcept
{
    if (memory != nullptr)
        countHeapCall();
    __libc_free (memory);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    countHeapCall();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    countHeapCall();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    countHeapCall();
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* memory = __libc_memalign (alignment, size);
    if (memory == nullptr)
        return ENOMEM;
    *result = memory;
    return 0;
}
} // extern "C"
#endif

#if NIMBREL_REPLACE_OPERATORS
void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return countedAllocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return countedAllocateAligned (size, alignment); }
void operator delete (void* memory) noexcept { countedFree (memory); }
void operator delete[] (void* memory) noexcept { countedFree (memory); }
void operator delete (void* memory, std::size_t) noexcept { countedFree (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { countedFree (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { countedFree (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { countedFree (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { countedFree (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { countedFree (memory); }
#endif
