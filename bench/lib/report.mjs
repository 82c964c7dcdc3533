// What the benchmarks of the whole road share: their numeric options (`--name N`), a log line
// with the time of day, and the figures they print last, one a line: `name: value unit`.
export const argv = process.argv.slice(2);

export const option = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 ? Number(argv[i + 1]) : fallback;
};

export const log = (...a) => console.log(`[${new Date().toISOString().slice(11, 19)}]`, ...a);

export const figures = [];
export const figure = (name, value, unit) => figures.push(`${name}: ${value} ${unit}`);
