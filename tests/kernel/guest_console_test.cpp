// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/kernel/guest_console.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/kernel/stage_test_files.h"

namespace {

// The 686 guest's console of a real run: four runs of the i686 programs.
class CapturedConsole : public ::testing::Test {
 protected:
  // An empty console is a fatal failure here, and gtest then skips the test's body, so no test
  // judges markers that were never filled.
  void SetUp() override {
    console = kernel_fixture("686.console");
    ASSERT_FALSE(console.empty());
    markers = console_markers(console);
  }
  std::string console, markers;
};

TEST_F(CapturedConsole, MarkersLoseTheCarriageReturnsAndKeepTheirOrder) {
  EXPECT_EQ(markers.find('\r'), std::string::npos);
  EXPECT_EQ(markers.compare(0, 23, "boot i686 6.1.0-59-686\n"), 0);
  // Searched for as one piece: the status must start its line, and the next run's output must
  // follow it with nothing between.
  EXPECT_NE(markers.find("\ni686.root status 1\ni686.user out "), std::string::npos);
  EXPECT_EQ(markers.substr(markers.size() - 5), "done\n");
}

TEST_F(CapturedConsole, EachRunsOutputIsItsOwnBytes) {
  const std::string no_chip = kernel_fixture("../../expected/no-chip.txt");
  for (const char *id : {"i686.root", "i686.user", "i686.setuid"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(marker_output(markers, id, "out"), no_chip);
  }
  EXPECT_EQ(marker_output(markers, "i686.sim", "out"), kernel_fixture("../../expected/sample-report.txt"));
  EXPECT_EQ(marker_output(markers, "i686.user", "err"),
            "w83627hf-monitor: cannot access I/O ports 0x295-0x296: Operation not permitted; run it as "
            "root, or install it with 'setcap cap_sys_rawio+ep'\n");
  // A run that wrote nothing sends no lines: empty, not garbled.
  EXPECT_EQ(marker_output(markers, "i686.root", "err"), "");
  // Another run's id that only begins the same must not be taken.
  EXPECT_EQ(marker_output(markers, "i686", "out"), "");
}

// When a line holds the mark twice, the text after the last one counts: "junk" goes, "b status 0"
// stays. Repeated carriage returns go too, and a last line without a newline is given one.
TEST(ConsoleMarkers, TextInFrontOfAMarkerIsDropped) {
  EXPECT_EQ(console_markers("[    1.234] random: crng init done@@KT a out QQ==\r\n"
                            "no marker here\r\n"
                            "@@KT junk @@KT b status 0\r\r\n"
                            "@@KT last without newline"),
            "a out QQ==\nb status 0\nlast without newline\n");
  EXPECT_EQ(console_markers(""), "");
}

TEST(MarkerOutput, AGarbledChunkIsNoOutput) {
  struct Case {
    const char *markers;
    const char *why;
  };
  // "QQ==" alone is the byte "A", so the second case has two good lines that fail together:
  // padding may end a run's whole output, not each chunk of it.
  const Case garbled[] = {
      {"x out QQ=\n", "a chunk cut short"},
      {"x out QQ==\nx out QQ==\n", "padding in the middle"},
      {"x out Q?==\n", "a character outside base64"},
      {"x out Q===\n", "three padding characters"},
      {"x out QQ=A\n", "data after padding"},
  };
  for (const Case &c : garbled) {
    SCOPED_TRACE(c.why);
    // nullopt is kept apart from "", which is what a run that wrote nothing gives.
    EXPECT_EQ(marker_output(c.markers, "x", "out"), std::nullopt);
  }
}

// Lines of another id or field may stand between a run's chunks and are passed over: "QUJD" gives
// "ABC" and "AP8=" the last two bytes. The expected string needs its length of 5, or it would end
// at the NUL.
TEST(MarkerOutput, ChunksJoinInOrderWithEveryByteValue) {
  // "AP8=" is 0x00 0xff: NULs and high bytes come through.
  EXPECT_EQ(marker_output("x out QUJD\ny out WFla\nx err QQ==\nx out AP8=\n", "x", "out"),
            std::string("ABC\0\xff", 5));
  EXPECT_EQ(base64_decode("QUI="), "AB");
  EXPECT_EQ(base64_decode("QQ=="), "A");
  EXPECT_EQ(base64_decode(""), "");
}

}  // namespace
