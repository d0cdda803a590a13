// The text to show for anything a render may throw: an error's message, a string as it is, and
// for other values their JSON form; never an empty text.
export function thrownMessage(thrown: unknown): string {
  let text: string;
  if (thrown instanceof Error) text = thrown.message || thrown.name;
  else if (typeof thrown === 'string') text = thrown;
  else {
    try {
      text = JSON.stringify(thrown) ?? String(thrown);
    } catch {
      text = String(thrown);
    }
  }
  return text.trim() || 'unknown error';
}
