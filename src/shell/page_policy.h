// The security policy of the page, the same for browser mode and the desktop window: which
// sources the document may load from, that no other page may frame it, and the nonce through
// which the editor's generated style elements are allowed.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::shell {

// The Content-Security-Policy of the page answered with `style_nonce`:
//   default-src 'self'; frame-ancestors 'none'; object-src 'none'; base-uri 'none';
//   form-action 'self'; img-src 'self' data:; style-src 'self' 'sha256-…' 'nonce-N'
// Each inline <style> of the embedded index.html is allowed by its sha256 hash (computed once);
// style elements the page adds at run time (the editor's) must carry `style_nonce`.
std::string ContentSecurityPolicy(std::string_view style_nonce);

// `html` (the page's index.html) with <meta name="quorvel-style-nonce" content="NONCE"> added
// right after <head>, where the page reads the nonce for the style elements it creates.
std::string WithStyleNonce(std::string_view html, std::string_view nonce);

// A fresh nonce (16 random bytes, hex) for one answer of the page.
std::string NewStyleNonce();

}  // namespace quorvel::shell
