// The page-side half of the command bridge, injected by the shell at document
// creation. It publishes `window.rookbook` with:
//   invoke(name, args) -> Promise resolving with the command's JSON result or
//                         rejecting with its error text;
//   openUrl(url)       -> hands a URL to the system's default handler (http,
//                         https, mailto or tel with Qt; https with WebView2);
//   on(name, handler)  -> calls handler(payload) for each event `name` of the
//                         native side; returns a function that stops it.
// Only the transport differs between the shells: WebView2's postMessage
// (window.chrome.webview) or Qt's QWebChannel.
(function () {
  'use strict';

  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  // A command's outcome: ok with its result's value, or the error text.
  function settle(id, ok, value) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(value);
  }

  function deliver(name, value) {
    for (const handler of [...(listeners.get(name) ?? [])]) {
      try {
        handler(value);
      } catch (e) {
        console.error(e);
      }
    }
  }

  // WebView2: each message a JSON text one way and a JSON value the other
  // (see shell/bridge_messages.h).
  function webviewTransport(webview) {
    webview.addEventListener('message', (e) => {
      const message = e.data;
      if (message === null || typeof message !== 'object') return;
      if (typeof message.event === 'string') {
        deliver(message.event, message.payload);
      } else if (typeof message.id === 'number') {
        settle(message.id, message.ok === true, message.payload);
      }
    });
    return Promise.resolve({
      invoke: (id, name, argsJson) => webview.postMessage(JSON.stringify({ id, name, args: argsJson })),
      openUrl: (url) => webview.postMessage(JSON.stringify({ openUrl: url })),
    });
  }

  // Qt: the bridge object's slots, and its signals with JSON texts.
  function webChannelTransport() {
    return new Promise((resolve) => {
      const connect = () => {
        // eslint-disable-next-line no-undef -- provided by the engine and qwebchannel.js
        new QWebChannel(qt.webChannelTransport, (channel) => {
          const bridge = channel.objects.rookbookBridge;
          bridge.settled.connect((id, ok, payload) => {
            if (!ok) {
              settle(id, false, payload);
              return;
            }
            let value;
            try {
              value = JSON.parse(payload);
            } catch (e) {
              settle(id, false, 'The answer of a command could not be read: ' + e.message);
              return;
            }
            settle(id, true, value);
          });
          bridge.event.connect((name, payload) => {
            let value;
            try {
              value = JSON.parse(payload);
            } catch {
              return;
            }
            deliver(name, value);
          });
          resolve({
            invoke: (id, name, argsJson) => bridge.invoke(id, name, argsJson),
            openUrl: (url) => bridge.openUrl(url),
          });
        });
      };
      if (typeof qt !== 'undefined' && qt.webChannelTransport) {
        connect();
      } else {
        document.addEventListener('DOMContentLoaded', connect, { once: true });
      }
    });
  }

  const native = window.chrome?.webview ? webviewTransport(window.chrome.webview) : webChannelTransport();

  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      let argsJson;
      try {
        argsJson = JSON.stringify(args === undefined ? {} : args);
      } catch (e) {
        reject('Arguments for command "' + name + '" could not be written as JSON: ' + e.message);
        return;
      }
      const id = nextId++;
      pending.set(id, { resolve, reject });
      native.then((transport) => transport.invoke(id, String(name), argsJson));
    });
  }

  function openUrl(url) {
    return native.then((transport) => {
      transport.openUrl(String(url));
    });
  }

  function on(name, handler) {
    const key = String(name);
    if (!listeners.has(key)) listeners.set(key, new Set());
    listeners.get(key).add(handler);
    return () => listeners.get(key)?.delete(handler);
  }

  Object.defineProperty(window, 'rookbook', {
    value: Object.freeze({ invoke, openUrl, on }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
