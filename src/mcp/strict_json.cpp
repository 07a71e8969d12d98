/*
 * Parses JSON and refuses a repeated member, but only for the keys and object paths the caller
 * lists. A quick reader goes first; when it yields nothing, the text is parsed again with a
 * callback that keeps one frame per open object or array. A repeat leaves the parser as an
 * exception, which is turned into an error result before it can reach the caller.
 */
#include "mcp/strict_json.h"

#include <algorithm>
#include <set>

namespace quillory::mcp {

namespace {

// Thrown because a parser callback that returns false only discards a value and lets the parse go
// on.
struct DuplicateMember {
  std::string name;
};

template <class J>
class DuplicateWatch {
 public:
  explicit DuplicateWatch(const std::vector<WatchedObject>& watched) : watched_(watched) {}

  bool operator()(int /*depth*/, typename J::parse_event_t ev, J& parsed) {
    using Event = typename J::parse_event_t;
    switch (ev) {
      case Event::object_start: {
        Frame f;
        f.is_object = true;
        if (stack_.empty()) {
          f.tracked = true;
        } else if (stack_.back().tracked && stack_.back().is_object) {
          f.tracked = true;
          f.path = stack_.back().path;
          f.path.push_back(stack_.back().last_key);
        }
        if (f.tracked) {
          for (const auto& w : watched_)
            if (w.path == f.path) f.watch = &w;
        }
        stack_.push_back(std::move(f));
        break;
      }
      case Event::array_start:
        // An untracked frame is still pushed, so that the pop at the array's end removes this
        // frame and not its parent's.
        stack_.push_back(Frame{});
        break;
      case Event::object_end:
      case Event::array_end:
        if (!stack_.empty()) stack_.pop_back();
        break;
      case Event::key: {
        Frame& f = stack_.back();
        // Kept for unwatched keys too, since an object that follows as the value takes its path
        // from it.
        f.last_key = parsed.template get<std::string>();
        // With only "id" watched, {"id":1,"x":2,"x":3,"id":4} passes the second "x" and throws at
        // the second "id". Each object has its own `seen`, so the same key in a sibling object is
        // no repeat.
        if (f.watch && std::find(f.watch->keys.begin(), f.watch->keys.end(), f.last_key) != f.watch->keys.end() &&
            !f.seen.insert(f.last_key).second)
          throw DuplicateMember{f.last_key};
        break;
      }
      case Event::value:
        break;
    }
    return true;
  }

 private:
  struct Frame {
    bool is_object = false;
    bool tracked = false;
    std::vector<std::string> path;
    std::string last_key;
    std::set<std::string> seen;
    const WatchedObject* watch = nullptr;
  };
  const std::vector<WatchedObject>& watched_;
  std::vector<Frame> stack_;
};

template <class J, class Fast, class Read>
Result<J> watching(std::string_view text, const std::vector<WatchedObject>& watched, Fast fast, Read read) {
  // A text that repeats no member at all needs no watch.
  if (auto plain = fast(text)) return std::move(*plain);
  try {
    DuplicateWatch<J> watch(watched);
    // Passed by reference, so the callback works on this one watch and its stack, which outlive
    // the parse.
    return read(text, std::ref(watch));
  } catch (const DuplicateMember& d) {
    return Err("duplicate field `" + d.name + "`");
  }
}

}  // namespace

Result<json> parse_watching_duplicates(std::string_view text, const std::vector<WatchedObject>& watched) {
  return watching<json>(text, watched, read_plain_json,
                        [](std::string_view t, const json::parser_callback_t& w) { return parse_outside_json(t, w); });
}

Result<ojson> parse_server_watching_duplicates(std::string_view text, const std::vector<WatchedObject>& watched) {
  return watching<ojson>(text, watched, read_plain_server_json,
                         [](std::string_view t, const ojson::parser_callback_t& w) { return parse_server_json(t, w); });
}

}  // namespace quillory::mcp
