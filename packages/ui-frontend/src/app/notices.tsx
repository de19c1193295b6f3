import { useCallback, useRef, useState } from "react";

export interface Notice {
  id: number;
  text: string;
  tone: "info" | "error";
  /** The command that raised it, if any. */
  command?: string;
}

/** Short messages shown at the foot of the window until dismissed or timed out. */
export function useNotices(lifetimeMs = 8000) {
  const [notices, setNotices] = useState<Notice[]>([]);
  const nextId = useRef(1);
  const dismiss = useCallback((id: number) => setNotices((list) => list.filter((n) => n.id !== id)), []);
  const notify = useCallback(
    (text: string, tone: Notice["tone"] = "info", command?: string) => {
      const id = nextId.current++;
      setNotices((list) => [...list, { id, text, tone, command }]);
      setTimeout(() => dismiss(id), lifetimeMs);
    },
    [dismiss, lifetimeMs],
  );
  return { notices, notify, dismiss };
}

export function NoticeList({ notices, onDismiss, dismissLabel }: { notices: Notice[]; onDismiss(id: number): void; dismissLabel: string }) {
  return (
    <div className="tl-notices" role="status" aria-live="polite">
      {notices.map((n) => (
        <div key={n.id} className={`tl-notice tl-notice--${n.tone}`} data-notice-command={n.command}>
          <span className="tl-notice__text">{n.text}</span>
          <button type="button" className="tl-notice__dismiss" aria-label={dismissLabel} onClick={() => onDismiss(n.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
