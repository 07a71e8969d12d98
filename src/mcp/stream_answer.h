// Reading one JSON-RPC answer from a streamable HTTP event-stream body, on the
// calling thread. A server may end such a stream before the answer, after
// giving an event id, and expect the client to pick it up again with a GET
// that names the last event it saw; this does so within the same deadline.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "common/http_client.h"
#include "common/json_util.h"
#include "common/locked.h"
#include "mcp/server_replies.h"

namespace quillory::mcp {

// Where the answer's stream is picked up again.
struct StreamResume {
  std::string url;
  const std::map<std::string, std::string>* headers = nullptr;
  // Read for each GET and replaced when its answer carries a new one.
  Locked<std::optional<std::string>>* session = nullptr;
  std::chrono::milliseconds request_limit{30000};
};

inline constexpr int kMaxStreamResumes = 3;
inline constexpr std::chrono::milliseconds kDefaultResumeWait{1000};
// A server's "retry" is honoured up to this; the call's deadline still rules.
inline constexpr std::chrono::milliseconds kMaxResumeWait{10000};

struct StreamAnswer {
  std::optional<ojson> answer;
  // Why there is none, when the reason is more than a stream that ended or ran
  // out of time without one (an event over the size cap, a refused resume).
  std::string failure;
};

// What a stream is read for.
struct StreamWant {
  std::optional<json> id;                  // the request's; none: the first answer
  const ServerTraffic* traffic = nullptr;  // the server's own requests and notes; null: passed over
};

// Whether `message` answers the request with `id`: an object with "result"
// or "error" whose "id" equals it (as JSON values). An error without an id
// (the server could not read ours) counts too; with no `id`, any answer.
bool is_answer_for(const ojson& message, const std::optional<json>& id);

// The first event whose data is the answer `want` names; other answers are
// logged and passed over, the server's own messages go to `want.traffic`.
// One deadline of `limit` from now for the whole read, resumes included.
// No `resume`: never resumed.
StreamAnswer read_stream_answer(HttpTransfer& body, std::chrono::milliseconds limit, const StreamResume* resume,
                                const StreamWant& want = {});

}  // namespace quillory::mcp
