// The installed engine hooks, and the silent-mode answers used when none are installed.

#include "engine/file/engine_hooks.h"

#include <mutex>

namespace vlm {
namespace {
std::mutex gHooksMutex;
std::shared_ptr<TVLMEngineHooks> gHooks;
}  // namespace

std::shared_ptr<TVLMEngineHooks> EngineHooks() {
  std::lock_guard<std::mutex> lock(gHooksMutex);
  return gHooks;
}

void SetEngineHooks(std::shared_ptr<TVLMEngineHooks> hooks) {
  std::lock_guard<std::mutex> lock(gHooksMutex);
  gHooks = std::move(hooks);
}

}  // namespace vlm
