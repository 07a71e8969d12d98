#include "mcp/strict_json.h"

#include <algorithm>
#include <set>

namespace quillory::mcp {

namespace {

struct DuplicateMember {
  std::string name;
};

class DuplicateWatch {
 public:
  explicit DuplicateWatch(const std::vector<WatchedObject>& watched) : watched_(watched) {}

  bool operator()(int /*depth*/, json::parse_event_t ev, json& parsed) {
    switch (ev) {
      case json::parse_event_t::object_start: {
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
      case json::parse_event_t::array_start:
        stack_.push_back(Frame{});
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!stack_.empty()) stack_.pop_back();
        break;
      case json::parse_event_t::key: {
        Frame& f = stack_.back();
        f.last_key = parsed.get<std::string>();
        if (f.watch && std::find(f.watch->keys.begin(), f.watch->keys.end(), f.last_key) != f.watch->keys.end() &&
            !f.seen.insert(f.last_key).second)
          throw DuplicateMember{f.last_key};
        break;
      }
      case json::parse_event_t::value:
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

}  // namespace

Result<json> parse_watching_duplicates(std::string_view text, const std::vector<WatchedObject>& watched) {
  // A text that repeats no member at all needs no watch.
  if (auto fast = read_plain_json(text)) return std::move(*fast);
  try {
    DuplicateWatch watch(watched);
    return parse_outside_json(text, std::ref(watch));
  } catch (const DuplicateMember& d) {
    return Err("duplicate field `" + d.name + "`");
  }
}

}  // namespace quillory::mcp
