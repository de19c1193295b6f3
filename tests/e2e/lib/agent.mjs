// An agent's request that only the app's own page may hear: true when no page answered it (the
// endpoint gave up on it, or the client did after 1.5 s).
export const SECRET_METHOD = "secret/for-the-app-only";

export async function agentUnanswered(port) {
  const res = await fetch(`http://127.0.0.1:${port}/mcp`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: SECRET_METHOD }),
    signal: AbortSignal.timeout(1500),
  }).catch((e) => e);
  return res instanceof Error || res.status !== 200;
}
