import { describe, expect, it } from "vitest";
import { discoverFromBase, discoverFromDetected } from "../discovery";

const resourceDoc = { resource: "http://localhost:3005/mcp", authorization_servers: ["http://localhost:4000/tenant"], scopes_supported: ["a", "b"] };
const serverDoc = { authorization_endpoint: "http://localhost:4000/authorize", token_endpoint: "http://localhost:4000/token" };

function documents(answers: Record<string, unknown>) {
  const asked: string[] = [];
  const fetchDocument = async (url: string) => {
    asked.push(url);
    return answers[url] ?? null;
  };
  return { asked, fetchDocument };
}

describe("discovery", () => {
  it("reads both documents from the roots of the base URL and the named server", async () => {
    const { asked, fetchDocument } = documents({
      "http://localhost:3005/.well-known/oauth-protected-resource": resourceDoc,
      "http://localhost:4000/.well-known/oauth-authorization-server": serverDoc,
    });
    const record = await discoverFromBase("http://localhost:3005/base", fetchDocument);
    expect(asked).toEqual([
      "http://localhost:3005/.well-known/oauth-protected-resource",
      "http://localhost:4000/.well-known/oauth-authorization-server",
    ]);
    expect(record).toEqual({
      authServerUrl: "http://localhost:3005/base",
      resourceMetadata: resourceDoc,
      authServerMetadata: serverDoc,
      clientRegistration: null,
      selectedScopes: ["a", "b"],
      currentToken: null,
    });
  });

  it.each([
    ["no resource document", {}, "Failed to discover resource metadata"],
    ["an empty resource document", { "http://localhost:3005/.well-known/oauth-protected-resource": {} }, "Failed to discover resource metadata"],
    ["no server document", { "http://localhost:3005/.well-known/oauth-protected-resource": resourceDoc }, "Failed to discover auth server metadata"],
  ])("fails on %s", async (_name, answers, message) => {
    await expect(discoverFromBase("http://localhost:3005", documents(answers).fetchDocument)).rejects.toThrow(message);
  });

  it("follows a detected record's own document addresses, port and scopes", async () => {
    const { asked, fetchDocument } = documents({ "http://localhost:3005/pr": resourceDoc, "http://localhost:4000/as": serverDoc });
    const record = await discoverFromDetected(
      { port: 3005, scopesSupported: ["x"], wellKnownEndpoints: { protectedResource: "http://localhost:3005/pr", authorizationServer: "http://localhost:4000/as" } },
      fetchDocument,
    );
    expect(asked).toEqual(["http://localhost:3005/pr", "http://localhost:4000/as"]);
    expect(record.authServerUrl).toBe("http://localhost:3005");
    expect(record.selectedScopes).toEqual(["x"]);
  });
});
