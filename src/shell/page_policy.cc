/*
 * Builds the page's Content-Security-Policy and the nonce plumbing for it. Each inline <style>
 * block of the embedded index.html is hashed with SHA-256 once and listed as a hash source. For
 * each answer, a fresh nonce from NewStyleNonce must be passed both to ContentSecurityPolicy and
 * to WithStyleNonce, so the header and the page's meta tag carry the same value.
 */
#include "shell/page_policy.h"

#include <openssl/evp.h>

#include "core/random.h"
#include "webui/assets.h"

namespace quorvel::shell {
namespace {

// "'sha256-BASE64'" of `text`, as a CSP source expression.
std::string Sha256Source(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char encoded[2 * EVP_MAX_MD_SIZE];
  // EVP_EncodeBlock writes padded base64 with no newline: a 32-byte SHA-256 digest becomes 44
  // characters.
  int encoded_length = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), encoded_length) + "'";
}

// The hash sources of every inline <style>…</style> of the embedded index.html.
std::string InlineStyleSources() {
  const webui::Asset* page = webui::FindAsset("/index.html");
  if (page == nullptr) return "";
  std::string sources;
  std::string_view html = page->data;
  for (std::size_t pos = html.find("<style>"); pos != std::string_view::npos;
       pos = html.find("<style>", pos)) {
    // Skips the 7 characters of "<style>". Only that exact tag matches, so a <style> with
    // attributes is not hashed.
    pos += 7;
    std::size_t end = html.find("</style>", pos);
    if (end == std::string_view::npos) break;
    sources += ' ';
    sources += Sha256Source(html.substr(pos, end - pos));
    pos = end;
  }
  return sources;
}

}  // namespace

std::string ContentSecurityPolicy(std::string_view style_nonce) {
  // Computed once, on the first call. Without an index.html asset, the style sources are only
  // 'self' and the nonce.
  static const std::string inline_styles = InlineStyleSources();
  return "default-src 'self'; frame-ancestors 'none'; object-src 'none'; base-uri 'none'; "
         "form-action 'self'; img-src 'self' data:; style-src 'self'" +
         inline_styles + " 'nonce-" + std::string(style_nonce) + "'";
}

std::string WithStyleNonce(std::string_view html, std::string_view nonce) {
  std::string out(html);
  std::size_t head = out.find("<head>");
  if (head == std::string::npos) return out;
  out.insert(head + 6,
             "<meta name=\"quorvel-style-nonce\" content=\"" + std::string(nonce) + "\">");
  return out;
}

std::string NewStyleNonce() { return RandomHex(16); }

}  // namespace quorvel::shell
