/*
 * Checks the label shown for a queue number and game mode.
 */
#include "matches/queue_label.h"

#include <gtest/gtest.h>

namespace rookbook {
namespace {

// A known queue number wins over the mode, so 420 stays ranked even with PRACTICETOOL. Otherwise
// the mode is used, matched case-sensitively, and an unrecognised one is printed as it is with the
// number, even when empty.
TEST(QueueLabel, Table) {
  const struct {
    int queue;
    const char* mode;
    const char* label;
  } cases[] = {
      {0, "CLASSIC", "Custom Game"}, {420, "CLASSIC", "Ranked Solo/Duo"}, {440, "CLASSIC", "Ranked Flex"},
      {450, "ARAM", "ARAM"},         {490, "CLASSIC", "Quickplay"},       {1700, "CHERRY", "Arena"},
      {2400, "STRAWBERRY", "Swarm (2400)"},  {3270, "STRAWBERRY", "Swarm"},
      {1090, "CLASSIC", "CLASSIC (1090)"},   {-1, "UNKNOWN", "UNKNOWN (-1)"},
      {3140, "PRACTICETOOL", "Practice Tool"}, {420, "PRACTICETOOL", "Ranked Solo/Duo"},
      {3140, "practicetool", "practicetool (3140)"}, {5, "", " (5)"},
  };
  for (const auto& c : cases) EXPECT_EQ(queue_label(c.queue, c.mode), c.label) << c.queue << " " << c.mode;
}

}  // namespace
}  // namespace rookbook
