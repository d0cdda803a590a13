// The page's files (frontend/, built by Vite), compiled into the program: the desktop shell's
// URI scheme and the browser-mode server answer from here and never read the file system.
#pragma once

#include <span>
#include <string_view>

namespace quorvel::webui {

// One embedded file. `path` is absolute within the page ("/index.html", "/assets/index-abc.js");
// `mime` is a bare MIME type without parameters ("text/html", "text/javascript", "font/woff2");
// text files are UTF-8, so a server adds "; charset=utf-8" to text types when it wants to say so.
// The views point into static storage and stay valid for the life of the program.
struct Asset {
  std::string_view path, mime;
  std::string_view data;
};

// The file at `path`; "/" is "/index.html". Null for any other path, including ones that are
// not in the page, carry a query string or try to leave it ("/../CMakeLists.txt"). Pure lookup:
// thread-safe, no file-system access.
const Asset* FindAsset(std::string_view path);

// Every embedded file, sorted by path; empty when the program was built without the page
// (QUORVEL_EMBED_PAGE=OFF).
std::span<const Asset> AllAssets();

namespace detail {
// Defined by the generated source (tools/embed_files) or by assets_none.cc.
std::span<const Asset> EmbeddedAssets();
}  // namespace detail

}  // namespace quorvel::webui
