#pragma once

#include <atomic>
#include <cstddef>

// Counts heap allocations made on the thread that armed it, so a test can
// check that a stretch of audio-thread code allocates nothing.
namespace allocation_counter
{
void arm() noexcept;
std::size_t disarm() noexcept; // returns the allocations since arm()
}
