// How fast the web view itself takes bytes into a page on this machine, whatever carries them: a
// plain local server (no TLS, no shell in between) sends the same number of bytes as a streamed
// fetch response, as 1 MiB WebSocket messages, and split over WORKERS WebSockets that as many
// workers receive and hand to the page (transferred, not copied). No transport of the shell's can
// hand a page bytes faster than these, so they are the ceiling the page's fetch is measured against.
import http from "node:http";
import { createRequire } from "node:module";

// The e2e suite's own packages (the bench runs after its `npm ci`).
const { WebSocketServer } = createRequire(new URL("../../tests/e2e/package.json", import.meta.url))("ws");
const MESSAGE = 1 << 20;
export const WORKERS = 3;

/** Starts the plain server; `close()` stops it. */
export async function startCeilingServer(size) {
  const piece = Buffer.alloc(MESSAGE, 7);
  const server = http.createServer((req, res) => {
    // Only the page's own origin reads it, as a browser would require of any other server.
    res.writeHead(200, {
      "access-control-allow-origin": req.headers.origin ?? "null",
      "content-type": "application/octet-stream",
      "content-length": size,
    });
    let sent = 0;
    const pump = () => {
      while (sent < size) {
        sent += piece.length;
        if (!res.write(piece)) return void res.once("drain", pump);
      }
      res.end();
    };
    pump();
  });
  const sockets = new WebSocketServer({ server, perMessageDeflate: false });
  // The path names how many bytes this connection gets.
  sockets.on("connection", (ws, req) => {
    const want = Number(req.url.slice(1)) || size;
    let sent = 0;
    const pump = () => {
      while (sent < want) {
        sent += piece.length;
        ws.send(piece, { binary: true });
        if (ws.bufferedAmount > 8 * MESSAGE) return void setTimeout(pump, 1);
      }
    };
    pump();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    port,
    close: () => {
      sockets.close();
      server.closeAllConnections?.();
      server.close();
    },
  };
}

/**
 * The page's side: seconds for `size` bytes by fetch, by one WebSocket and by WORKERS WebSockets on
 * workers, each read as it arrives.
 */
export const ceilingRun = (port, size) => `(async () => {
  const viaFetch = async () => {
    const start = performance.now();
    const reader = (await fetch("http://127.0.0.1:${port}/bytes")).body.getReader();
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.byteLength;
    }
    return { total, seconds: (performance.now() - start) / 1000 };
  };
  const viaSocket = () => new Promise((resolve, reject) => {
    const start = performance.now();
    const ws = new WebSocket("ws://127.0.0.1:${port}/");
    ws.binaryType = "arraybuffer";
    let total = 0;
    ws.onerror = () => reject(new Error("the WebSocket failed"));
    ws.onmessage = (e) => {
      total += e.data.byteLength;
      if (total >= ${size}) {
        ws.close();
        resolve({ total, seconds: (performance.now() - start) / 1000 });
      }
    };
  });
  const viaWorkers = async () => {
    const code = "onmessage = (e) => { const ws = new WebSocket(e.data); ws.binaryType = 'arraybuffer';" +
      " ws.onerror = () => postMessage(null); ws.onmessage = (m) => postMessage(m.data, [m.data]); };";
    const script = URL.createObjectURL(new Blob([code], { type: "text/javascript" }));
    const each = ${size} / ${WORKERS};
    const start = performance.now();
    let total = 0;
    await Promise.all(Array.from({ length: ${WORKERS} }, () => new Promise((resolve, reject) => {
      const worker = new Worker(script);
      let mine = 0;
      worker.onmessage = (m) => {
        if (!m.data) return reject(new Error("a worker's WebSocket failed"));
        mine += m.data.byteLength;
        total += m.data.byteLength;
        if (mine >= each) {
          worker.terminate();
          resolve();
        }
      };
      worker.postMessage("ws://127.0.0.1:${port}/" + each);
    })));
    URL.revokeObjectURL(script);
    return { total, seconds: (performance.now() - start) / 1000 };
  };
  return { fetch: await viaFetch(), socket: await viaSocket(), workers: await viaWorkers() };
})()`;
