import { invoke } from "../bridge";

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface Monitor {
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

/** One window of the program: the calling one, or the one labelled `label`. */
export class AppWindow {
  constructor(readonly label?: string) {}

  private call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, this.label === undefined ? args : { ...args, label: this.label });
  }

  title = () => this.call<string>("title");
  setTitle = async (title: string) => void (await this.call("set_title", { title }));
  scaleFactor = () => this.call<number>("scale_factor");
  innerSize = () => this.call<PhysicalSize>("inner_size");
  outerSize = () => this.call<PhysicalSize>("outer_size");
  innerPosition = () => this.call<PhysicalPosition>("inner_position");
  outerPosition = () => this.call<PhysicalPosition>("outer_position");
  isMaximized = () => this.call<boolean>("is_maximized");
  isMinimized = () => this.call<boolean>("is_minimized");
  isFullscreen = () => this.call<boolean>("is_fullscreen");
  isFocused = () => this.call<boolean>("is_focused");
  isVisible = () => this.call<boolean>("is_visible");
  theme = () => this.call<"light" | "dark">("theme");
  currentMonitor = () => this.call<Monitor | null>("current_monitor");
  primaryMonitor = () => this.call<Monitor | null>("primary_monitor");
  availableMonitors = () => this.call<Monitor[]>("available_monitors");
  cursorPosition = () => this.call<PhysicalPosition>("cursor_position");
  setBackgroundColor = async (color: [number, number, number, number]) =>
    void (await this.call("set_background_color", { color }));
  toggleMaximize = async () => void (await this.call("internal_toggle_maximize"));
}

export function getCurrentWindow(): AppWindow {
  return new AppWindow();
}
