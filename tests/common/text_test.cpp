// Text helpers: the part between two markers.
#include "common/text.h"

#include <gtest/gtest.h>

using namespace impresso;

TEST(TextBetweenTest, ReturnsTheTextBetweenTheMarkers) {
  struct Case {
    const char *text, *start, *end, *expected;
  };
  const Case cases[] = {
      {"abc*def*ghi", "*", "*", "def"},
      {"x<b>y</b>z<b>w</b>", "<b>", "</b>", "y"},
      {"**", "*", "*", ""},
      {"abc*def", "*", "*", ""},  // no end marker after the start
      {"", "*", "*", ""},
      {"abc]d", "[", "]", "abc"},  // a missing one-character start: the search begins at 0
      {"hello world", "xy", "o", "ell"},
      {"ação*ção*", "*", "*", "ção"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(textBetween(QString::fromUtf8(c.text), QString::fromUtf8(c.start), QString::fromUtf8(c.end)),
              QString::fromUtf8(c.expected))
        << c.text << " / " << c.start << " / " << c.end;
}
