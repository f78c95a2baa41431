// The rows of one group of the shipped-board table (ShippedBoard.h); the program's group is
// KRV_SHIPPED_GROUP.
#include "tests/mainjob/ShippedBoard.h"

namespace shipped_test {
namespace {

TEST_P(ShippedBoardTest, ProgramVerifyChecksumAsShipped) { ProgramVerifyChecksumAsShipped(); }

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedBoardTest, ::testing::ValuesIn(RowsOf(KRV_SHIPPED_GROUP)), PrintRow);

}  // namespace
}  // namespace shipped_test
