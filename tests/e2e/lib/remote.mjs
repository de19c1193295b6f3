// Shows a page of another origin in the program's window: a tiny HTTP server on the loopback host,
// and the window navigated to it. Answers {url, close}.
import { createServer } from "node:http";
import { strict as assert } from "node:assert";

export async function openRemotePage(app) {
  const server = createServer((_req, res) => {
    res.writeHead(200, { "content-type": "text/html" });
    res.end("<!doctype html><title>remote</title><p>remote page</p>");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  try {
    const loaded = app.page.waitForEvent("Page.loadEventFired", { timeoutMs: 30_000 });
    await app.page.send("Page.navigate", { url });
    await loaded;
    assert.equal(await app.page.evaluate("location.href"), url);
  } catch (err) {
    server.close();
    throw err;
  }
  return { url, close: () => server.close() };
}
