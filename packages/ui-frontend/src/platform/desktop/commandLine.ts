import type { CliStatus, CommandLineAccess } from "../common/types";
import { errorText, invoke } from "./bridge";

/** The shell's command-line tool: its status (never throws) and its registration. */
export function createCommandLineAccess(): CommandLineAccess {
  return {
    async status() {
      try {
        return await invoke<CliStatus>("cli_status");
      } catch (reason) {
        return { available: false, installed: false, location: null, reason: errorText(reason) };
      }
    },
    async install() {
      try {
        return await invoke<CliStatus>("cli_install");
      } catch (reason) {
        throw new Error(errorText(reason));
      }
    },
  };
}
