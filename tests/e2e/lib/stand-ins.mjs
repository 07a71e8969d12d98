// The program beside the gateway and cloud stand-ins, as the chat, test-case
// and cloud screens need it.
import { startStandIn } from "../../fixtures/cloud/spawn-stand-in.mjs";
import { Program } from "./program.mjs";
import { Ui } from "./ui.mjs";

/** The gateway and cloud stand-ins and the program, all stopped when the test ends. */
export async function startWithStandIns(t) {
  const gateway = await startStandIn("gateway");
  const cloud = await startStandIn("cloud");
  t.after(() => Promise.all([gateway.stop(), cloud.stop()]));
  const p = await new Program().start();
  t.after(() => p.stop());
  return { gateway, cloud, p, ui: new Ui(p) };
}
