// The pages of a B-tree, gathered by walking it from the root along every key path, for checks
// that every page in use belongs to exactly one structure.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/tables/btree.h"

namespace vlm {

// Appends the root and every page below it that a path to an entry passes through (each once).
void VLMCollectTreePages(int32_t session, TVLMBTree& tree, std::vector<int32_t>& pages);

}  // namespace vlm
