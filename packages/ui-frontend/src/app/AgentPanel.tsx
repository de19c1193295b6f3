import { useEffect, useId, useRef, useState } from "react";
import type { AgentPipe, AgentPipeState } from "../agent-pipes/types";
import { t } from "../i18n/i18n";
import { handleAgentMessage } from "./agentHandler";

type PanelState = AgentPipeState | { state: "stopped" };

function stateText(state: PanelState): string {
  switch (state.state) {
    case "starting":
      return t("app.agentStarting");
    case "ready":
      return t("app.agentReady", { port: state.port });
    case "waiting":
      return t("app.agentWaiting", { port: state.port });
    case "failed":
      return t("app.agentFailed", { reason: state.reason });
    default:
      return t("app.agentStopped");
  }
}

const MAX_PORT = 65535;

/** The agent endpoint's state and port; opened on the default port, restartable on another. */
export function AgentPanel({ pipe, onClose }: { pipe: AgentPipe; onClose(): void }) {
  const [state, setState] = useState<PanelState>({ state: "starting" });
  const [port, setPort] = useState(String(pipe.defaultPort));
  const [openOn, setOpenOn] = useState(pipe.defaultPort);
  const [generation, setGeneration] = useState(0);
  const portId = useId();
  const titleId = useId();
  const connection = useRef<{ close(): void } | null>(null);

  useEffect(() => {
    let live = true;
    const handle = pipe.open(handleAgentMessage, (next) => live && setState(next), openOn);
    connection.current = handle;
    return () => {
      live = false;
      handle.close();
      connection.current = null;
    };
  }, [pipe, openOn, generation]);

  const wanted = Number(port);
  const portValid = Number.isInteger(wanted) && wanted >= 1 && wanted <= MAX_PORT;

  return (
    <section className="tl-agent" aria-labelledby={titleId}>
      <h2 id={titleId}>{t("app.agentTitle")}</h2>
      <p className="tl-agent__state" data-state={state.state} data-port={"port" in state ? state.port : undefined}>
        {stateText(state)}
      </p>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (!portValid) return;
          setState({ state: "starting" });
          setOpenOn(wanted);
          setGeneration((g) => g + 1);
        }}
      >
        <label htmlFor={portId}>{t("app.agentPort")}</label>{" "}
        <input id={portId} name="port" inputMode="numeric" value={port} onChange={(e) => setPort(e.target.value.trim())} />{" "}
        <button type="submit" disabled={!portValid}>
          {t("app.agentRestart")}
        </button>{" "}
        <button
          type="button"
          onClick={() => {
            connection.current?.close();
            onClose();
          }}
        >
          {t("app.agentStop")}
        </button>
      </form>
    </section>
  );
}
