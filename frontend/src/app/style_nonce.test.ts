import { describe, expect, it } from 'vitest';
import { styleNonce } from './style_nonce';

// A document whose only element is a <meta name="quorvel-style-nonce"> with `content`, if any.
const page = (content?: string) => ({
  querySelector: (selector: string) =>
    content !== undefined && selector === 'meta[name="quorvel-style-nonce"]' ? ({ content } as HTMLMetaElement) : null,
});

describe('styleNonce', () => {
  it('reads the nonce the server put into the page', () => {
    expect(styleNonce(page('ab12') as Pick<Document, 'querySelector'>)).toBe('ab12');
  });

  it('is undefined for a page served without one', () => {
    expect(styleNonce(page() as Pick<Document, 'querySelector'>)).toBeUndefined();
    expect(styleNonce(page('') as Pick<Document, 'querySelector'>)).toBeUndefined();
  });
});
