export * from "./commandDef";
export * from "./keyCombo";
export * from "./menuSync";
export * from "./shortcuts";
export * from "./useNativeMenuCommands";
