// A test with a fresh directory of its own, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "run_program.h"

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override { dir = temp_dir(); }
    void TearDown() override
    {
        const std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string dir;
};
