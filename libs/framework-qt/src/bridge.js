// The page's end of the command bridge, injected before the page's own scripts run.
(function () {
  'use strict';
  if (window.__TESSALOUME_IPC__) return;

  var nextCall = 1;
  var pending = new Map(); // call id -> {resolve, reject, onValue}
  var handlers = new Map(); // listener id -> handler
  var queue = []; // calls made before the channel is ready
  var native = null;
  // Identifies this document to the shell, which forgets listeners of documents that are gone.
  var documentId = Math.random().toString(36).slice(2) + Date.now().toString(36);

  function isBytes(v) {
    return v instanceof ArrayBuffer || (ArrayBuffer.isView(v) && !(v instanceof DataView));
  }

  function asView(v) {
    return v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
  }

  // The byte buffers inside a call's arguments (plain objects and arrays only).
  function collectBytes(value, found, depth) {
    if (value === null || typeof value !== 'object' || depth > 64) return;
    if (isBytes(value)) {
      found.push(value);
      return;
    }
    if (Array.isArray(value)) {
      for (var i = 0; i < value.length; i++) collectBytes(value[i], found, depth + 1);
    } else if (Object.getPrototypeOf(value) === Object.prototype) {
      for (var k in value) collectBytes(value[k], found, depth + 1);
    }
  }

  // Base64 made by the browser off the page's thread.
  function base64Of(v) {
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onload = function () {
        var url = reader.result;
        resolve(url.slice(url.indexOf(',') + 1));
      };
      reader.onerror = function () { reject('could not read the bytes of the call'); };
      reader.readAsDataURL(new Blob([asView(v)]));
    });
  }

  // Byte buffers travel as base64 text, several times smaller and faster than arrays of numbers.
  function encodeArgs(args) {
    var value = args === undefined || args === null ? {} : args;
    var found = [];
    collectBytes(value, found, 0);
    if (!found.length) return Promise.resolve(JSON.stringify(value));
    return Promise.all(found.map(base64Of)).then(function (texts) {
      var encoded = new Map();
      found.forEach(function (v, i) { encoded.set(v, texts[i]); });
      return JSON.stringify(value, function (key, v) {
        return isBytes(v) ? { $tlBytes: encoded.has(v) ? encoded.get(v) : '' } : v;
      });
    });
  }

  // Large argument texts go over the channel in pieces, so neither side's main thread handles one
  // huge message at a time.
  var CHUNK = 1 << 20;

  function transmit(id, cmd, text, raw) {
    if (text.length <= CHUNK) {
      native.invoke(id, cmd, text, raw, documentId);
      return;
    }
    for (var at = 0; at < text.length; at += CHUNK) native.part(id, text.slice(at, at + CHUNK));
    native.invoke(id, cmd, '', raw, documentId);
  }

  function send(id, cmd, text, raw) {
    if (native) transmit(id, cmd, text, raw);
    else queue.push([id, cmd, text, raw]);
  }

  function fetchRaw(token) {
    return new Promise(function (resolve, reject) {
      var xhr = new XMLHttpRequest();
      xhr.open('GET', '/__tl/reply/' + token);
      xhr.responseType = 'arraybuffer';
      xhr.onload = function () {
        var type = xhr.getResponseHeader('content-type') || '';
        if (type.indexOf('text/x-tl-not-found') === 0) reject('could not read the answer');
        else resolve(new Uint8Array(xhr.response));
      };
      xhr.onerror = function () { reject('could not read the answer'); };
      xhr.send();
    });
  }

  function call(cmd, args, options, onValue) {
    return new Promise(function (resolve, reject) {
      var encoding;
      try {
        encoding = encodeArgs(args);
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      encoding.then(function (text) {
        var id = nextCall++;
        pending.set(id, { resolve: resolve, reject: reject, onValue: onValue });
        send(id, String(cmd), text, !!(options && options.rawBytes));
      }, function (e) { reject(String(e && e.message ? e.message : e)); });
    });
  }

  function answered(id, ok, json, token) {
    var p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok && token) {
      fetchRaw(token).then(p.resolve, p.reject);
      return;
    }
    var value;
    try {
      value = JSON.parse(json);
    } catch (e) {
      p.reject('malformed answer');
      return;
    }
    if (!ok) {
      p.reject(value);
      return;
    }
    if (p.onValue) p.onValue(value);
    p.resolve(value);
  }

  function deliver(listenerId, name, payload) {
    var h = handlers.get(listenerId);
    if (!h) return;
    var value;
    try {
      value = JSON.parse(payload);
    } catch (e) {
      return;
    }
    try {
      h({ event: name, id: listenerId, payload: value });
    } catch (e) {
      setTimeout(function () { throw e; });
    }
  }

  var ipc = {
    invoke: function (cmd, args, options) { return call(cmd, args, options); },
    listen: function (event, handler, options) {
      var args = { event: event, target: (options && options.target) || { kind: 'Any' } };
      var listenerId = null;
      // The handler is in place before any event for the new listener can be delivered.
      return call('plugin:event|listen', args, null, function (id) {
        listenerId = id;
        handlers.set(id, handler);
      }).then(function () {
        return function unlisten() {
          handlers.delete(listenerId);
          return call('plugin:event|unlisten', { event: event, eventId: listenerId }).then(function () {});
        };
      });
    },
  };
  Object.defineProperty(window, '__TESSALOUME_IPC__', { value: Object.freeze(ipc), enumerable: false });

  // Qt's fetch() does not reach custom schemes; requests to the page's own origin go through XHR.
  if (location.protocol === 'tlapp:' && window.fetch) {
    var pageFetch = window.fetch.bind(window);
    window.fetch = function (input, init) {
      var url, method = 'GET', headers = null;
      try {
        url = new URL(input instanceof Request ? input.url : String(input), location.href);
      } catch (e) {
        return pageFetch(input, init);
      }
      if (url.origin !== location.origin) return pageFetch(input, init);
      if (input instanceof Request) { method = input.method; headers = input.headers; }
      if (init && init.method) method = init.method;
      if (init && init.headers) headers = new Headers(init.headers);
      return new Promise(function (resolve, reject) {
        var xhr = new XMLHttpRequest();
        xhr.open(method, url.href);
        xhr.responseType = 'arraybuffer';
        if (headers) headers.forEach(function (v, k) { xhr.setRequestHeader(k, v); });
        if (init && init.signal) {
          if (init.signal.aborted) { reject(new DOMException('The operation was aborted.', 'AbortError')); return; }
          init.signal.addEventListener('abort', function () { xhr.abort(); });
        }
        xhr.onload = function () {
          var status = xhr.status || 200;
          var h = new Headers();
          var type = xhr.getResponseHeader('content-type');
          if (type && type.indexOf('text/x-tl-not-found') === 0) {
            resolve(new Response('Not Found', { status: 404, statusText: 'Not Found' }));
            return;
          }
          if (type) h.set('content-type', type);
          var body = status === 204 || status === 304 ? null : xhr.response;
          resolve(new Response(body, { status: status, statusText: xhr.statusText || 'OK', headers: h }));
        };
        xhr.onerror = function () { reject(new TypeError('Failed to fetch')); };
        xhr.onabort = function () { reject(new DOMException('The operation was aborted.', 'AbortError')); };
        xhr.send(init && init.body !== undefined ? init.body : null);
      });
    };
  }

  var tries = 0;
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      // A page without the transport (a sub-frame, a page loaded elsewhere) keeps its calls queued.
      if (tries++ < 200) setTimeout(connect, 5);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      var obj = channel.objects.tlBridge;
      obj.answered.connect(answered);
      obj.event.connect(deliver);
      native = obj;
      var q = queue;
      queue = [];
      for (var i = 0; i < q.length; i++) transmit(q[i][0], q[i][1], q[i][2], q[i][3]);
    });
  }
  connect();
})();
