/// <reference lib="webworker" />
import { READY } from "./protocol";
import { handleWorkerMessage } from "./workerHandler";

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.onmessage = (event: MessageEvent<unknown>) => {
  const reply = handleWorkerMessage(event.data);
  if (reply) scope.postMessage(reply);
};

scope.postMessage(READY);
