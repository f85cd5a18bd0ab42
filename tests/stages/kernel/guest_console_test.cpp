// SPDX-License-Identifier: GPL-2.0-or-later
#include "guest_console.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "stage_test_files.h"

namespace {

// The 686 guest's console of a real run: four runs of the i686 programs.
class CapturedConsole : public ::testing::Test {
 protected:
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
  EXPECT_NE(markers.find("\ni686.root status 1\ni686.user out "), std::string::npos);
  EXPECT_EQ(markers.substr(markers.size() - 5), "done\n");
}

TEST_F(CapturedConsole, TheGuestAndEachRunsStatus) {
  const GuestRun run = guest_run(markers);
  EXPECT_TRUE(run.booted);
  EXPECT_EQ(run.machine, "i686");
  EXPECT_EQ(run.release, "6.1.0-59-686");
  EXPECT_TRUE(run.done);
  EXPECT_FALSE(run.sse);  // the Athlon without SSE, though it has 3dnow and mmxext
  EXPECT_EQ(marker_status(markers, "i686.root"), 1);
  EXPECT_EQ(marker_status(markers, "i686.sim"), 0);
  EXPECT_EQ(marker_status(markers, "i686"), std::nullopt);  // no prefix of an ID
  EXPECT_EQ(marker_status(markers, "x86-64.root"), std::nullopt);
}

TEST(SetcapFailed, TheCopiesWithoutTheCapability) {
  EXPECT_TRUE(setcap_failed(console_markers(kernel_fixture("686.console"))).empty());
  const std::vector<std::string> want = {"/t/i686/setcap/w83627hf-monitor", "/t/x86-64/setcap/w83627hf-monitor",
                                         "(no path)"};
  EXPECT_EQ(setcap_failed("boot i686 6.1.0-59-686\nsetcap-failed /t/i686/setcap/w83627hf-monitor\n"
                          "i686.setcap.borrow1 out c2V0Y2FwLWZhaWxlZA==\n"
                          "setcap-failed /t/x86-64/setcap/w83627hf-monitor\nsetcap-failed\nsetcap-failedx /t\n"),
            want);
}

TEST(GuestRun, WhatTheMarkersSayOfAGuestThatWentWrong) {
  EXPECT_FALSE(guest_run("").booted);
  const GuestRun stopped = guest_run("boot x86_64 6.1.0-59-amd64\ncpu fpu sse sse2\nx.root status 1\n");
  EXPECT_TRUE(stopped.booted);
  EXPECT_FALSE(stopped.done);
  EXPECT_TRUE(stopped.sse);
  EXPECT_TRUE(guest_run("cpu fpu sse2\n").sse);
  EXPECT_FALSE(guest_run("cpu fpu ssse3 sse4_1\n").sse);  // only names that start alike
  EXPECT_FALSE(guest_run("x.root out done\n").done);        // a chunk of output is not the end
  // The first boot line counts: a second one is a reboot.
  EXPECT_EQ(guest_run("boot i686 6.1.0-59-686\nboot x86_64 other\n").machine, "i686");
  // A status that is no number, or one from a line of output, is none.
  EXPECT_EQ(marker_status("x.root status abc\n", "x.root"), std::nullopt);
  EXPECT_EQ(marker_status("x.root out status\n", "x.root"), std::nullopt);
  EXPECT_EQ(marker_status("x.root status 139\n", "x.root"), 139);
}

TEST_F(CapturedConsole, EachRunsOutputIsItsOwnBytes) {
  const std::string no_chip = kernel_fixture("../../expected/no-chip.txt");
  for (const char *id : {"i686.root", "i686.user", "i686.setuid"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(marker_output(markers, id, "out"), no_chip);
  }
  EXPECT_EQ(marker_output(markers, "i686.sim", "out"), kernel_fixture("../../expected/sample-report.txt"));
  // The captured run's own bytes: a build from before the advice named
  // CAP_DAC_READ_SEARCH too.
  EXPECT_EQ(marker_output(markers, "i686.user", "err"),
            "w83627hf-monitor: cannot access I/O ports 0x295-0x296: Operation not permitted; run it as "
            "root, or install it with 'setcap cap_sys_rawio+ep'\n");
  // A run that wrote nothing sends no lines: empty, not garbled.
  EXPECT_EQ(marker_output(markers, "i686.root", "err"), "");
  // Another run's id that only begins the same must not be taken.
  EXPECT_EQ(marker_output(markers, "i686", "out"), "");
}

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
  const Case garbled[] = {
      {"x out QQ=\n", "a chunk cut short"},
      {"x out QQ==\nx out QQ==\n", "padding in the middle"},
      {"x out Q?==\n", "a character outside base64"},
      {"x out Q===\n", "three padding characters"},
      {"x out QQ=A\n", "data after padding"},
  };
  for (const Case &c : garbled) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(marker_output(c.markers, "x", "out"), std::nullopt);
  }
}

TEST(MarkerOutput, ChunksJoinInOrderWithEveryByteValue) {
  // "AP8=" is 0x00 0xff: NULs and high bytes come through.
  EXPECT_EQ(marker_output("x out QUJD\ny out WFla\nx err QQ==\nx out AP8=\n", "x", "out"),
            std::string("ABC\0\xff", 5));
  EXPECT_EQ(base64_decode("QUI="), "AB");
  EXPECT_EQ(base64_decode("QQ=="), "A");
  EXPECT_EQ(base64_decode(""), "");
}

}  // namespace
