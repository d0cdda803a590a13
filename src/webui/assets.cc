/*
 * Looks up embedded page files by exact path, mapping the root to the index page.
 */
#include "webui/assets.h"

#include <algorithm>

namespace quorvel::webui {

std::span<const Asset> AllAssets() { return detail::EmbeddedAssets(); }

const Asset* FindAsset(std::string_view path) {
  if (path == "/") path = "/index.html";
  auto assets = AllAssets();
  // Exact, linear comparison on Asset::path.
  auto it = std::ranges::find(assets, path, &Asset::path);
  return it == assets.end() ? nullptr : &*it;
}

}  // namespace quorvel::webui
