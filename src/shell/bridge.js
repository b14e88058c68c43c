// The page-side half of the command bridge, injected by the shell at document
// creation. It publishes `window.rookbook` with:
//   invoke(name, args) -> Promise resolving with the command's JSON result or
//                         rejecting with its error text;
//   openUrl(url)       -> hands an http, https, mailto or tel URL to the
//                         system's default handler;
//   on(name, handler)  -> calls handler(payload) for each event `name` of the
//                         native side; returns a function that stops it.
(function () {
  'use strict';

  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  const native = new Promise((resolve) => {
    const connect = () => {
      // eslint-disable-next-line no-undef -- provided by the engine and qwebchannel.js
      new QWebChannel(qt.webChannelTransport, (channel) => {
        const bridge = channel.objects.rookbookBridge;
        bridge.settled.connect((id, ok, payload) => {
          const call = pending.get(id);
          if (!call) return;
          pending.delete(id);
          if (!ok) {
            call.reject(payload);
            return;
          }
          try {
            call.resolve(JSON.parse(payload));
          } catch (e) {
            call.reject('The answer of a command could not be read: ' + e.message);
          }
        });
        bridge.event.connect((name, payload) => {
          let value;
          try {
            value = JSON.parse(payload);
          } catch {
            return;
          }
          for (const handler of [...(listeners.get(name) ?? [])]) {
            try {
              handler(value);
            } catch (e) {
              console.error(e);
            }
          }
        });
        resolve(bridge);
      });
    };
    if (typeof qt !== 'undefined' && qt.webChannelTransport) {
      connect();
    } else {
      document.addEventListener('DOMContentLoaded', connect, { once: true });
    }
  });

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
      native.then((bridge) => bridge.invoke(id, String(name), argsJson));
    });
  }

  function openUrl(url) {
    return native.then((bridge) => {
      bridge.openUrl(String(url));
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
