/*
 * Builds the environment report for the user. find_node runs once and its status feeds both the
 * Node.js and the npm check, then npx is started for tsx and the registry is asked for a response.
 * A check begins with its failure text and has it replaced on success. The steps run one after
 * another on the calling thread, so their waiting times add up.
 */
#include "project/diagnostics.h"

#include "common/http_client.h"
#include "common/process.h"

namespace quillory::project {

namespace {

bool tsx_runs(const NodeEnv& env, std::chrono::milliseconds timeout) {
  SpawnOptions o;
  o.program = "npx";
  o.args = {"tsx", "--version"};
  o.env = env.with_path(extended_search_path(env));
  o.in = Stdio::Null;
  o.new_process_group = true;  // the time limit reaches npx's own children
  auto run = run_capture(o, std::nullopt, timeout);
  return run.ok() && run.value().status == 0;
}

// Only the final status counts; the body is never read.
bool registry_answers(const DiagnosticsOptions& opts) {
  HttpRequest req;
  req.url = opts.registry_url;
  req.timeout = opts.network_timeout;
  auto transfer = HttpTransfer::start(req);
  if (!transfer.ok()) return false;
  auto head = transfer.value()->wait_headers(HttpClock::now() + opts.network_timeout);
  // The transfer is dropped before its body is read, also when waiting for the headers failed.
  transfer.value()->cancel();
  return head.ok() && head.value().status >= 200 && head.value().status <= 299;
}

}  // namespace

ojson to_ojson(const PrerequisiteCheck& c) {
  ojson o = ojson::object();
  o["name"] = c.name;
  o["passed"] = c.passed;
  o["message"] = c.message;
  o["details"] = c.details ? ojson(*c.details) : ojson(nullptr);
  return o;
}

ojson run_diagnostics(const NodeEnv& env, const DiagnosticsOptions& opts) {
  NodejsStatus node = find_node(env);

  PrerequisiteCheck nodejs{"Node.js", node.installed, "Node.js not found", std::nullopt};
  if (node.installed) {
    nodejs.message = "Node.js " + node.version.value_or("unknown") + " found";
    nodejs.details = node.path;
  }
  PrerequisiteCheck npm{"npm", node.npm_version.has_value(), "npm not found", std::nullopt};
  if (node.npm_version) npm.message = "npm " + *node.npm_version + " found";

  PrerequisiteCheck tsx{"tsx", false, "tsx not found (will be installed with project dependencies)", std::nullopt};
  // Without Node.js, npx is not started at all, which saves a wait of up to tsx_timeout.
  if (node.installed && tsx_runs(env, opts.tsx_timeout)) {
    tsx.passed = true;
    tsx.message = "tsx is available";
  }

  PrerequisiteCheck network{"Network", registry_answers(opts), "Cannot reach npm registry", opts.registry_url};
  if (network.passed) network.message = "npm registry is reachable";

  ojson r = ojson::object();
  r["nodejs_check"] = to_ojson(nodejs);
  r["npm_check"] = to_ojson(npm);
  r["tsx_check"] = to_ojson(tsx);
  r["network_check"] = to_ojson(network);
  // The middle verdict is for a failed tsx or network check: Node.js and npm passing while offline
  // still gives "Core functionality available", but a missing npm is critical whatever else
  // passed.
  if (nodejs.passed && npm.passed && tsx.passed && network.passed)
    r["overall_status"] = "All checks passed";
  else if (nodejs.passed && npm.passed)
    r["overall_status"] = "Core functionality available";
  else
    r["overall_status"] = "Critical issues found";
  return r;
}

}  // namespace quillory::project
