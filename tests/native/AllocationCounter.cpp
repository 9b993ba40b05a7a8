#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
 #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  #define KESTRIN_SANITIZED_ALLOCATOR 1
 #endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define KESTRIN_SANITIZED_ALLOCATOR 1
#endif

#if KESTRIN_SANITIZED_ALLOCATOR
 #include <sanitizer/allocator_interface.h>
#endif

namespace
{
thread_local bool armed = false;
thread_local std::size_t count = 0;

#if KESTRIN_SANITIZED_ALLOCATOR
// The sanitizers define operator new and delete themselves (a second
// definition does not link under TSan, and would hide mismatches from ASan);
// their allocator's hook sees every allocation instead.
void onAllocate (const volatile void*, std::size_t)
{
    if (armed)
        ++count;
}
void onFree (const volatile void*) {}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocate, onFree);
#else
void* allocate (std::size_t size)
{
    if (armed)
        ++count;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
#endif
} // namespace

namespace allocation_counter
{
void arm() noexcept { count = 0; armed = true; }
std::size_t disarm() noexcept { armed = false; return count; }
} // namespace allocation_counter

#if ! KESTRIN_SANITIZED_ALLOCATOR
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
#endif
