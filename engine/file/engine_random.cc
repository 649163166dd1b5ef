// The engine's pseudo-random generator, seeded once per process.

#include "engine/file/engine_random.h"

#include <mutex>
#include <random>

namespace vlm {

uint32_t EngineRandomBelow(uint32_t bound) {
  static std::mutex mutex;
  static std::mt19937_64 generator{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  std::lock_guard<std::mutex> lock(mutex);
  return std::uniform_int_distribution<uint32_t>(0, bound - 1)(generator);
}

}  // namespace vlm
