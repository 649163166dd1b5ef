// The engine's pseudo-random generator, seeded once per process from the system's entropy.
// It fills the password check block and spreads object ids of read-only files; it is not the
// application's secure source.
#pragma once

#include <cstdint>

namespace vlm {

// A uniform value in 0..bound-1 (bound > 0). Thread-safe.
uint32_t EngineRandomBelow(uint32_t bound);

}  // namespace vlm
