// The nonce that the page's security policy allows for style elements the page creates at run
// time (the editor's generated styles). The server puts a fresh one into every answer of the page
// as <meta name="quorvel-style-nonce" content="…">.

// The page's style nonce, or undefined when it was served without one (the development server).
export function styleNonce(doc: Pick<Document, 'querySelector'> = document): string | undefined {
  const content = doc.querySelector<HTMLMetaElement>('meta[name="quorvel-style-nonce"]')?.content;
  return content || undefined;
}
