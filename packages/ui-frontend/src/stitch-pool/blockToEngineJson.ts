import type { EngineBlock, StitchBlock, Transform } from "./types";

/** The plain record in which a block travels to the engine. */
export function blockToEngineJson(block: StitchBlock): EngineBlock {
  const t = block.transform;
  const json: EngineBlock = {
    id: block.id,
    color: block.color,
    vertices: Array.from(block.vertices),
    transform: [t[0], t[1], t[2], t[3], t[4], t[5]] as Transform,
  };
  if (block.leadConnection != null) json.leadConnection = block.leadConnection;
  if (block.mergedIds && block.mergedIds.length > 0) json.mergedIds = [...block.mergedIds];
  if (block.threadWeight != null) json.threadWeight = block.threadWeight;
  return json;
}
