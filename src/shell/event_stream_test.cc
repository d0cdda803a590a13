#include "shell/event_stream.h"

#include <gtest/gtest.h>

namespace quorvel::shell {
namespace {

TEST(EventStream, AReaderThatFallsBehindIsDisconnectedAndItsFramesFreed) {
  EventStream stream(100);
  EXPECT_TRUE(stream.Push(std::string(60, 'a')));
  EventStream::Batch first = stream.Next(std::chrono::milliseconds(0));
  EXPECT_EQ(first.frames.size(), 1u);
  EXPECT_FALSE(first.closed);
  // What was taken no longer counts: the bound is on what waits.
  EXPECT_TRUE(stream.Push(std::string(60, 'b')));
  EXPECT_FALSE(stream.Push(std::string(60, 'c')));
  EventStream::Batch last = stream.Next(std::chrono::milliseconds(0));
  EXPECT_TRUE(last.closed);
  EXPECT_TRUE(last.frames.empty());
  EXPECT_FALSE(stream.Push("d"));
}

}  // namespace
}  // namespace quorvel::shell
