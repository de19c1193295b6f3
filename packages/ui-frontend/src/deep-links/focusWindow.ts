export type WindowFocuser = () => Promise<unknown>;

let focuser: WindowFocuser = async () => {};

/** The application root names how the window comes to the front (the window plugin on the desktop). */
export function setWindowFocuser(focus: WindowFocuser): void {
  focuser = focus;
}

/** Brings the program's window to the front; any failure is ignored. */
export async function focusAppWindow(): Promise<void> {
  try {
    await focuser();
  } catch {
    // A window that stays behind is no reason to fail a sign-in.
  }
}
