// Elements: found by id, and made with their classes and text.

export const $ = (id) => document.getElementById(id);

// An element with classes and, optionally, a text (never markup).
export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = String(text);
  return node;
}
