import { invoke } from "../bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
  buttons?: "Ok" | "OkCancel" | "YesNo" | "YesNoCancel";
}

/** The picked path(s), or null when the user cancelled. A picked path may then be read or written. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { ...options });
}

/** The chosen path, or null when the user cancelled. The chosen path may then be written. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { ...options });
}

/** Answers the label of the button pressed. */
export function message(text: string, options: MessageDialogOptions = {}): Promise<string> {
  return invoke<string>("plugin:dialog|message", { message: text, ...options });
}
