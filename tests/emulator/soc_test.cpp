#include <gtest/gtest.h>

#include "bus.h"

namespace {
using namespace emutest;

class Soc : public ::testing::Test {
 protected:
  void SetUp() override { emu::reset(quiet_options()); }
  void TearDown() override { emu::reset(quiet_options()); }
};

TEST_F(Soc, FullRunDecodesWithoutErrors) {
  start();
  init_panel();
  fill_frame(0xFFFF);
  fill_frame(0x1234);
  bcm2835_spi_end();
  bcm2835_close();
  EXPECT_EQ(emu::protocol_errors(), std::vector<std::string>{});
  EXPECT_EQ(emu::counters().full_frames, 2u);
  EXPECT_EQ(emu::pixel(0, 0), 0x1234);
  EXPECT_EQ(emu::pixel(239, 319), 0x1234);
}

}  // namespace
