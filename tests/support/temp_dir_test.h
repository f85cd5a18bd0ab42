// SPDX-License-Identifier: GPL-2.0-or-later
// A test with a fresh directory of its own, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "run_program.h"

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override { dir = temp_dir(); }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
        ASSERT_FALSE(error) << dir << ": " << error.message();
    }

    std::string dir;
};
