// The page's modules import one another as a tree: no module reaches itself
// through its imports, so each one's bindings exist before any code uses them.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const uiDir = join(import.meta.dirname, '../../ui');

// Each module's own imports, by file name ("./view.js" -> "view.js").
function importGraph(dir) {
  const graph = new Map();
  for (const file of readdirSync(dir).filter((f) => f.endsWith('.js'))) {
    const text = readFileSync(join(dir, file), 'utf8');
    const targets = [...text.matchAll(/^\s*(?:import|export)\b[^'"]*?\bfrom\s*['"]\.\/([^'"]+)['"]|^\s*import\s*['"]\.\/([^'"]+)['"]/gm)]
      .map((m) => m[1] ?? m[2]);
    graph.set(file, targets);
  }
  return graph;
}

// The first import cycle found, as the chain of files that makes it, or null.
function findCycle(graph) {
  const done = new Set();
  const path = [];
  const visit = (file) => {
    const at = path.indexOf(file);
    if (at >= 0) return [...path.slice(at), file];
    if (done.has(file)) return null;
    path.push(file);
    for (const next of graph.get(file) ?? []) {
      const cycle = visit(next);
      if (cycle) return cycle;
    }
    path.pop();
    done.add(file);
    return null;
  };
  for (const file of graph.keys()) {
    const cycle = visit(file);
    if (cycle) return cycle;
  }
  return null;
}

test('the checker finds a cycle, and a tree has none', () => {
  const rows = [
    ['two modules', { 'a.js': ['b.js'], 'b.js': ['a.js'] }, ['a.js', 'b.js', 'a.js']],
    ['through a third', { 'a.js': ['b.js'], 'b.js': ['c.js'], 'c.js': ['a.js'] }, ['a.js', 'b.js', 'c.js', 'a.js']],
    ['a shared leaf', { 'a.js': ['b.js', 'c.js'], 'b.js': ['c.js'], 'c.js': [] }, null],
  ];
  for (const [name, edges, cycle] of rows) assert.deepEqual(findCycle(new Map(Object.entries(edges))), cycle, name);
});

test('the page\'s modules import one another without a cycle', () => {
  const graph = importGraph(uiDir);
  assert.ok(graph.get('main.js').includes('load.js'), 'the imports are read');
  for (const [file, targets] of graph) {
    for (const target of targets) assert.ok(graph.has(target), `${file} imports ${target}, which is not there`);
  }
  assert.equal(findCycle(graph)?.join(' -> ') ?? null, null);
});
