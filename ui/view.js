// Elements, and which of the page's three views shows: the status banner, the
// loading skeleton or the main content.

export const $ = (id) => document.getElementById(id);

// An element with classes and, optionally, a text (never markup).
export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = String(text);
  return node;
}

export function showStatus(icon, title, message, isError = false) {
  $('statusIcon').textContent = icon;
  $('statusTitle').textContent = title;
  $('statusMsg').textContent = message;
  const banner = $('statusBanner');
  banner.classList.remove('hidden', 'error');
  if (isError) banner.classList.add('error');
  $('mainContent').classList.add('hidden');
  $('loadingState').classList.add('hidden');
}

export function showLoading() {
  $('loadingState').classList.remove('hidden');
  $('statusBanner').classList.add('hidden');
  $('mainContent').classList.add('hidden');
}

export function showMain() {
  $('mainContent').classList.remove('hidden');
  $('statusBanner').classList.add('hidden');
  $('loadingState').classList.add('hidden');
}

export function setBusy(button, busy) {
  button.classList.toggle('loading', busy);
  button.disabled = busy;
}
