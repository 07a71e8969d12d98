// What the chat and test-case tests set up first: the SDK widget fixture
// connected over stdio as a project tab, and a user signed in through the
// page's store against the cloud and gateway stand-ins.
import assert from "node:assert/strict";
import { join } from "node:path";
import { repo, waitFor } from "./program.mjs";

const fixture = join(repo, "tests/fixtures/mcp/widget-task-server.mjs");
const KEY = "stdio://widgets";

export async function connectFixture(p) {
  await waitFor(() => p.exec("return typeof window.__quilloryApi === 'object' && typeof window.__quilloryStore === 'function'"), {
    what: "the automation globals",
  });
  const opened = await p.execAsync(
    `const [node, script, key, done] = arguments;
     (async () => {
       await window.__quilloryApi.connectToStdioServer("widgets", node, [script], {}, key);
       const store = window.__quilloryProjects.getState();
       const id = store.addTab({ name: "widgets", path: key, connectionType: "stdio", command: node, args: [script],
                                 hasWidgets: false, widgetsPort: 0, mcpServerPath: "", lastConnected: new Date().toISOString() });
       store.updateTabConnection(id, { isConnected: true });
     })().then(() => done({}), (e) => done({ error: String(e && e.message || e) }));`,
    [process.execPath, fixture, KEY],
  );
  assert.equal(opened.error, undefined, opened.error);
}

export function signInThroughStore(p, cloud, gateway) {
  return p.exec(
    `const [cloud, gateway] = arguments;
     const s = window.__quilloryStore.getState();
     s.setVantrelApiUrl(cloud + "/api/v1");
     s.setGatewayUrl(gateway);
     s.setVantrelAuth("cloud-token-1", { id: "user_1", email: "ada@example.test", firstName: "Ada", lastName: "Lovelace", organizations: ["org_1"] });
     s.setCurrentOrganizationId("org_1");`,
    [cloud.origin, gateway.origin],
  );
}
