// The program's processes as /proc shows them: its tree of engine helpers, their memory, and
// which renderer process runs a given page.
import { readdirSync, readFileSync } from 'node:fs';
import { sleep } from './wait.mjs';

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(fields[1]), cpu: Number(fields[11]) + Number(fields[12]) };
}

export function descendants(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      parent.set(Number(name), stat(name).ppid);
    } catch {}
  }
  const tree = [root];
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, ppid] of parent) {
      if (tree.includes(ppid) && !tree.includes(pid)) {
        tree.push(pid);
        grew = true;
      }
    }
  }
  return tree;
}

function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
  } catch {
    return [];
  }
}

// Renderers are forked from the engine's zygote and keep its command line, so they are told
// by their parent.
const isZygote = (pid) => commandLine(pid).includes('--type=zygote');
export const renderers = (root) =>
  descendants(root).filter((pid) => {
    if (commandLine(pid).includes('--type=renderer')) return true;
    try {
      return isZygote(pid) && isZygote(stat(pid).ppid);
    } catch {
      return false;
    }
  });

// CPU time of a process in clock ticks (USER_HZ, 100 a second on Linux), user and system.
export const cpuOf = (pid) => {
  try {
    return stat(pid).cpu;
  } catch {
    return 0;
  }
};

// The renderer process of a page (a CdpPage): the renderer of the program whose resident memory
// grows most while the page fills a large buffer. Memory, unlike CPU time, does not depend on
// what else the machine is doing. Nothing else tells a page's process from the outside.
export async function rendererOf(root, page) {
  const candidates = renderers(root);
  if (candidates.length === 1) return candidates[0];
  if (candidates.length === 0) throw new Error('the program has no renderer process');
  const probeMiB = 192;
  const seen = [];
  // The other page may grow at the same moment (frames for a phone): ask again until one
  // process stands out.
  for (let attempt = 0; attempt < 4; attempt++) {
    const before = new Map(candidates.map((pid) => [pid, memory(pid).rss]));
    // Each probe stays referenced: a freed one would be collected, and the next probe of the
    // same page could reuse its memory without growing at all.
    await page.evaluate(
      `(window.__rendererProbes ||= []).push(new Uint8Array(${probeMiB} << 20).fill(7)); 0`,
    );
    const grown = candidates.map((pid) => ({ pid, mib: (memory(pid).rss - before.get(pid)) / 1024 }));
    grown.sort((a, b) => b.mib - a.mib);
    // The engine may keep part of a fresh buffer out of the resident set; the page's process
    // still stands out by far.
    if (grown[0].mib >= 16 && grown[0].mib >= 3 * Math.max(grown[1].mib, 1)) return grown[0].pid;
    seen.push(grown);
    await sleep(500);
  }
  throw new Error(`no renderer grew by the page's buffer: ${JSON.stringify(seen)}`);
}

// Memory of a process in KiB: resident set and proportional set (shared pages split among
// the processes that map them); zeros for a process that is gone.
export function memory(pid) {
  const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return { rss: field(rollup, 'Rss'), pss: field(rollup, 'Pss') };
  } catch {
    return { rss: 0, pss: 0 };
  }
}

export function treePss(root) {
  return descendants(root).reduce((sum, pid) => sum + memory(pid).pss, 0);
}

// A process that has ended but is not yet reaped (a zombie) counts as gone.
export const alive = (pid) => {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return text.slice(text.lastIndexOf(')') + 2, text.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
};

export async function waitGone(pid, timeout = 5000) {
  const end = Date.now() + timeout;
  while (alive(pid) && Date.now() < end) await sleep(20);
  return !alive(pid);
}
