// The native side's values, written into the served page as meta tags: read
// here, once, for every module.

const metaContent = (name) => document.querySelector(`meta[name="${name}"]`)?.content ?? '';

export const DDRAGON = metaContent('rookbook-ddragon-url');
// The same default the native side uses when Data Dragon's version list cannot be had.
export const DEFAULT_VERSION = metaContent('rookbook-default-game-version');
// A champion name that starts with this is the native side's name for one it could not name.
export const UNKNOWN_CHAMPION_PREFIX = metaContent('rookbook-unknown-champion-prefix');
export const AUTO_SYNC = metaContent('rookbook-auto-sync') === 'true';
