// Every test on the simulated system starts from a clean kernel and ends by checking that it
// left nothing behind: no pool outstanding, nothing freed twice, no reference, no violation.
#pragma once

#include <gtest/gtest.h>

#include "driver/kernel/SimulationControl.h"

class KernelTest : public ::testing::Test {
  protected:
    void SetUp() override { ksim::ResetKernel(); }
    void TearDown() override {
        for (const auto& problem : ksim::CheckClean()) ADD_FAILURE() << problem;
    }
};
