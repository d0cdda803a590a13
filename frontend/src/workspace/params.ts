// Named parameters of saved queries: ":name", but not a "::cast" and not a colon inside a word.

const parameter = /(?<![:\w]):([A-Za-z_]\w*)/g;

// The distinct parameter names in order of first appearance.
export function findParams(sql: string): string[] {
  const names: string[] = [];
  for (const m of sql.matchAll(parameter)) if (!names.includes(m[1])) names.push(m[1]);
  return names;
}

// Replaces every occurrence of each named parameter by its value exactly as given; names
// without a value stay as they are.
export function fillParams(sql: string, values: Record<string, string>): string {
  return sql.replace(parameter, (whole, name: string) => (Object.hasOwn(values, name) ? values[name] : whole));
}
