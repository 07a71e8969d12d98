// Deeply nested JSON texts for the nesting-limit tests of every reader.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/json_util.h"

namespace quillory::testing {

// `levels` arrays inside one another: "[[[]]]" for 3.
inline std::string nested_arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// A JSON-RPC answer nested `depth` levels in all, the outer object counting:
// {"jsonrpc":"2.0","id":ID,"result":[[...]]}.
inline std::string deep_answer(int id, size_t depth) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + nested_arrays(depth - 1) + "}";
}

struct DepthCase {
  size_t depth;
  bool accepted;
};

// Just under and at the limit read; one past it and a hostile 100,000 levels
// (deep enough to overflow any recursive walk) are refused.
inline const std::vector<DepthCase>& depth_cases() {
  static const std::vector<DepthCase> cases = {
      {kMaxJsonDepth - 1, true}, {kMaxJsonDepth, true}, {kMaxJsonDepth + 1, false}, {100000, false}};
  return cases;
}

inline constexpr const char* kTooDeepText = "nested too deeply (more than 512 levels)";

}  // namespace quillory::testing
