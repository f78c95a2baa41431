// The pause the device access programs take between the steps of a device sequence (resets,
// activations, retries).
#pragma once

#include <chrono>
#include <thread>

// Sleeps `ms` milliseconds; 0 returns at once.
inline void zan_sleep_ms(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
