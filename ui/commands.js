// The native side's commands, through the bridge the shell injects.

export function invoke(name, args = {}) {
  if (!window.rookbook) return Promise.reject('The page runs outside Morvika Tarsenal');
  return window.rookbook.invoke(name, args);
}

// A pause between commands: before an upload, between asks for a new game.
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
