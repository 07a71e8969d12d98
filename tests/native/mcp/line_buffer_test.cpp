/*
 * Checks that bytes fed in pieces come out as whole lines. Input takes two steps, prepare for the
 * room and commit for the bytes written there, and next_line then gives finished lines until none
 * is left. An unfinished line stays until more bytes complete it or take_rest removes it.
 */
#include "mcp/line_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quillory::mcp {
namespace {

void feed(LineBuffer& b, std::string_view bytes) {
  std::memcpy(b.prepare(bytes.size()), bytes.data(), bytes.size());
  b.commit(bytes.size());
}

std::vector<std::string> drain(LineBuffer& b) {
  std::vector<std::string> out;
  while (auto line = b.next_line()) out.emplace_back(*line);
  return out;
}

// However the stream is cut, the same lines come out, each with its line feed.
TEST(LineBuffer, SameLinesHoweverTheStreamIsCut) {
  std::string stream;
  std::vector<std::string> want;
  for (int i = 0; i < 300; ++i) {
    std::string line = std::string(static_cast<size_t>(i * 37 % 5000), 'a' + i % 26) + "é\n";
    want.push_back(line);
    stream += line;
  }
  for (size_t piece : {size_t{1}, size_t{7}, size_t{8192}, size_t{65536}, stream.size()}) {
    LineBuffer b;
    std::vector<std::string> got;
    for (size_t at = 0; at < stream.size(); at += piece) {
      // substr shortens the last piece to what remains.
      feed(b, std::string_view(stream).substr(at, piece));
      for (auto& l : drain(b)) got.push_back(std::move(l));
    }
    EXPECT_EQ(got, want) << "pieces of " << piece;
    EXPECT_TRUE(b.empty());
  }
}

TEST(LineBuffer, ALineSplitAcrossBlocksAndTheRest) {
  LineBuffer b;
  feed(b, R"({"id":1,"res)");
  EXPECT_FALSE(b.next_line());
  feed(b, "ult\":{}}\n{\"id\":2");
  EXPECT_EQ(b.next_line(), "{\"id\":1,\"result\":{}}\n");
  EXPECT_FALSE(b.next_line());
  EXPECT_FALSE(b.empty());
  EXPECT_EQ(b.take_rest(), "{\"id\":2");
  EXPECT_TRUE(b.empty());
  EXPECT_FALSE(b.next_line());
  // Empty lines are lines too.
  feed(b, "\n\nx\n");
  EXPECT_EQ(drain(b), (std::vector<std::string>{"\n", "\n", "x\n"}));
}

}  // namespace
}  // namespace quillory::mcp
