// The one place where the page turns the back end's JSON text into values and its own values
// into JSON text: call replies and event payloads of both transports, call arguments.
//
// Row payloads will carry int8 and numeric values beyond 2^53, which a JavaScript number
// rounds; a lossless parser replaces JSON.parse here and nowhere else.

// Parses JSON text; throws SyntaxError on text that is not JSON.
export function parseJson(text: string): unknown {
  return JSON.parse(text);
}

// Serialises a value as JSON text (undefined becomes null, so an argument list keeps its length).
export function stringifyJson(value: unknown): string {
  return JSON.stringify(value === undefined ? null : value);
}
