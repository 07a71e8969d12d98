// One local stand-in per test file: started before the file's tests, reset
// before each, stopped after them. The handle forwards to the running stand-in.
import { afterAll, beforeAll, beforeEach } from "vitest";
import { startStandIn, type StandInHandle } from "../../tests/fixtures/cloud/spawn-stand-in.mjs";

export function useStandIn(service: Parameters<typeof startStandIn>[0]): StandInHandle {
  let running: StandInHandle | undefined;
  beforeAll(async () => {
    running = await startStandIn(service);
  });
  afterAll(async () => {
    await running?.stop();
  });
  beforeEach(async () => {
    await running?.reset();
  });
  return new Proxy({} as StandInHandle, {
    get(_target, key) {
      if (!running) throw new Error(`the ${service} stand-in is not running yet`);
      const value = (running as unknown as Record<PropertyKey, unknown>)[key];
      return typeof value === "function" ? value.bind(running) : value;
    },
  });
}
