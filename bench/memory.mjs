// Proportional set size of a process tree, whole and per process, from /proc.

import { readFileSync, readdirSync } from 'node:fs';

function children(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// [{ pid, role, pssKb }] for `root` and every descendant; the role is the
// Chromium process type (renderer, gpu-process, zygote, utility) or "main".
export function treePss(root) {
  const out = [];
  const stack = [{ pid: root, parentRole: null }];
  while (stack.length) {
    const { pid, parentRole } = stack.pop();
    let role = 'main';
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      const type = /--type=([a-z-]+)/.exec(readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
      role = type ? type[1] : 'main';
      // The zygote's children keep its command line: they are the renderers.
      if (role === 'zygote' && parentRole === 'zygote') role = 'renderer';
      if (m) out.push({ pid, role, pssKb: Number(m[1]) });
    } catch {
      // gone meanwhile
    }
    stack.push(...children(pid).map((c) => ({ pid: c, parentRole: role })));
  }
  return out;
}

export function treePssKb(root) {
  return treePss(root).reduce((sum, p) => sum + p.pssKb, 0);
}

// { main: MB, renderer: MB, ... } summed per role.
export function pssByRole(root) {
  const out = {};
  for (const p of treePss(root)) out[p.role] = (out[p.role] ?? 0) + p.pssKb / 1024;
  return out;
}
