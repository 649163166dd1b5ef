// Gathering the pages of a B-tree by walking its entries.
#include "engine/tables/tree_page_list.h"

#include <unordered_set>

namespace vlm {

void VLMCollectTreePages(int32_t session, TVLMBTree& tree, std::vector<int32_t>& pages) {
  if (tree.RootPageNo() < 0) return;
  std::unordered_set<int32_t> seen{tree.RootPageNo()};
  pages.push_back(tree.RootPageNo());
  TVLMKeyPath path;
  // Stepping is bounded by the tree itself: it refuses links that come back.
  for (bool more = tree.First(session, path); more; more = tree.Next(session, path))
    for (int level = 0; level < path.Depth(); ++level)
      if (seen.insert(path.Level(level).PageNo).second) pages.push_back(path.Level(level).PageNo);
}

}  // namespace vlm
