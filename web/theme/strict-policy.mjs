// The strict content security policy that the root document adds to itself when
// its address asks for it (csp=strict). Shared by the page build's post-export
// step, which places the boot script, and by the tests.

const appScheme = ["app:", "app://localhost"];
const channelScheme = "quillory-ipc:";
const channelForms = [channelScheme, "quillory-ipc://localhost", "http://quillory-ipc.localhost"];
const loopback = ["http://127.0.0.1:*", "http://localhost:*"];
const signIn = ["https://*.auth0.com", "https://*.okta.com", "https://*.google.com", "https://*.microsoftonline.com"];
const speech = "https://*.elevenlabs.io";
const analytics = "https://*.posthog.com";
const analyticsAssets = "https://us-assets.i.posthog.com";

const directives = [
  ["default-src", ["'self'", "blob:", ...appScheme, channelScheme, ...loopback, ...signIn, speech, analytics]],
  ["frame-src", ["'self'", "blob:", ...appScheme, ...loopback]],
  ["script-src", ["'self'", "'unsafe-inline'", "'unsafe-eval'", analyticsAssets, analytics]],
  ["style-src", ["'self'", "'unsafe-inline'", "https://fonts.googleapis.com"]],
  ["font-src", ["'self'", "https://fonts.gstatic.com"]],
  ["img-src", ["'self'", "data:", "app:", "https:", "blob:"]],
  ["connect-src", ["'self'", ...appScheme, ...channelForms, ...loopback, ...signIn, speech, analytics, "https:"]],
  ["media-src", ["'self'", "blob:", "app:", "https:", speech]],
];

export const STRICT_POLICY = directives.map(([name, sources]) => `${name} ${sources.join(" ")}`).join("; ");

// Runs as the first element of the root document's head; the pattern also accepts
// "csp=strictly", since only the text after "?" or "&" is looked at.
export const cspBootstrapScript =
  `(function(){if(/[?&]csp=strict/.test(window.location.search)){var m=document.createElement("meta");` +
  `m.httpEquiv="Content-Security-Policy";m.content=${JSON.stringify(STRICT_POLICY)};document.head.appendChild(m)}})();`;

export const CSP_MARK = "<!-- csp-bootstrap -->";
