#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

#if JUCE_LINUX
 #include <sys/mman.h>
#endif

// Asks the system to back a large buffer that is about to be written for the
// first time with large pages where it can. On these machines each fresh
// 4 KiB page costs tens of microseconds on its first write, which for a
// result of tens of megabytes is a good part of the whole job. Only advice:
// nothing changes when the system declines.
inline void adviseLargePages (void* data, std::size_t bytes)
{
   #if JUCE_LINUX && defined (MADV_HUGEPAGE)
    constexpr std::size_t page = 4096, large = 2u << 20;
    if (data == nullptr || bytes < 2 * large)
        return;
    const auto start = ((std::uintptr_t) data + page - 1) & ~(std::uintptr_t) (page - 1);
    const auto end = ((std::uintptr_t) data + bytes) & ~(std::uintptr_t) (page - 1);
    if (end > start)
        madvise ((void*) start, end - start, MADV_HUGEPAGE);
   #else
    juce::ignoreUnused (data, bytes);
   #endif
}
