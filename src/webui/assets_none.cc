// The page is not embedded (QUORVEL_EMBED_PAGE=OFF): no files.
#include "webui/assets.h"

namespace quorvel::webui::detail {

std::span<const Asset> EmbeddedAssets() { return {}; }

}  // namespace quorvel::webui::detail
