import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

// Every import of a page source (tests left out) that leaves its own folder: [folder, target].
function crossings(): { file: string; from: string; to: string; path: string }[] {
  const found: { file: string; from: string; to: string; path: string }[] = [];
  for (const folder of readdirSync(__dirname, { withFileTypes: true }).filter((e) => e.isDirectory())) {
    for (const name of readdirSync(join(__dirname, folder.name))) {
      if (!/\.tsx?$/.test(name) || /\.test\.tsx?$/.test(name)) continue;
      const text = readFileSync(join(__dirname, folder.name, name), 'utf8');
      for (const m of text.matchAll(/(?:\bfrom|\bimport\(?)\s*'\.\.\/([^']+)'/g)) {
        found.push({ file: `${folder.name}/${name}`, from: folder.name, to: m[1].split('/')[0], path: m[1] });
      }
    }
  }
  return found;
}

describe('the page folders', () => {
  const imports = crossings();

  it('reach each other only through their index', () => {
    expect(imports.filter((i) => i.path.includes('/')).map((i) => `${i.file} imports ../${i.path}`)).toEqual([]);
  });

  it('import only folders below their own, in the layer order', () => {
    const order = ['bridge', 'ui', 'app', 'editor', 'schema', 'designers', 'importexport', 'tabledata', 'workspace', 'connections', 'shell'];
    const folders = readdirSync(__dirname, { withFileTypes: true }).filter((e) => e.isDirectory()).map((e) => e.name);
    expect(folders.filter((f) => !order.includes(f))).toEqual([]);
    expect(imports.filter((i) => order.indexOf(i.to) >= order.indexOf(i.from)).map((i) => `${i.file} imports ../${i.path}`)).toEqual([]);
  });

  it('depend on each other without a cycle', () => {
    const edges = new Map<string, Set<string>>();
    for (const i of imports) edges.set(i.from, (edges.get(i.from) ?? new Set()).add(i.to));
    // Depth-first walk; a folder met again while still on the path closes a cycle.
    const done = new Set<string>();
    const cycles: string[] = [];
    const walk = (folder: string, path: string[]) => {
      if (path.includes(folder)) return void cycles.push([...path.slice(path.indexOf(folder)), folder].join(' → '));
      if (done.has(folder)) return;
      for (const next of edges.get(folder) ?? []) walk(next, [...path, folder]);
      done.add(folder);
    };
    for (const folder of edges.keys()) walk(folder, []);
    expect(cycles).toEqual([]);
  });
});
