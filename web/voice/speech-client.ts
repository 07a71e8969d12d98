// Requests to the speech service. Every request carries the user's key in
// "xi-api-key"; the key is never written to the console.

/** Base of the speech service (a build setting; a build without it reaches only loopback). Read at each call. */
export function speechApiUrl(): string {
  return process.env.NEXT_PUBLIC_SPEECH_API_URL?.trim() || "http://localhost:4340";
}

/** The service's key page, where the user makes a key. */
export const SPEECH_KEY_PAGE_URL =
  process.env.NEXT_PUBLIC_SPEECH_KEY_PAGE_URL?.trim() || "http://localhost:4340/app/settings/api-keys";

export interface SpeechVoice {
  voice_id: string;
  name: string;
  labels?: Record<string, string>;
  [member: string]: unknown;
}

function speechUrl(base: string, path: string): string {
  return `${base.endsWith("/") ? base.slice(0, -1) : base}${path}`;
}

/** GET "/v1/voices": the account's voices. A refusal or a body without a list throws. */
export async function fetchVoices(apiKey: string, base: string = speechApiUrl()): Promise<SpeechVoice[]> {
  const response = await fetch(speechUrl(base, "/v1/voices"), { headers: { "xi-api-key": apiKey } });
  if (!response.ok) throw new Error(`Speech service answered ${response.status}`);
  const body = (await response.json()) as { voices?: unknown };
  if (!Array.isArray(body.voices)) throw new Error("Speech service sent no voice list");
  return body.voices.filter(
    (v): v is SpeechVoice => v !== null && typeof v === "object" && typeof (v as SpeechVoice).voice_id === "string",
  );
}

/** Whether the service accepts the key (GET "/v1/user"). */
export async function checkSpeechKey(apiKey: string, base: string = speechApiUrl()): Promise<boolean> {
  try {
    const response = await fetch(speechUrl(base, "/v1/user"), { headers: { "xi-api-key": apiKey } });
    return response.ok;
  } catch {
    return false;
  }
}
